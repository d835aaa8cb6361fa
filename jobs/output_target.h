// Where a job writes: a temporary file beside the output, renamed over
// it only when the job has succeeded, so a failed job never leaves a
// half-written output and never damages an existing file.
#pragma once

#include <sys/types.h>

#include "data_types.h"

// Device and inode of an existing file; exists false otherwise.
struct TFileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t mode = 0;
};
TFileIdentity fileIdentity(const UnicodeString& name);
// Same file: same device and inode (both exist), or the same real path.
bool sameFile(const TFileIdentity& a, const TFileIdentity& b);

// Creates an empty temporary file in the folder of outFile and returns the
// path to write it by: a nameless file (see createNamelessFile) where the
// file system makes them, else a new hidden file listed among the process's
// temporary files. First clears away what killed runs left in that folder.
// Raises EPDFWriteError when the folder is not writable.
UnicodeString createTempBeside(const UnicodeString& outFile);

// Gives tmpFile its final mode (mode when not 0, else what a new file would
// get) and renames it over outFile (a nameless file gets a hidden name
// first). Raises EPDFWriteError on failure; tmpFile is then removed.
void placeOutput(const UnicodeString& tmpFile, const UnicodeString& outFile, mode_t mode);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();
