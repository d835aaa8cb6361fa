// A test whose TMPDIR is a scratch folder of its own, restored afterwards,
// with no configured temporary folder in between.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scratch_dir.h"
#include "temp_files.h"

class TmpDirScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    hadTmpDir_ = old != nullptr;
    if (hadTmpDir_) oldTmpDir_ = old;
    setenv("TMPDIR", dir.path().c_str(), 1);
    setConfiguredTempDir("");
  }
  void TearDown() override {
    if (hadTmpDir_) setenv("TMPDIR", oldTmpDir_.c_str(), 1);
    else unsetenv("TMPDIR");
    setConfiguredTempDir("");
  }
  ScratchDir dir;

 private:
  bool hadTmpDir_ = false;
  std::string oldTmpDir_;
};
