#include "extended_attributes.h"

#include <attr/error_context.h>
#include <attr/libattr.h>
#include <cerrno>
#include <new>

namespace zema {

namespace {

// libattr reports each attribute it could not copy through the context,
// errno still set by the call that failed; the first error that counts is
// kept. The context comes first, so that libattr's pointer to it is one to
// the whole.
struct CopyErrors {
    error_context context;
    int first = 0;
};

bool may_be_left_out(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA;
}

extern "C" void on_copy_error(error_context* context, const char*, ...)
{
    const int error = errno;
    CopyErrors* errors = reinterpret_cast<CopyErrors*>(context);
    if (errors->first == 0 && !may_be_left_out(error)) {
        errors->first = error;
    }
}

// The access lists are "permissions" in /etc/xattr.conf, which libattr's
// own check leaves to a copy of the permissions; here they are copied too.
extern "C" int should_copy(const char* name, error_context* context)
{
    return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

} // namespace

std::error_code copy_extended_attributes(const char* from, const char* to)
{
    CopyErrors errors{{on_copy_error, nullptr, nullptr}};
    attr_copy_file(from, to, should_copy, &errors.context);
    if (errors.first == ENOMEM) {
        throw std::bad_alloc();
    }
    return {errors.first, std::generic_category()};
}

} // namespace zema
