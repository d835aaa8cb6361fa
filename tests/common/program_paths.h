// Where the build puts the two console programs the end-to-end tests run.
#pragma once

#include <string>

inline const std::string kJunctorline = std::string(JT_BINARY_DIR) + "/cli/junctorline";
inline const std::string kPartivaline = std::string(JT_BINARY_DIR) + "/cli/partivaline";
