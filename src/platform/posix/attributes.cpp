#include "posix/attributes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace zema {

namespace {

// The access list of a file; it changes the permission bits, and so goes
// last (setting it may take away the right to write the other attributes).
constexpr std::string_view access_list = "system.posix_acl_access";

// A new file's data would clear it in any case, and a capability given to
// new contents would be a grant nobody made: never carried over.
constexpr std::string_view capability = "security.capability";

// A call the system refused for this process or this file system: the
// attribute is left out. ENOMEM, memory running out in the kernel, throws
// std::bad_alloc.
bool may_be_left_out(int error)
{
    if (error == ENOMEM) {
        throw std::bad_alloc();
    }
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA;
}

// One line of /etc/xattr.conf: a pattern (as fnmatch reads it) and whether
// the attributes it matches are skipped; the first line that matches
// decides. "permissions" marks what is copied with the permissions, as a
// replacement always is.
struct Rule {
    std::string pattern;
    bool skip;
};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Each line stands alone: a line that is not a pattern followed by "skip"
// or "permissions" is passed over, and the lines around it still hold.
std::vector<Rule> parse_rules(std::string_view text)
{
    std::vector<Rule> rules;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = line.substr(0, line.find('#'));
        std::string_view words[3];
        std::size_t count = 0;
        for (std::size_t at = 0; at < line.size() && count < std::size(words);) {
            if (is_blank(line[at])) {
                ++at;
                continue;
            }
            const std::size_t start = at;
            while (at < line.size() && !is_blank(line[at])) {
                ++at;
            }
            words[count++] = line.substr(start, at - start);
        }
        if (count == 2 && (words[1] == "skip" || words[1] == "permissions")) {
            rules.push_back({std::string(words[0]), words[1] == "skip"});
        }
    }
    return rules;
}

// Far more than the lines of any real configuration.
constexpr std::size_t most_rules_bytes = 64 * 1024;

// Read with plain system calls, so that memory running out shows as
// std::bad_alloc, never as a file that could not be read. A file that is
// missing or cannot be read skips nothing, and nor does anything but a
// regular file: a FIFO is opened without waiting for a writer, and neither
// it nor a device is read. Only the first most_rules_bytes are read.
std::string read_rules_file()
{
    struct Descriptor {
        int number;
        ~Descriptor()
        {
            if (number >= 0) {
                close(number);
            }
        }
    };
    const Descriptor file{open("/etc/xattr.conf", O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.number < 0) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return {};
    }
    struct stat status;
    if (fstat(file.number, &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    std::string text;
    char buffer[4096];
    while (text.size() < most_rules_bytes) {
        const ssize_t got =
            read(file.number, buffer, std::min(sizeof buffer, most_rules_bytes - text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return {};
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Read and parsed here rather than by a library, so that memory running out
// is told apart from a line that does not parse. Read once; a first reading
// cut short by std::bad_alloc is made again the next time.
const std::vector<Rule>& rules()
{
    static const std::vector<Rule> read = parse_rules(read_rules_file());
    return read;
}

// In the "C" locale, which the program never leaves, fnmatch matches byte
// by byte and allocates nothing.
bool is_copied(const char* name)
{
    if (name == capability) {
        return false;
    }
    for (const Rule& rule : rules()) {
        if (fnmatch(rule.pattern.c_str(), name, 0) == 0) {
            return !rule.skip;
        }
    }
    return true;
}

// What a call of the *xattr family fills, first into what the buffer
// already holds (most lists and values are short, and the call then comes
// once), else asked for its size and made again. 0 or the call's errno.
template <typename Call> int fill(std::vector<char>& into, Call call)
{
    into.resize(std::max<std::size_t>(into.capacity(), 256));
    for (;;) {
        const ssize_t got = call(into.data(), into.size());
        if (got >= 0) {
            into.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return errno;
        }
        // A size of 0 would ask for the size again rather than the bytes.
        into.resize(std::max<std::size_t>(static_cast<std::size_t>(size), 1));
    }
}

// The names in a list that listxattr filled, each ended by a zero byte.
std::vector<std::string_view> names_in(const std::vector<char>& list)
{
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::string_view name(list.data() + at);
        if (!name.empty()) {
            names.push_back(name);
        }
        at += name.size() + 1;
    }
    return names;
}

// A file system without extended attributes lists none.
int list_names(std::vector<char>& list, const char* path, int file)
{
    const int error =
        path != nullptr
            ? fill(list,
                   [&](char* names, std::size_t size) { return llistxattr(path, names, size); })
            : fill(list,
                   [&](char* names, std::size_t size) { return flistxattr(file, names, size); });
    if (error == ENOTSUP || error == ENOSYS) {
        list.clear();
        return 0;
    }
    if (error == ENOMEM) {
        throw std::bad_alloc();
    }
    return error;
}

// 0, or the error of a call that the attribute cannot be left out for.
int unless_left_out(int error)
{
    return error == 0 || may_be_left_out(error) ? 0 : error;
}

int copy_one(const char* from, int to, const std::string& name, std::vector<char>& value)
{
    const int error = fill(value, [&](char* bytes, std::size_t size) {
        return lgetxattr(from, name.c_str(), bytes, size);
    });
    if (error != 0) {
        return unless_left_out(error);
    }
    return fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0 ? 0
                                                                           : unless_left_out(errno);
}

int copy_all(const char* from, int to)
{
    std::vector<char> old_list;
    std::vector<char> new_list;
    if (const int error = list_names(old_list, from, -1)) {
        return error;
    }
    if (const int error = list_names(new_list, nullptr, to)) {
        return error;
    }
    const std::vector<std::string_view> old_names = names_in(old_list);
    // What the new file got from the folder (a default access list, say)
    // and the old one lacks goes; what the system keeps for itself stays.
    for (const std::string_view name : names_in(new_list)) {
        const std::string named(name);
        if (std::find(old_names.begin(), old_names.end(), name) == old_names.end() &&
            is_copied(named.c_str()) && fremovexattr(to, named.c_str()) != 0) {
            if (const int error = unless_left_out(errno)) {
                return error;
            }
        }
    }
    std::vector<char> value;
    bool has_access_list = false;
    for (const std::string_view name : old_names) {
        const std::string named(name);
        if (name == access_list) {
            has_access_list = true;
        } else if (is_copied(named.c_str())) {
            if (const int error = copy_one(from, to, named, value)) {
                return error;
            }
        }
    }
    const std::string named(access_list);
    return has_access_list && is_copied(named.c_str()) ? copy_one(from, to, named, value) : 0;
}

} // namespace

std::error_code copy_extended_attributes(const char* from, int to)
{
    return {copy_all(from, to), std::generic_category()};
}

} // namespace zema
