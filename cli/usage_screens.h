// The fixed usage screens the console programs print when started without
// arguments. The texts are the program's documented interface: keep them as
// they are, including the Windows-era program names and examples.
#pragma once

#include <string>
#include <vector>

namespace cli {
std::vector<std::string> mergeUsageLines();
std::vector<std::string> splitUsageLines();

// The words that ask either program for its usage screen, given alone:
// "--help", "-h", "-?", in any case as option words are.
bool isHelpWord(const std::string& word);
}
