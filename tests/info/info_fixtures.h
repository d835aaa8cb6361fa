// The info library as a client meets it: registered into a folder of the
// test, objects created by program identifier, members called by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "automation_registry.h"
#include "merge/merge_fixtures.h"
#include "reader/reader_fixture.h"

namespace it {

inline const char* kLibrary = JT_BINARY_DIR "/info/libscrutar.so";

using RegisterFn = qauto::HRESULT (*)();

// Loads and registers libscrutar.so into a fresh registration folder.
class InfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::setenv(qauto::kRegistrationDirEnv, regDir.path().c_str(), 1), 0);
    lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    ASSERT_EQ(call("DllRegisterServer"), qauto::S_OK);
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    ::unsetenv(qauto::kRegistrationDirEnv);
  }
  qauto::HRESULT call(const char* entry) {
    auto fn = reinterpret_cast<RegisterFn>(dlsym(lib, entry));
    return fn ? fn() : qauto::E_UNEXPECTED;
  }
  qauto::Ref<qauto::IDispatchObj> create(const char* progId = "Scrutar.Quorel") {
    return qauto::createObject(progId);
  }
  // Writes bytes into the work folder.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = work / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Opens a file through the object; the openPDF result.
  static int32_t open(qauto::IDispatchObj* q, const std::string& file) {
    return qauto::callMethod(q, "openPDF", {qauto::Variant(file)}).i4();
  }
  static int32_t open(qauto::IDispatchObj* q, const std::string& file, const std::string& password) {
    return qauto::callMethod(q, "openPDF", {qauto::Variant(file), qauto::Variant(password)}).i4();
  }
  static qauto::Variant get(qauto::IDispatchObj* q, const char* name) { return qauto::getProperty(q, name); }
  static qauto::Variant item(qauto::IDispatchObj* q, const char* name, int32_t index) {
    return qauto::getProperty(q, name, {qauto::Variant(index)});
  }
  // Removes the registration file and writes it again without `progId`'s
  // section: that class is then not registered.
  void unregisterClass(const std::string& progId);

  mt::TempDir regDir;
  mt::TempDir work;
  void* lib = nullptr;
};

// Catalog 1 with `catalogLead` before its own keys and `catalogExtra` after
// them, Pages 2, `pages` pages from 3 on (each with `pageExtra`), further
// objects from `extra` (number, content), trailer extra.
struct DocSpec {
  int pages = 1;
  std::string catalogLead;
  std::string catalogExtra;
  std::string pagesExtra = "/MediaBox [0 0 612 792]";
  std::string pageExtra;
  std::vector<std::pair<int, std::string>> extra;
  std::string trailerExtra;
  std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
};
// Extra objects: "stream:<dict inside>|<data>" makes a stream, "raw:<bytes>"
// writes the bytes as they are at the object's offset.
std::string makeDoc(const DocSpec& spec);
// The document of makeDoc with a cross-reference stream in which object
// `broken` lies in an object stream whose filter is unknown: reading it raises.
std::string makeDocWithBrokenObject(const DocSpec& spec, int broken);

// A small PDF written by qpdf from `plain` with the given qpdf arguments
// (encryption, linearization); empty when qpdf failed.
std::string qpdfTransform(const std::string& plain, const std::string& out, const std::string& args);

}  // namespace it
