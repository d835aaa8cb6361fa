// Linearized output of a whole document: the object graph of an opened
// input is classed and renumbered (pdf_lin_plan.h) and written by a writer
// created with lin true: the main part into the writer's temporary file,
// then the final file: header, linearization dictionary, first-page
// cross-reference section, hint stream, the objects that open the document,
// the first page's objects, and the main part with its own section.
#pragma once

#include <cstdint>
#include <functional>

class TPDFReader;
class TPDFWriter;

enum class TLinStep : int32_t {
  Plan,      // classing and numbering
  Pages,     // the pages' runs of the main part
  Objects,   // the other main-part objects
  Assembly,  // hint tables, cross-reference sections, the final file
  Trailer,   // the main trailer
  Close,     // closing the final file
};

// Writes reader's document through writer (created with lin true; its
// encryption, object-stream and version settings apply). step reports the
// stage reached. Raises EPDFError (or another exception) on failure; the
// writer's final file is then incomplete and the caller removes it.
void writeLinearizedDocument(TPDFWriter& writer, TPDFReader& reader,
                             const std::function<void(TLinStep)>& step);
