// A link another user planted in a folder sticky and writable by all,
// leading to a file of the user's: what no output may follow. Handing the
// link to another user needs root.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

struct PlantedLink {
  std::string shared;  // the sticky folder writable by all
  std::string link;    // shared + "/" + name, of uid 12345
  std::string target;  // the user's file it leads to, beside shared

  // Made in folder; false when the link cannot be handed over.
  bool make(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    shared = folder + "/shared";
    link = shared + "/" + name;
    target = folder + "/mine.pdf";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    std::ofstream(target) << kContent;
    fs::create_symlink(target, link);
    return ::lchown(link.c_str(), 12345, 12345) == 0;
  }
  // The link, its target and the folder's entries as made.
  bool leftAsItWas() const {
    namespace fs = std::filesystem;
    std::ostringstream content;
    content << std::ifstream(target).rdbuf();
    return content.str() == kContent && fs::read_symlink(link) == target &&
           std::distance(fs::directory_iterator(shared), fs::directory_iterator()) == 1;
  }

  static constexpr const char* kContent = "the user's";
};
