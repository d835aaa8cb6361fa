// How both console programs end a failed job: their error line on the
// console, then the reason on standard error.
#pragma once

#include <string>

#include "console.h"
#include "job_text.h"  // openFailureCause

namespace cli {

// errorLine ends the console's text (after any line still open); reason
// follows on errors once the console is flushed, so it comes after the line
// it explains when both go to one terminal.
void reportFailure(TConsole& console, TConsole& errors, const std::string& errorLine, const std::string& reason);

}  // namespace cli
