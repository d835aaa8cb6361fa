#include "process.h"
int runAndWait(const std::string&, const std::vector<std::string>&, std::atomic<bool>*,
               const std::optional<std::string>&) {
  return RUN_START_FAILED;
}
