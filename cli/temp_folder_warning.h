// Warnings about a temporary folder that cannot hold the job's files: they go
// to another, and the user is told which.
#pragma once

#include <string>
#include <vector>

namespace cli {

// True when the name, without the slashes that end it, names a file
// ("plain/" names the file plain too, though the system calls it no file).
bool namesFileWithSlash(const std::string& given);

// The warnings (without "warning: ") for the folder given with -tmp (empty:
// none) and, when none is given, for TMPDIR: a folder that does not exist
// (TMPDIR's is made when it can be), that is a file, or that the user cannot
// write is named with the reason, and with the folder the files go to.
std::vector<std::string> tempFolderWarnings(const std::string& configured);

}  // namespace cli
