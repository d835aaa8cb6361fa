// The name of the user's private folder in a temporary folder, taken before a
// job needs it: by another user, by a link, by a folder the user opened to a
// team, by a file. Each holds what a sweep would take in a folder of the
// job's own, so that a test sees it left exactly as it was.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "process_files.h"

namespace mt {

enum class TTakenBy { OtherUser, Link, OpenFolder, File };

struct TTakenName {
  TTakenBy by;
  const char* what;
};

inline const std::vector<TTakenName>& takenNames() {
  static const std::vector<TTakenName> cases = {
      {TTakenBy::OtherUser, "another user's folder"},
      {TTakenBy::Link, "a link to a folder of the user's"},
      {TTakenBy::OpenFolder, "a folder of the user's open to others"},
      {TTakenBy::File, "a file"},
  };
  return cases;
}

// A user id no account of a test machine holds.
constexpr uid_t kOtherUid = 12345;

// Fills folder with a note and a file named as a swap file of an ended job.
inline void fillTakenFolder(const std::string& folder) {
  std::ofstream(folder + "/team.txt") << "shared notes";
  std::ofstream(folder + "/jt-" + std::to_string(endedPid()) + "-0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3.tmp")
      << "not a leftover of this user's";
}

// Makes path (the private folder's full name) taken as by says; a link's
// target is made as aside. False when this process cannot (another user's
// folder needs root).
inline bool takeName(TTakenBy by, const std::string& path, const std::string& aside) {
  switch (by) {
    case TTakenBy::OtherUser:
      if (mkdir(path.c_str(), 0700) != 0) return false;
      fillTakenFolder(path);
      for (const std::string& f : {path + "/team.txt", path})
        if (chown(f.c_str(), kOtherUid, kOtherUid) != 0) return false;
      return true;
    case TTakenBy::Link:
      if (mkdir(aside.c_str(), 0700) != 0) return false;
      fillTakenFolder(aside);
      return symlink(aside.c_str(), path.c_str()) == 0;
    case TTakenBy::OpenFolder:
      if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), 0755) != 0) return false;
      fillTakenFolder(path);
      return true;
    case TTakenBy::File:
      std::ofstream(path) << "a file";
      return access(path.c_str(), F_OK) == 0;
  }
  return false;
}

// What path is (not following a link): kind, owner, mode, inode; a link's
// text and what it points at; a folder's entries with theirs and their
// content. Equal states: the entry was left as it was.
inline std::string entryState(const std::string& path, bool follow = true) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::ostringstream s;
  s << (st.st_mode & S_IFMT) << " " << st.st_uid << " " << std::oct << (st.st_mode & 07777) << std::dec << " "
    << st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    const std::string text(target, n > 0 ? static_cast<size_t>(n) : 0);
    s << " -> " << text;
    if (follow) s << " {" << entryState(text, false) << "}";
  } else if (S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) s << " [" << n << ": " << entryState(path + "/" + n, false) << "]";
  } else if (S_ISREG(st.st_mode)) {
    std::ifstream f(path, std::ios::binary);
    s << " " << std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return s.str();
}

}  // namespace mt
