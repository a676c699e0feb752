/*
 * Picks entries by two substring searches: "A.M86X" passes, "A.m86" does not.
 */
#include "selection.h"

namespace zema {

bool is_selected(std::string_view name)
{
    return name.find(".M86") != std::string_view::npos ||
           name.find(".M26") != std::string_view::npos;
}

} // namespace zema
