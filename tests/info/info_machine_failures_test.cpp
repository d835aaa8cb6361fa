// The inspection engine under a read that the system refuses, or memory that
// runs out while an object is parsed: the failure leaves the call, never facts
// that read as the document's (no outline, no XMP, not linearized, fewer
// fonts). Every read of the file is failed in turn, once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "input_file.h"
#include "merge/merge_fixtures.h"
#include "pdf_info.h"
#include "pdf_reader.h"
#include "pdf_types.h"

namespace {

struct Facts {
  std::string ver, title;
  int32_t pages = 0, fonts = 0;
  bool outlines = false, outlineItems = false, metadata = false, linearized = false;
  bool operator==(const Facts&) const = default;
};

// Opens the file as the info object does and gathers its facts and fonts.
Facts inspect(const std::string& file) {
  TObjectHeap heap;
  TObjectScope scope(heap);
  TPDFReader reader(file, "", /*partial*/ true, -1, /*checkIfSigned*/ true, 1);
  TScrutarParams params;
  EXPECT_EQ(collectDocumentInfo(&reader, params), 0);
  EXPECT_EQ(collectFonts(&reader, params), 0);
  Facts f{params.ver, params.docTitle, params.numPages, static_cast<int32_t>(params.Fonts.size()),
          params.hasOutlines, params.hasOutlineItems, params.hasMetadata, params.isLinearized};
  return f;
}

TEST(InfoMachineFailures, AFailedReadOrParseIsNeverAnAnswer) {
  mt::TempDir dir;
  const std::string file = dir / "doc.pdf";
  mt::makeLargePdf(file, 4, 70000);  // larger than a read: objects are read as asked for
  mt::PdfSpec spec = mt::pdf(3, 1, true);
  spec.title = "Facts";
  const std::string small = dir / "small.pdf";
  mt::makePdf(small, spec);

  for (const std::string& input : {file, small}) {
    int total = 0;
    TInputFile::setReadProbe([&](const UnicodeString& name, int64_t, size_t) {
      if (name == input) ++total;
    });
    const Facts clean = inspect(input);
    TInputFile::setReadProbe({});
    ASSERT_GT(total, 0);
    for (const bool memory : {false, true}) {
      for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE(input + (memory ? ": memory" : ": read error") + " at read " + std::to_string(n));
        int reads = 0;
        TInputFile::setReadProbe([&](const UnicodeString& name, int64_t, size_t) {
          if (name != input || ++reads != n) return;
          if (memory) throw std::bad_alloc();
          throw EPDFReadError(input, EIO, "Error reading file " + input + ": " + std::strerror(EIO));
        });
        bool failed = false;
        Facts got;
        try {
          got = inspect(input);
        } catch (const std::bad_alloc&) {
          failed = memory;
        } catch (const EPDFReadError& e) {
          failed = !memory && std::string(e.what()).find(input) != std::string::npos;
        } catch (const std::exception& e) {
          ADD_FAILURE() << "taken for something else: " << e.what();
          failed = true;
        }
        TInputFile::setReadProbe({});
        if (reads >= n) EXPECT_TRUE(failed) << "the failure became an answer";
        else EXPECT_EQ(got, clean);
      }
    }
  }
}

}  // namespace
