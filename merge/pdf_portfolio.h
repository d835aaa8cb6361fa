// Portfolios (PDF collections) on the merge road: building an output
// portfolio, importing an input portfolio into it, and unpacking the
// documents of an input portfolio.
#pragma once

#include "data_types.h"

class TPDFReader;
class TPDFWriter;

// True when the file starts like a PDF file ("%PDF-" within its first 1024 bytes).
bool isValidPDFFile(const UnicodeString& fileName);

// Writes the embedded documents of a portfolio into folder; returns their
// names in order. Raises EPDFError on failure.
TWideStringArray extractPortfolioFiles(TPDFReader& reader, const UnicodeString& folder);
// Merges an input portfolio into the writer's output portfolio.
void importCollection(TPDFWriter& writer, TPDFReader& reader);
// Adds a file to the writer's output portfolio.
void addFileToCollection(TPDFWriter& writer, const UnicodeString& fileName);
