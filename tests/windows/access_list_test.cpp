// The explicit entries of an access list, which a replacement is given of
// the replaced file's list. The lists are written out byte by byte: an ACL
// header (revision, 0, size, entry count, 0), then each entry's header (type,
// flags, size), its access mask and the SID S-1-1-0.

#include "windows/attributes.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zema {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t allowed = 0, denied = 1;
constexpr std::uint8_t inherited = 0x10, object_and_container_inherit = 0x03;

// A 20-byte entry: its header, the mask's low byte, then S-1-1-0.
Bytes entry(std::uint8_t type, std::uint8_t flags, std::uint8_t mask)
{
    return {type, flags, 20, 0, mask, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
}

Bytes list_of(std::uint8_t size, std::uint8_t count, const std::vector<Bytes>& entries)
{
    Bytes list = {2, 0, size, 0, count, 0, 0, 0};
    for (const Bytes& e : entries) {
        list.insert(list.end(), e.begin(), e.end());
    }
    return list;
}

// The list, copied to storage aligned as an ACL is.
Bytes explicit_entries_of(const Bytes& list, bool& valid)
{
    std::vector<std::uint32_t> aligned((list.size() + 3) / 4);
    std::memcpy(aligned.data(), list.data(), list.size());
    std::vector<std::uint32_t> into = {0xdeadbeef};
    valid = explicit_entries(*reinterpret_cast<const ACL*>(aligned.data()), into);
    Bytes bytes(into.size() * 4);
    std::memcpy(bytes.data(), into.data(), bytes.size());
    return bytes;
}

TEST(AccessList, OnlyTheExplicitEntriesAreKeptInTheirOrder)
{
    const Bytes own_allowed = entry(allowed, 0, 0xff);
    const Bytes own_denied = entry(denied, object_and_container_inherit, 0x02);
    const Bytes from_folder = entry(allowed, inherited, 0xa9);
    const Bytes from_folder_denied = entry(denied, inherited | object_and_container_inherit, 0x04);
    struct Case {
        const char* what;
        Bytes list;
        Bytes expected;
    };
    const Case cases[] = {
        {"explicit and inherited, mixed", list_of(68, 3, {own_allowed, from_folder, own_denied}),
         list_of(48, 2, {own_allowed, own_denied})},
        {"all inherited", list_of(48, 2, {from_folder, from_folder_denied}), list_of(8, 0, {})},
        {"none inherited", list_of(48, 2, {own_denied, own_allowed}),
         list_of(48, 2, {own_denied, own_allowed})},
        {"empty", list_of(8, 0, {}), list_of(8, 0, {})},
        {"room after the entries", list_of(68, 1, {from_folder, own_allowed, own_allowed}),
         list_of(8, 0, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool valid = false;
        EXPECT_EQ(explicit_entries_of(c.list, valid), c.expected);
        EXPECT_TRUE(valid);
    }
}

TEST(AccessList, SizesThatDoNotFitTogetherAreRefused)
{
    const Bytes own = entry(allowed, 0, 0xff);
    Bytes empty_entry = own;
    empty_entry[2] = 0; // an entry size of 0 would never end the walk
    Bytes long_entry = own;
    long_entry[2] = 24; // past the list's end
    struct Case {
        const char* what;
        Bytes list;
    };
    const Case cases[] = {
        {"more entries counted than the size holds", list_of(28, 2, {own})},
        {"an entry of size 0", list_of(28, 1, {empty_entry})},
        {"an entry past the list's end", list_of(28, 1, {long_entry})},
        {"a size below the header's", list_of(4, 0, {})},
        {"an entry header cut off", list_of(30, 2, {own, Bytes{0, 0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool valid = true;
        EXPECT_EQ(explicit_entries_of(c.list, valid), Bytes{});
        EXPECT_FALSE(valid);
    }
}

} // namespace
} // namespace zema
