#include "temp_files.h"
std::string getTempDir() { return "/tmp/"; }
std::string getTempSubDir(const std::string& sub) { return "/tmp/" + sub + "/"; }
std::string getTempFileName() { return "/tmp/x"; }
TTempFile createTempFile() { return {}; }
void setConfiguredTempDir(const std::string&) {}
std::string configuredTempDir() { return {}; }
std::string newGUIDString() { return {}; }
std::string getWorkingDir() { return {}; }
std::string longPathName(const std::string& path) { return path; }
std::string longPathNameWin(const std::string& path) { return path; }
void deleteFileQuiet(const std::string&) {}
int64_t fileSizeByName(const std::string&) { return 0; }
bool directoryExists(const std::string&) { return false; }
bool fileExists(const std::string&) { return false; }
std::string withTrailingSlash(const std::string& path) { return path; }
