// Portfolio output: the Collection with its schema, the cover page and the
// compatibility script for viewers without portfolio support, and members
// added from files on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_file.h"
#include "pdf_exception.h"
#include "pdf_portfolio.h"
#include "pdf_reader.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"
#include "portfolio_cover_assets.h"
#include "portfolio_tree.h"
#include "system_errors.h"
#include "temp_files.h"

// The cover page's link action opens this address; it is the only URI that buildCoverPage writes.
const char* const kPortfolioViewerURL = "https://en.wikipedia.org/wiki/List_of_PDF_software";

namespace portfolio_output {

// Each call makes a new reference object, so one object number can be referenced from several
// containers.
TPDFIndirectObject* ref(int32_t n) { return TPDFIndirectObject::createIndirect(n); }
TPDFNumber* real(double v) { return TPDFNumber::createRealNumber(v); }
TPDFBoolean* boolean(bool v) { return TPDFBoolean::createBoolean(v); }

// Builds an array of real numbers in the given order; numbers({0, 0, 576, 360}) gives the cover's
// page boxes, with the integers stored as reals.
TPDFArray* numbers(std::initializer_list<double> values) {
  TPDFArray* a = TPDFArray::createArray();
  for (double v : values) a->addItem(real(v));
  return a;
}

// Called once for each new object, just before that object gets its number, so objects are
// numbered in the order they are built.
int32_t nextNumber(TPDFWriter& w) { return w.getLastObjectNumber(false, false, nullptr); }

// Writes obj (freed by the writer) and gives its number.
int32_t emit(TPDFWriter& w, TPDFObject* obj) {
  const int32_t n = obj->objectNumber();
  w.writePDFObject(obj, false, true);
  return n;
}

// Frees an object that was never handed to the writer.
struct Owned {
  TPDFObject* obj;
  explicit Owned(TPDFObject* o) : obj(o) {}
  ~Owned() { freeAndNilSafe(obj); }
  TPDFObject* release() {
    TPDFObject* o = obj;
    obj = nullptr;
    return o;
  }
};

// Lines of the cover page: font resource, size, baseline.
struct CoverLine {
  const char* font;
  double size;
  double y;
  const char* text;
};

// The lines are drawn in this order, top down, and take the marked-content IDs 1 to 13. The last
// line, at baseline 102, lies inside the link's Rect (95.3143 to 116.088) and just above the rule
// at 97.5.
const CoverLine kCoverLines[] = {
    {"T1_0", 15, 296, "PDF Portfolio"},
    {"T1_1", 10, 274, "This document is a portfolio: several files are bound together in it,"},
    {"T1_1", 10, 260, "each one kept whole, with its own name, size and dates."},
    {"T1_1", 10, 246, "The page you are reading is only its cover. Your viewer shows it"},
    {"T1_1", 10, 232, "because it does not present portfolios."},
    {"T1_0", 10, 210, "To see the files of this portfolio"},
    {"T1_1", 10, 196, "open this document in a viewer that presents PDF portfolios and"},
    {"T1_1", 10, 182, "their embedded files. A recent version of such a viewer is"},
    {"T1_1", 10, 168, "recommended: older versions may show this cover page only, or"},
    {"T1_1", 10, 154, "list the files without their folders."},
    {"T1_1", 10, 136, "Some viewers also list the files in a panel or menu named"},
    {"T1_1", 10, 122, "Attachments or Embedded Files."},
    {"T1_2", 10, 102, "Click here to find a viewer that shows PDF portfolios."},
};

// Only the bytes that end or break a literal string are escaped: "a(b)" becomes (a\(b\)). Every
// other byte passes through, so the text must already be in the fonts' WinAnsiEncoding.
RawByteString pdfStringLiteral(const char* text) {
  RawByteString s = "(";
  for (const char* p = text; *p; ++p) {
    if (*p == '(' || *p == ')' || *p == '\\') s += '\\';
    s += *p;
  }
  return s + ")";
}

// The cm operator scales the image's unit square to the full 576 x 360 page. Then the gray panel
// is filled, the blue rule is stroked, and each text line is drawn as its own Span.
RawByteString coverContent() {
  RawByteString c;
  c += "/Figure <</MCID 0>> BDC\n";
  c += "q 576 0 0 360 0 0 cm /GS0 gs /RelativeColorimetric ri /Im0 Do Q\n";
  c += "EMC\n";
  // The panel behind the text: a rectangle with curved corners (radius 12).
  c += "q /GS1 gs /CS0 cs 0.95 0.95 0.95 scn\n";
  // The four corners are cubic curves whose control points lie 6.6 from each end. For example, the
  // corner at (516, 80) runs from (504, 80) to (516, 92), about 0.55 times the radius of 12.
  c += "72 80 m 504 80 l 510.6 80 516 85.4 516 92 c 516 308 l 516 314.6 510.6 320 504 320 c\n";
  c += "72 320 l 65.4 320 60 314.6 60 308 c 60 92 l 60 85.4 65.4 80 72 80 c h f Q\n";
  // The blue rule under the link line.
  c += "q 0.1 0.3 0.8 RG 0.75 w 80.4587 97.5 m 356 97.5 l S Q\n";
  // MCID 0 belongs to the Figure above, so the text lines count up from 1.
  int mcid = 1;
  for (const CoverLine& l : kCoverLines) {
    const bool link = std::strcmp(l.font, "T1_2") == 0;
    c += "/Span <</MCID " + std::to_string(mcid++) + ">> BDC\n";
    // size and y are cast to int, so a fractional value in kCoverLines would be truncated; every
    // current value is whole. Every line starts at x 80.4587, the same x where the rule starts.
    c += "BT /" + RawByteString(l.font) + " " + std::to_string(static_cast<int>(l.size)) + " Tf ";
    c += link ? "0.1 0.3 0.8 rg " : "0.15 g ";
    c += "80.4587 " + std::to_string(static_cast<int>(l.y)) + " Td " + pdfStringLiteral(l.text) + " Tj ET\n";
    c += "EMC\n";
  }
  return c;
}

// GS0 (OPM 1, overprint off) is set for the image and GS1 (OPM 0, overprint on) for the panel
// fill.
TPDFDictionary* extGState(int32_t num, int opm, bool overprint) {
  TPDFDictionary* g = TPDFDictionary::createDictionary();
  g->setObjectNumber(num);
  g->addNameItem("Type", "ExtGState");
  g->addNumberItem("OPM", opm);
  g->addNameItem("BM", "Normal");
  g->addNumberItem("CA", 1);
  g->addNumberItem("ca", 1);
  g->addItem("OP", boolean(overprint));
  g->addItem("op", boolean(overprint));
  g->addNameItem("SMask", "None");
  g->addItem("AIS", boolean(false));
  g->addItem("SA", boolean(true));
  return g;
}

// A standard Type 1 font with no embedded font program; cover text bytes are read through
// WinAnsiEncoding.
TPDFDictionary* type1Font(int32_t num, const char* baseFont) {
  TPDFDictionary* f = TPDFDictionary::createDictionary();
  f->setObjectNumber(num);
  f->addNameItem("Type", "Font");
  f->addNameItem("Subtype", "Type1");
  f->addNameItem("BaseFont", baseFont);
  f->addNameItem("Encoding", "WinAnsiEncoding");
  return f;
}

// The bytes are stored as given and are not compressed here; the caller declares their filter in
// the attributes, DCTDecode for the JPEG and FlateDecode for the profile, which is already
// compressed.
TPDFStream* dataStream(int32_t num, const unsigned char* data, size_t size) {
  TPDFStream* s = TPDFStream::createStream();
  s->setObjectNumber(num);
  s->setStreamContent(std::string(reinterpret_cast<const char*>(data), size));
  return s;
}

// The cover page and its objects, numbered and written in a fixed order: the
// page first (written last), its content, the link's action, the link, the
// Annots array, the image, the profile, its colour space, the two graphics
// states and the two fonts.
void buildCoverPage(TPDFWriter& w) {
  // The page takes the first number but is written last, after every object it references has a
  // number. If a step throws, Owned frees the page; objects already emitted by then belong to the
  // writer.
  Owned page(TPDFDictionary::createDictionary());
  auto* pd = static_cast<TPDFDictionary*>(page.obj);
  pd->setObjectNumber(nextNumber(w));

  int32_t contentNum;
  {
    Owned content(TPDFStream::createStream());
    auto* cs = static_cast<TPDFStream*>(content.obj);
    cs->setObjectNumber(nextNumber(w));
    cs->setStreamContent(coverContent());
    cs->compressStream("FlateDecode");
    contentNum = emit(w, content.release());
  }

  TPDFDictionary* uri = TPDFDictionary::createDictionary();
  uri->setObjectNumber(nextNumber(w));
  uri->addNameItem("S", "URI");
  uri->addItem("URI", TPDFString::createString(kPortfolioViewerURL));
  uri->addItem("IsMap", boolean(false));
  const int32_t uriNum = emit(w, uri);

  TPDFDictionary* link = TPDFDictionary::createDictionary();
  link->setObjectNumber(nextNumber(w));
  // The link area covers the last text line and the rule under it, starting at the same x,
  // 80.4587.
  link->addItem("Rect", numbers({80.4587, 95.3143, 504.618, 116.088}));
  link->addNameItem("Subtype", "Link");
  TPDFDictionary* bs = TPDFDictionary::createDictionary();
  bs->addNameItem("S", "S");
  bs->addNumberItem("W", 0);
  bs->addNameItem("Type", "Border");
  link->addItem("BS", bs);
  link->addItem("Border", numbers({0, 0, 0}));
  link->addNameItem("H", "N");
  link->addNumberItem("StructParent", 1);
  link->addNameItem("Type", "Annot");
  link->addItem("A", ref(uriNum));
  const int32_t linkNum = emit(w, link);

  TPDFArray* annots = TPDFArray::createArray();
  annots->setObjectNumber(nextNumber(w));
  annots->addItem(ref(linkNum));
  const int32_t annotsNum = emit(w, annots);

  using namespace portfolio_assets;
  // The image declares DeviceGray. The three-component ICC profile is reached only through CS0,
  // which the panel's 0.95 0.95 0.95 scn fill uses.
  TPDFStream* image = dataStream(nextNumber(w), kCoverJpeg, kCoverJpegSize);
  TPDFDictionary* ia = image->Attributes();
  ia->addNameItem("Type", "XObject");
  ia->addNameItem("Subtype", "Image");
  ia->addNameItem("Name", "X");
  ia->addNumberItem("Width", 576);
  ia->addNumberItem("Height", 360);
  ia->addNumberItem("BitsPerComponent", 8);
  ia->addNameItem("ColorSpace", "DeviceGray");
  ia->addNameItem("Intent", "RelativeColorimetric");
  ia->addNameItem("Filter", "DCTDecode");
  const int32_t imageNum = emit(w, image);

  TPDFStream* icc = dataStream(nextNumber(w), kCoverIccFlate, kCoverIccFlateSize);
  icc->Attributes()->addNumberItem("N", 3);
  icc->Attributes()->addNameItem("Filter", "FlateDecode");
  const int32_t iccNum = emit(w, icc);

  TPDFArray* cs = TPDFArray::createArray();
  cs->setObjectNumber(nextNumber(w));
  cs->addItem(TPDFName::createName("ICCBased"));
  cs->addItem(ref(iccNum));
  const int32_t csNum = emit(w, cs);

  const int32_t gs0Num = emit(w, extGState(nextNumber(w), 1, false));
  const int32_t gs1Num = emit(w, extGState(nextNumber(w), 0, true));
  const int32_t boldNum = emit(w, type1Font(nextNumber(w), "Helvetica-Bold"));
  const int32_t regularNum = emit(w, type1Font(nextNumber(w), "Helvetica"));

  // All five page boxes equal the image size, so the image fills the page exactly.
  pd->addNameItem("Type", "Page");
  pd->addNumberItem("Rotate", 0);
  pd->addNumberItem("StructParents", 0);
  for (const char* box : {"CropBox", "BleedBox", "ArtBox", "MediaBox", "TrimBox"})
    pd->addItem(box, numbers({0, 0, 576, 360}));
  pd->addItem("Contents", ref(contentNum));
  pd->addItem("Annots", ref(annotsNum));
  TPDFDictionary* res = TPDFDictionary::createDictionary();
  TPDFDictionary* xo = TPDFDictionary::createDictionary();
  xo->addItem("Im0", ref(imageNum));
  res->addItem("XObject", xo);
  TPDFDictionary* csd = TPDFDictionary::createDictionary();
  csd->addItem("CS0", ref(csNum));
  res->addItem("ColorSpace", csd);
  TPDFDictionary* gsd = TPDFDictionary::createDictionary();
  gsd->addItem("GS0", ref(gs0Num));
  gsd->addItem("GS1", ref(gs1Num));
  res->addItem("ExtGState", gsd);
  TPDFArray* procSet = TPDFArray::createArray();
  for (const char* n : {"PDF", "Text", "ImageB"}) procSet->addItem(TPDFName::createName(n));
  res->addItem("ProcSet", procSet);
  TPDFDictionary* fonts = TPDFDictionary::createDictionary();
  fonts->addItem("T1_0", ref(boldNum));
  fonts->addItem("T1_1", ref(regularNum));
  // T1_2 uses the same regular font as T1_1; the link line differs only in the blue colour chosen
  // in coverContent.
  fonts->addItem("T1_2", ref(regularNum));
  res->addItem("Font", fonts);
  pd->addItem("Resources", res);

  // The page joins the pages array and the page tree while pd is still ours to change; emit then
  // hands it to the writer.
  w.addToPagesArray(pd, -1);
  w.addToPagesTree(pd);
  emit(w, page.release());
}

// For viewers before version 7, which show no portfolio: a note where to
// find the attached files.
const char* const kCompatibilityScript =
    "var v = parseFloat(app.viewerVersion);\n"
    "if (v < 7) {\n"
    "  var n = 0;\n"
    "  if (this.dataObjects != null) n = this.dataObjects.length;\n"
    "  if (v >= 5 && v < 6) {\n"
    "    if ((app.viewerVariation == \"Full\" || app.viewerVariation == \"Fill-In\") && n > 0) {\n"
    "      if (this.external)\n"
    "        app.alert(\"This document has file attachments. To view the attachments, click the Save button to "
    "save a copy of the document, open the copy in Acrobat, and use the File > Document Properties > Embedded "
    "Data Objects menu.\", 3, 0);\n"
    "      else\n"
    "        app.alert(\"This document has file attachments. Use the File > Document Properties > Embedded Data "
    "Objects menu to view the attachments.\", 3, 0);\n"
    "    }\n"
    "  } else if (v >= 6 && n == 0) {\n"
    "    var found = false;\n"
    "    for (var p = 0; p < this.numPages && !found; p++) {\n"
    "      var annots = this.getAnnots({nPage: p});\n"
    "      if (annots == null) continue;\n"
    "      for (var i = 0; i < annots.length; i++) {\n"
    "        if (annots[i].type == \"FileAttachment\") { found = true; break; }\n"
    "      }\n"
    "    }\n"
    "    if (found) {\n"
    "      if (this.external)\n"
    "        app.alert(\"This document has file attachments. To view the attachments, click the black triangle "
    "at the top of the document window's vertical scrollbar and choose File Attachments.\", 3, 0);\n"
    "      else\n"
    "        app.alert(\"This document has file attachments. Use the Document > File Attachments menu to view "
    "the attachments.\", 3, 0);\n"
    "    }\n"
    "  }\n"
    "}\n";

// The script is registered under a fixed key in the JavaScript name tree. An entry already under
// that key is replaced, so the tree holds one entry even if this runs twice.
void addCompatibilityScript(TPDFWriter& w) {
  TPDFDictionary* js = TPDFDictionary::createDictionary();
  js->setObjectNumber(nextNumber(w));
  js->addNameItem("S", "JavaScript");
  js->addItem("JS", TPDFString::createString(kCompatibilityScript));
  const RawByteString key = "ADBE::FileAttachmentsCompatibility";
  if (w.Names_JavaScript->containsKey(key)) w.Names_JavaScript->removeItem(key);
  w.Names_JavaScript->addItem(key, ref(js->objectNumber()));
  emit(w, js);
}

// Builds one column of the Collection schema: Subtype names the file property the column shows, O
// is its order, and E marks it editable. withV adds V false; only the Index column passes it.
TPDFDictionary* schemaField(TPDFWriter& w, const char* subtype, bool editable, const char* name, int order,
                            bool withV) {
  TPDFDictionary* f = TPDFDictionary::createDictionary();
  f->setObjectNumber(nextNumber(w));
  f->addNameItem("Subtype", subtype);
  if (editable) f->addItem("E", boolean(true));
  f->addItem("N", TPDFString::createString(name));
  f->addNumberItem("O", order);
  if (withV) f->addItem("V", boolean(false));
  return f;
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives an empty one, which
// keeps a blank D out of the Collection.
UnicodeString trimmed(const UnicodeString& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Gives the part after the last '/', or the whole path when there is none: "a/b/c.pdf" gives
// "c.pdf".
UnicodeString fileNameOnly(const UnicodeString& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole file; the entry must be a regular file (a FIFO or a device
// would block or never end).
std::string readRegularFile(const UnicodeString& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so fstat can reject it;
  // O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw EPDFError("Cannot open " + path + ": " + openFailureText(errno));
  std::string data;
  try {
    struct stat st;
    if (fstat(fd, &st) != 0) throw EPDFReadError(path, errno, "Cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw EPDFError(path + " is not a regular file");
    // The reserve is only a size hint; the loop reads until end of file, so a file that grows
    // meanwhile still yields all its bytes.
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got < 0) {
        // A read cut short by a signal is retried; any other error raises.
        if (errno == EINTR) continue;
        throw EPDFReadError(path, errno, "Cannot read " + path + ": " + std::strerror(errno));
      }
      if (got == 0) break;
      data.append(buf, static_cast<size_t>(got));
    }
  } catch (...) {
    ::close(fd);
    // The descriptor is closed on both paths: here before the error is rethrown, and below after a
    // full read.
    throw;
  }
  ::close(fd);
  return data;
}

// The bytes of the file as it was opened and parsed, whatever its name leads
// to by now.
std::string readOpenedFile(TInputFile& file) {
  // Reads exactly file.size() bytes from offset 0; per the header, a file that is shorter by now
  // makes this fail rather than embed other bytes.
  std::string data(static_cast<size_t>(file.size()), '\0');
  file.readExactly(0, data.data(), data.size());
  return data;
}

}  // namespace portfolio_output

// A free key is returned unchanged. Otherwise the decoded name is numbered from 2 upward until a
// key is free: with "a.pdf" and "a_2.pdf" both taken, the result is "a_3.pdf".
RawByteString uniqueEmbeddedFileKey(TPDFWriter& w, const RawByteString& key) {
  using namespace portfolio_output;
  if (!w.Names_EmbeddedFiles->containsKey(key)) return key;
  const UnicodeString text = decodeTextString(key);
  for (int n = 2;; ++n) {
    const RawByteString k = encodeTextString(portfolio::numberedName(text, n), true);
    if (!w.Names_EmbeddedFiles->containsKey(k)) return k;
  }
}

// Runs at most once per writer: it returns when w.Collection is already set. Only an output that
// has no pages yet gets a first page and the compatibility script; an output that already has
// pages keeps them and gets no script.
void initCollection(TPDFWriter& w, const RawByteString& initialDoc, TPDFReader* reader) {
  using namespace portfolio_output;
  if (w.Aborted() || w.Collection) return;
  if (w.getNumberOfPages() <= 0) {
    if (reader && reader->isCollection()) {
      // An input portfolio's own first page becomes the cover; its annotations come with it unless
      // the writer removes annotations.
      w.importPageObjects(reader, 1, nullptr, false);
      if (!w.removeAnnotations()) w.importAnnotations(reader, false, false, false);
    } else {
      buildCoverPage(w);
    }
    if (w.Aborted()) return;
    addCompatibilityScript(w);
  }
  // The Collection is not written here; once built it is kept in w.Collection, and Owned frees it
  // if a step throws before that.
  Owned collection(TPDFDictionary::createDictionary());
  auto* c = static_cast<TPDFDictionary*>(collection.obj);
  c->setObjectNumber(nextNumber(w));
  const UnicodeString doc = decodeTextString(initialDoc);
  // initialDoc is decoded, and only a value that is not blank is re-encoded into D.
  if (!trimmed(doc).empty()) c->addItem("D", TPDFString::createString(encodeTextString(doc, true)));
  TPDFDictionary* sort = TPDFDictionary::createDictionary();
  sort->addNameItem("S", "Index");
  c->addItem("Sort", sort);

  TPDFDictionary* schema = TPDFDictionary::createDictionary();
  // The schema takes its number before its five fields, and hold frees it if writing a field
  // throws.
  schema->setObjectNumber(nextNumber(w));
  {
    Owned hold(schema);
    schema->addItem("Name", ref(emit(w, schemaField(w, "F", true, "Name", 1, false))));
    schema->addItem("Description", ref(emit(w, schemaField(w, "Desc", true, "Description", 2, false))));
    schema->addItem("Index", ref(emit(w, schemaField(w, "N", true, "Index", 0, true))));
    schema->addItem("Size", ref(emit(w, schemaField(w, "Size", false, "Size", 4, false))));
    schema->addItem("Modified", ref(emit(w, schemaField(w, "ModDate", false, "Modified", 3, false))));
    c->addItem("Schema", ref(emit(w, hold.release())));
  }
  c->addNameItem("View", "T");
  w.Collection = static_cast<TPDFDictionary*>(collection.release());
}

void addFileToCollection(TPDFWriter& w, const UnicodeString& fileName, TInputFile* opened) {
  using namespace portfolio_output;
  if (w.Aborted()) return;
  // The resolved path is used to check and read the file, but the member's name comes from
  // fileName as given.
  const UnicodeString path = longPathName(fileName);
  // A name that leads to no file adds nothing, unless an opened file was passed.
  if (!opened && !fileExists(path)) return;
  // Read first: an entry that is no regular file fails before the output
  // changes.
  const std::string data = opened ? readOpenedFile(*opened) : readRegularFile(path);
  const UnicodeString name = fileNameOnly(fileName);
  // When no Collection exists yet, the first member added becomes the portfolio's initial document
  // D.
  initCollection(w, encodeTextString(name, false), nullptr);
  if (w.Aborted()) return;
  // A second file of one name is kept under a numbered key.
  const RawByteString key = uniqueEmbeddedFileKey(w, encodeTextString(name, true));

  int32_t streamNum;
  {
    Owned stream(TPDFStream::createStream());
    auto* st = static_cast<TPDFStream*>(stream.obj);
    st->setObjectNumber(nextNumber(w));
    st->setStreamContent(data);
    // The writer finishes the embedded-file stream before it is written.
    w.finishEmbeddedFileStream(st);
    streamNum = emit(w, stream.release());
  }

  Owned spec(TPDFDictionary::createDictionary());
  auto* fs = static_cast<TPDFDictionary*>(spec.obj);
  fs->setObjectNumber(nextNumber(w));
  TPDFDictionary* item = TPDFDictionary::createDictionary();
  item->setObjectNumber(nextNumber(w));
  // The Index is the count of members before this key is added, plus one, so members are numbered
  // 1, 2, 3 in the order they are added.
  item->addItem("Index", real(w.Names_EmbeddedFiles->ItemCount() + 1));
  const int32_t itemNum = emit(w, item);

  fs->addItem("CI", ref(itemNum));
  fs->addItem("Desc", TPDFString::createString(""));
  fs->addNameItem("Type", "Filespec");
  // What a user sees is the member's name as keyed: a taken name numbered.
  const RawByteString textName = encodeTextString(decodeTextString(key), false);
  fs->addItem("UF", TPDFString::createString(textName));
  fs->addItem("F", TPDFString::createString(textName));
  TPDFDictionary* ef = TPDFDictionary::createDictionary();
  ef->addItem("F", ref(streamNum));
  fs->addItem("EF", ef);
  // The key refers to the specification by its number, which was taken before the specification is
  // written just below.
  w.Names_EmbeddedFiles->addItem(key, ref(fs->objectNumber()));
  emit(w, spec.release());
}
