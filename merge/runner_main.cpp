// junctor_merge: runs one merge job in process, for scripts and benchmarks.
//
//   junctor_merge [-skip] [-cos] <output.pdf> <input.pdf>...
// Each input may carry a page list, password and title as in the input list.
#include <cstdio>
#include <cstring>
#include <string>

#include "pdf_merge.h"

int main(int argc, char** argv) {
  TMERGEparams params;
  initMergeParams(params);
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-skip") == 0) params.SkipErrors = true;
    else if (std::strcmp(argv[i], "-cos") == 0) params.COS = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: %s [-skip] [-cos] <output.pdf> <input.pdf>...\n", argv[0]);
    return 2;
  }
  const std::string out = argv[i++];
  std::string list;
  for (; i < argc; ++i) list += std::string(argv[i]) + "\n";
  TNotifyRecord notify;
  const int32_t rc = mergeFiles(list, out, "", params, notify);
  if (rc != 0) std::fprintf(stderr, "merge failed: %d\n", rc);
  return rc == 0 ? 0 : 1;
}
