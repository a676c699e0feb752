#pragma once

// What some tests need of the machine that a fresh one, a chroot or a
// container may not give: tools, tracing, a private mount namespace. Each
// check returns why the facility cannot be had here, or an empty string
// when it can, and a test that lacks one skips with that reason. Each
// probes the facility the way the tests use it.

#include <string>
#include <vector>

namespace zema::test {

// The commands that are not on the PATH, with the packages that give them.
std::string missing_tools(const std::vector<std::string>& tools, const std::string& packages);

// strace, and ptrace allowed.
std::string cannot_trace();

// The command that runs a command in a private mount namespace in which it
// may mount a tmpfs: unshare -m as root, or unshare -m -r, as root of a new
// user namespace, otherwise. `missing` is why there is none: no unshare, a
// chroot (whose root is no mount point), no CAP_SYS_ADMIN, or user
// namespaces not allowed.
struct MountNamespace {
    std::vector<std::string> wrapper;
    std::string missing;
};
MountNamespace mount_namespace();

} // namespace zema::test
