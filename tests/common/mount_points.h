// What this process's mount namespace has mounted, from /proc/self/mountinfo:
// a test that mounts a file system tells that it leaves none behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace mt {

// Whether anything is mounted at folder (given as the mount was made, or by
// its real path).
inline bool isMountPoint(const std::string& folder) {
  std::error_code ec;
  const std::string real = std::filesystem::weakly_canonical(folder, ec).string();
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    // Blanks, tabs, newlines and backslashes come as octal escapes.
    std::string decoded;
    for (size_t i = 0; i < point.size(); ++i) {
      if (point[i] == '\\' && i + 3 < point.size()) {
        decoded += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    if (decoded == folder || decoded == real) return true;
  }
  return false;
}

}  // namespace mt
