/*
 * Walks an access list entry by entry, checking every size before it is used, and rebuilds the
 * entries not inherited as a compact list behind a fresh header.
 */
#include "access_list.h"

#include <cstddef>
#include <cstring>

namespace zema {

// Each entry starts with an ACE_HEADER whose AceSize counts the whole entry;
// the entries follow the ACL header, within AclSize.
bool explicit_entries(const ACL& list, std::vector<std::uint32_t>& into)
{
    into.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&list);
    const std::size_t end = list.AclSize;
    if (end < sizeof(ACL)) {
        return false;
    }
    // Collected apart from into, so that a bad entry found halfway still leaves into empty.
    std::vector<std::uint8_t> kept;
    WORD count = 0;
    std::size_t at = sizeof(ACL);
    for (WORD entry = 0; entry < list.AceCount; ++entry) {
        ACE_HEADER header;
        // at never passes end, so this unsigned subtraction cannot wrap.
        if (end - at < sizeof header) {
            return false;
        }
        std::memcpy(&header, bytes + at, sizeof header);
        if (header.AceSize < sizeof header || header.AceSize > end - at) {
            return false;
        }
        if ((header.AceFlags & INHERITED_ACE) == 0) {
            kept.insert(kept.end(), bytes + at, bytes + at + header.AceSize);
            ++count;
        }
        at += header.AceSize;
    }
    // The copy keeps the revision; with no explicit entry it goes out as a bare header counting
    // zero.
    ACL own = list;
    own.AclSize = static_cast<WORD>(sizeof(ACL) + kept.size()); // no more than AclSize
    own.AceCount = count;
    own.Sbz1 = 0;
    own.Sbz2 = 0;
    // Rounded up to whole 32-bit words, which align the list: 30 bytes take 8 words, the last two
    // bytes zero.
    into.assign((own.AclSize + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t), 0);
    auto* out = reinterpret_cast<std::uint8_t*>(into.data());
    std::memcpy(out, &own, sizeof own);
    if (!kept.empty()) {
        std::memcpy(out + sizeof own, kept.data(), kept.size());
    }
    return true;
}

} // namespace zema
