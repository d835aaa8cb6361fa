// The record of a hidden name beside an output, kept in the private folder
// while that name may exist, so that a later run removes it should the job be
// killed. Its fields carry their length, so that any name a file system
// allows (line breaks included) reads back as it was written.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct TPlacingRecord {
  std::string folder;  // the output folder's real path
  std::string name;    // the hidden name in it
  // The files the name may hold (the job's own, and the file its output
  // replaced once the exchange has put that one under the name). None yet:
  // the name is the job's own until the first is written.
  std::vector<std::pair<dev_t, ino_t>> files;
};

// A record's beginning, written before the name is made.
std::string placingRecordHead(const std::string& folder, const std::string& name);
// One file the name may hold, appended to the record.
std::string placingRecordFile(dev_t dev, ino_t ino);
// Reads a record back; false for a record cut short in its head. A file
// line cut short by a kill is no file.
bool readPlacingRecord(const std::string& text, TPlacingRecord& out);
