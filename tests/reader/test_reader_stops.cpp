// A stop that lands while a file is opened cuts the reading short, and what
// it left looks like a damaged file (a failed rebuild, no trailer, no
// catalog): the open then fails as the stop itself, never with a reason
// about the file.
#include <gtest/gtest.h>

#include "common/spread_pdf.h"
#include "common/stop_on_read.h"
#include "reader_fixture.h"

TEST_F(ReaderTest, AStopWhileOpeningFailsAsTheStop) {
  const mt::TSpreadPdf spread = mt::spreadPdf(false), damaged = mt::spreadPdf(true),
                       streams = mt::objectStreamPdf();
  struct Case {
    const char* what;
    const mt::TSpreadPdf& pdf;
    const char* stretch;  // read when the stop lands
  } cases[] = {
      {"header", spread, "header"},
      {"cross-reference table", spread, "xref table"},
      {"catalog", spread, "catalog"},
      {"scan rebuilding a damaged table", damaged, "gap read by a scan"},
      {"object stream holding the pages", streams, "object stream data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = writeTemp(c.pdf.bytes());
    // Unstopped, the file opens with every page.
    EXPECT_EQ(TPDFReader(file, "", false, -1, false, 1).getNumberOfPages(), mt::kSpreadPages);
    mt::StopOnRead stop(file, c.pdf.at(c.stretch));
    try {
      TPDFReader reader(file, "", false, -1, false, 1);
      ADD_FAILURE() << "opened";
    } catch (const EPDFError& e) {
      EXPECT_STREQ(e.what(), "stopped by SIGTERM");
    }
    EXPECT_TRUE(stop.landed());
  }
}
