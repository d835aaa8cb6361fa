// Every model test runs inside its own shell heap, so shells of destroyed
// objects stay readable during the test and are deleted at its end.
#pragma once

#include <gtest/gtest.h>

#include "pdf_exception.h"
#include "pdf_types.h"

class ModelTest : public ::testing::Test {
 protected:
  TObjectHeap heap;
  TObjectScope scope{heap};
};

inline TPDFNumber* num(int64_t v) { return TPDFNumber::createNumber(v); }
inline TPDFName* name(const char* v) { return TPDFName::createName(v); }
