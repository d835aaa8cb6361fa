// The file a merge attaches (-attach), read once and whole: a pipe, a FIFO or
// /dev/stdin gives its bytes only once, so the writer embeds what was read.
#pragma once

#include <cstdint>
#include <string>

#include "data_types.h"
#include "pdf_filters.h"

// Most bytes taken from a pipe or a FIFO, which may never end: as much as a
// stream may decode to. A regular file is read as long as it is.
inline constexpr int64_t kMaxAttachmentPipeBytes = kDefaultDecodeLimit;

struct TAttachmentRead {
  RawByteString name;   // the name it is embedded under
  std::string data;
  std::string failure;  // why nothing is attached; empty when data holds the file
};

// The name an attachment takes: the file's name without its folder. A
// descriptor's path (/dev/fd/63, what a process substitution gives) takes the
// name of the file the descriptor opens, or "attachment" for a pipe, never
// the descriptor's number.
RawByteString attachmentName(const UnicodeString& path);

// Reads path to its end, waiting for a FIFO's writer as a list file is
// waited for. A file that cannot be opened or read, or a pipe that gives more
// than pipeLimit bytes, fills failure instead. A stop (a signal) passes on.
TAttachmentRead readFileToAttach(const UnicodeString& path, int64_t pipeLimit = kMaxAttachmentPipeBytes);
