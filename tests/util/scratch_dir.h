// A private scratch folder per test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// Each instance makes its own uniquely named folder under the system temp folder, and copying is
// deleted so only one object removes it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "jt-util-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and makes the folder for the owner alone; on failure
    // path_ stays empty.
    char* made = mkdtemp(tmpl.data());
    path_ = made != nullptr ? std::string(made) + "/" : std::string();
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload never throws, so a failed removal is ignored in the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Folder name with a trailing "/".
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }
  // Missing parent folders are made too; the trailing "/" matches path().
  std::string mkdir(const std::string& name) const {
    std::filesystem::create_directories(file(name));
    return file(name) + "/";
  }
  static std::string read(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    // Reads the whole file as raw bytes; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};
