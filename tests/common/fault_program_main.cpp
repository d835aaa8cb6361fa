// The console programs with the test build's failure hook: the program's own
// main, compiled under another name, runs after the hook is armed from the
// environment (common/alloc_faults.h) before the program's static objects
// are made. JT_NO_NAMELESS_FILES=1 makes every
// file as on a file system without nameless files, so the runs take the road
// of hidden names and their records wherever the tests run.
#include <cstdlib>
#include <cstring>

#include "common/alloc_faults.h"
#include "output_placing.h"

int programMain(int argc, char** argv);

namespace {

// Armed before the program's own static objects are made, so that the
// counted allocations start with theirs (a failure there must not abort).
__attribute__((constructor(102))) void armAtStart() {
  if (const char* off = std::getenv("JT_NO_NAMELESS_FILES"); off && std::strcmp(off, "1") == 0)
    allowNamelessFiles(false);
  ft::armFromEnvironment();
}

}  // namespace

int main(int argc, char** argv) { return programMain(argc, argv); }
