// What the merge and split automation objects share: the encryption-type
// property, the version texts, the field adapters of their option records,
// the values each library keeps for its objects, and the folders the
// objects look in.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace qmembers {

// PDFEncryptionType put: lower-cased "128"/"rc4" 128; "aes"/"aes128" 128 and
// AES; "aes256" 256; "aes256v2"/"aes256r6" 257; anything else 40 without AES.
void putEncryptionType(const std::string& text, int32_t& keyLength, bool& aes);
// PDFEncryptionType get: "40", "rc4", "aes", "aes256", "aes256r6".
std::string encryptionTypeText(int32_t keyLength, bool aes);
// "M.m build B".
std::string versionText(int32_t major, int32_t minor, const std::string& build);

// The current directory without a trailing "/".
std::string currentDirectory();
// The folder (with "/") of the module this copy of the code is linked into;
// empty when the module was loaded by a relative name.
std::string folderOfThisModule();
// Where a console program is: the install folder of productKey + "cmdLine/",
// else beside the calling module; empty when in neither. Never the current
// directory: a program planted there would run with the job's passwords.
std::string findConsoleProgramFolder(const std::string& productKey, const std::string& program);
// The program to start on the console route: folder + program when the
// folder is absolute and the file is there, else empty (the job then runs in
// process). An empty or relative folder would name a file of whatever
// directory the host is in. A program that another user may change, or in a
// folder another user may change, is not run either (the host's standard
// error gets a line saying why): it would run with the job's passwords.
std::string consoleProgramPath(const std::string& folder, const std::string& program);

// The process-wide values of one library, written by every object creation
// on any thread, hence guarded.
class TModuleValues {
 public:
  void setBuildNumber(const std::string& build);
  std::string buildNumber() const;
  void setConsoleFolder(const std::string& folder);
  void clearConsoleFolder() { setConsoleFolder(""); }
  std::string consoleFolder() const;

 private:
  mutable std::mutex mutex_;
  std::string build_;
  std::string console_;
};

}  // namespace qmembers

// Property adapters over one field of an option record `rec`, for the
// member declarations of an automation object (inside its class, which has
// a `guard` member running the body under the member's error rules).
#define QMEMBERS_BOOL_FIELD(rec, member, field)                                               \
  HRESULT get_##member(VariantBool* v) override {                                             \
    return guard([&] { *v = toVariantBool(rec.field); });                                     \
  }                                                                                           \
  HRESULT put_##member(VariantBool v) override { return guard([&] { rec.field = v != 0; }); }
#define QMEMBERS_INT_FIELD(rec, member, field)                                             \
  HRESULT get_##member(int32_t* v) override { return guard([&] { *v = rec.field; }); } \
  HRESULT put_##member(int32_t v) override { return guard([&] { rec.field = v; }); }
#define QMEMBERS_TEXT_FIELD(rec, member, field)                                         \
  HRESULT get_##member(Bstr* v) override { return guard([&] { *v = rec.field; }); } \
  HRESULT put_##member(const Bstr& v) override { return guard([&] { rec.field = v; }); }
// Byte-string fields cross as text through the ANSI code page.
#define QMEMBERS_BYTES_FIELD(rec, member, field)                                                        \
  HRESULT get_##member(Bstr* v) override { return guard([&] { *v = ansiToUnicode(rec.field); }); } \
  HRESULT put_##member(const Bstr& v) override { return guard([&] { rec.field = unicodeToAnsi(v); }); }
