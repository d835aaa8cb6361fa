/*
 * Ends a failed job: the error line on the console first, then the reason on standard error.
 */
#include "failure_report.h"

namespace cli {

void reportFailure(TConsole& console, TConsole& errors, const std::string& errorLine, const std::string& reason) {
  console.endLine();
  console.writeLine(errorLine);
  console.flush();
  errors.writeLine(reason);
}

}  // namespace cli
