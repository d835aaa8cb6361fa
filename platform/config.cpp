#include "config.h"
void setConfigFile(const std::string&) {}
std::string configFile() { return {}; }
std::string readConfigValue(const std::string&, const std::string&) { return {}; }
std::string productKey() { return "Junctor"; }
void setProductKey(const std::string&) {}
std::string getProductDir(const std::string&) { return {}; }
std::string getInstallDir() { return {}; }
std::string getRegistryResourceDir() { return {}; }
std::string getResourceDir() { return {}; }
std::string getRegistryLibsDir() { return {}; }
std::string getLibsDir() { return {}; }
std::string getICCDir() { return {}; }
std::string getFileBuildNumber(const std::string&) { return {}; }
std::string getProgramDir() { return {}; }
void releaseConfigState() {}
