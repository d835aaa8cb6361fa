// What the toolkit lets decide which code it loads or runs: only files that
// no one but the user running it (or root) may change, and its own
// environment variables only where the process runs with its user's own
// rights. In the automation layer, so that a library linking the layer alone
// (the legacy objects) checks its registration files by the same rule.
#pragma once

#include <string>

namespace qauto {

// Empty when the file or folder at path, and the folder that holds it (after
// links are followed), can be changed by no one but the effective user and
// root: each owned by one of them, neither writable by group or others (a
// folder writable by others counts when it is sticky: no one else can remove
// or replace what is in it). Otherwise why not, naming the path, for a
// message; also when path cannot be looked at.
std::string writableByOthers(const std::string& path);

// The toolkit's environment variable `name`, or empty. A process that runs
// with rights its user does not have (set-user-ID, set-group-ID, file
// capabilities) ignores it, as the C library's secure_getenv does, so no
// user steers what such a process loads.
std::string toolkitVariable(const char* name);

// For tests: act as a process with such rights (true) or as what the process
// is (false).
void setPrivilegedForTest(bool privileged);

}  // namespace qauto
