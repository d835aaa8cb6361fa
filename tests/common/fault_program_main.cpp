// The console programs with the test build's failure hook: the program's own
// main, compiled under another name, runs after the hook is armed from the
// environment (common/alloc_faults.h).
#include "common/alloc_faults.h"

int programMain(int argc, char** argv);

int main(int argc, char** argv) {
  ft::armFromEnvironment();
  return programMain(argc, argv);
}
