// Read-only configuration in place of the original's registry: install,
// resource and library folders per product key.
//
// The configuration is a key=value file with one section per product key:
//
//   [Junctor]
//   PATH=/opt/junctor
//   RES_PATH=/opt/junctor/Resource
//   LIBS_PATH=/opt/junctor/Resource/LIBS
//
// read from /etc/junctor/velloran.conf, or from the file named by the
// environment variable JUNCTOR_CONFIG (ignored in a process with rights its
// user lacks), or from setConfigFile(). A file that another user may change,
// or that cannot be read, is not read: one line on standard error says so,
// naming the file and why. A value counts only when it names an existing folder by an
// absolute path. Folders handed out end with "/".
#pragma once

#include <cstdint>
#include <string>

// The vendor key: names the system-wide file.
inline constexpr const char* kVendorKey = "Velloran";
inline constexpr const char* kSystemConfigFile = "/etc/junctor/velloran.conf";
inline constexpr const char* kConfigEnvVar = "JUNCTOR_CONFIG";
inline constexpr const char* kMergeProductKey = "Junctor";
inline constexpr const char* kSplitProductKey = "Partiva";

// Overrides the file (empty: back to JUNCTOR_CONFIG, then the system file).
void setConfigFile(const std::string& path);
// The file in force.
std::string configFile();
// The value of name in section key of the configuration file, or empty.
std::string readConfigValue(const std::string& key, const std::string& name);

// Product key below the vendor key. Starts as "Junctor"; the info library
// sets it empty.
std::string productKey();
void setProductKey(const std::string& key);

std::string getProductDir(const std::string& key);
std::string getInstallDir();
std::string getRegistryResourceDir();
std::string getResourceDir();
std::string getRegistryLibsDir();
std::string getLibsDir();
// The same folders, found without caching them: for a look at load time,
// before the host may still set the configuration up.
std::string lookUpInstallDir();
std::string lookUpLibsDir();
std::string getICCDir();
// The build number of this build (a constant on Linux).
std::string getFileBuildNumber(const std::string& fileName);
// The folder of the running program, with a trailing "/"; empty where it
// cannot be read (no /proc).
std::string getProgramDir();

// Module unload: forgets the caches, the configured temp folder and resets
// the product key.
void releaseConfigState();
