// A stop that lands while an input is read: for the life of the scope, the
// console programs' handlers are in place and SIGTERM is raised as the
// reader first reads a byte of a chosen stretch of a chosen file. The reader
// hears it at its next check, as it would a signal that came during the read.
#pragma once

#include <string>

#include "common/spread_pdf.h"
#include "common/stop_request.h"
#include "input_file.h"

namespace mt {

class StopOnRead {
 public:
  StopOnRead(const std::string& file, TStretch stretch) : stop_(StopRequest::Later) {
    TInputFile::setReadProbe([this, file, stretch](const UnicodeString& name, int64_t pos, size_t n) {
      if (landed_ || name != file) return;
      if (static_cast<size_t>(pos) < stretch.to && static_cast<size_t>(pos) + n > stretch.from) {
        landed_ = true;
        StopRequest::raiseStop();
      }
    });
  }
  ~StopOnRead() { TInputFile::setReadProbe({}); }
  StopOnRead(const StopOnRead&) = delete;
  StopOnRead& operator=(const StopOnRead&) = delete;

  // The stretch was read and the stop raised.
  bool landed() const { return landed_; }

 private:
  StopRequest stop_;
  bool landed_ = false;
};

}  // namespace mt
