// The XMP packet: fixed text around the document information values.
#include <array>
#include <cstdio>
#include <initializer_list>

#include "pdf_dates.h"
#include "pdf_metadata.h"
#include "pdf_text_strings.h"
#include "pdf_writer.h"

namespace {

const char* const kNsRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
const char* const kNsPdf = "http://ns.adobe.com/pdf/1.3/";
const char* const kNsPdfx = "http://ns.adobe.com/pdfx/1.3/";
const char* const kNsXmp = "http://ns.adobe.com/xap/1.0/";
const char* const kNsDc = "http://purl.org/dc/elements/1.1/";
const char* const kNsXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
const char* const kNsPdfaId = "http://www.aiim.org/pdfa/ns/id/";
const char* const kNsPdfaExtension = "http://www.aiim.org/pdfa/ns/extension/";
const char* const kNsPdfaSchema = "http://www.aiim.org/pdfa/ns/schema#";
const char* const kNsPdfaProperty = "http://www.aiim.org/pdfa/ns/property#";

// Formats the parts as "YYYY-MM-DD", or with withTime as "YYYY-MM-DDTHH:MM:SS", with no zone
// offset; snprintf cuts off rather than overruns the 40-byte buffer.
RawByteString xmpDateOf(const TDateParts& p, bool withTime) {
  char b[40];
  if (withTime) {
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  } else {
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", p.year, p.month, p.day);
  }
  return b;
}

// The bytes of a string Info value (a text string, maybe UTF-16); empty
// for anything but a string.
RawByteString infoValueBytes(TPDFWriter* w, const RawByteString& key) {
  if (!w->Info) return {};
  TPDFObject* v = w->Info->ValueByName(key);
  // An indirect value is resolved one level through the writer, so an Info entry that refers to a
  // string object still counts as a string.
  if (v && v->getType() == PDF_REFERENCE) v = w->getPDFObject(v);
  if (!v || v->getType() != PDF_STRING) return {};
  return static_cast<TPDFString*>(v)->Value();
}

// The Info value of key as UTF-8, read as viewers read the Info entry.
RawByteString infoValueUtf8(TPDFWriter* w, const RawByteString& key) {
  return decodePDFTextString(infoValueBytes(w, key));
}

// The name is written as given and the value must already be escaped; ("dc:format",
// "application/pdf") gives <dc:format>application/pdf</dc:format>.
RawByteString element(const RawByteString& name, const RawByteString& escapedValue) {
  return "<" + name + ">" + escapedValue + "</" + name + ">";
}

RawByteString blanks(int n) { return RawByteString(static_cast<size_t>(n), ' '); }

// A 32-character hex string is split 8-4-4-4-12 into the 36-character UUID form; any other length
// is returned unchanged.
RawByteString withHyphens(const RawByteString& hex) {
  if (hex.size() != 32) return hex;
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// Only the about value is escaped; ns goes in verbatim inside single quotes, and extraNs is
// appended just before '>', so it must start with a space.
RawByteString descriptionOpen(const RawByteString& about, const RawByteString& prefix,
                              const char* ns, const RawByteString& extraNs = "") {
  return "<rdf:Description rdf:about='" + xmlEscape(about) + "' xmlns:" + prefix + "='" + ns + "'" +
         extraNs + ">";
}

// Each triple is {name, valueType, description}, though the output lists the description before
// the name; the blank runs only indent, since no newlines are written.
RawByteString schemaItem(const char* ns, const char* prefix, const char* name,
                         std::initializer_list<std::array<const char*, 3>> props) {
  RawByteString r;
  r += blanks(15) + "<rdf:li rdf:parseType=\"Resource\">";
  r += blanks(18) + "<pdfaSchema:namespaceURI>" + ns + "</pdfaSchema:namespaceURI>";
  r += blanks(18) + element("pdfaSchema:prefix", prefix);
  r += blanks(18) + element("pdfaSchema:schema", name);
  r += blanks(18) + "<pdfaSchema:property>";
  r += blanks(21) + "<rdf:Seq>";
  for (const auto& p : props) {
    r += blanks(24) + "<rdf:li rdf:parseType=\"Resource\">";
    r += blanks(27) + "<pdfaProperty:category>internal</pdfaProperty:category>";
    r += blanks(27) + element("pdfaProperty:description", p[2]);
    r += blanks(27) + element("pdfaProperty:name", p[0]);
    r += blanks(27) + element("pdfaProperty:valueType", p[1]);
    r += blanks(24) + "</rdf:li>";
  }
  r += blanks(21) + "</rdf:Seq>";
  r += blanks(18) + "</pdfaSchema:property>";
  r += blanks(15) + "</rdf:li>";
  return r;
}

}  // namespace

// All five XML special characters are replaced, so the result fits in element text and in
// attributes quoted either way; every other byte, multi-byte UTF-8 included, is copied unchanged.
RawByteString xmlEscape(const RawByteString& text) {
  RawByteString r;
  r.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': r += "&quot;"; break;
      case '&': r += "&amp;"; break;
      case '\'': r += "&apos;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      default: r += c;
    }
  }
  return r;
}

// Characters other than ASCII letters, digits, '_', '-' and '.' become '_', and a leading digit,
// '-' or '.' gets a '_' in front, so "2nd rev" gives "_2nd_rev"; different names can map to one
// element name, and an empty name gives "_".
RawByteString xmlNameFromText(const UnicodeString& name) {
  RawByteString r;
  for (unsigned char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    r += ok ? static_cast<char>(c) : '_';
  }
  if (r.empty()) return "_";
  if ((r[0] >= '0' && r[0] <= '9') || r[0] == '-' || r[0] == '.') r.insert(r.begin(), '_');
  return r;
}

// Date only, from the local clock; used when the writer and the Info dictionary give no date.
RawByteString todayXmpDate() { return xmpDateOf(decodeDateTime(nowLocal()), false); }

RawByteString infoDateToXmpDate(const RawByteString& text) { return dateTextToXMPDate(text); }

RawByteString buildXmpPacket(TPDFWriter* w) {
  // u1 is the rdf:about of every description and the InstanceID; u2 becomes the DocumentID.
  const RawByteString u1 = withHyphens(w->makeUUID());
  const RawByteString u2 = withHyphens(w->makeUUID());

  // The Info dates as the document's readers read them: a date that cannot
  // be read is left out rather than written as another.
  const RawByteString c = !w->CreationDateStr.empty() ? w->CreationDateStr : infoValueBytes(w, "CreationDate");
  // A CreationDateStr set on the writer wins over the Info entry; when neither exists, today's
  // date is used.
  const RawByteString created = c.empty() ? todayXmpDate() : infoDateToXmpDate(c);
  const RawByteString m = infoValueBytes(w, "ModDate");
  const RawByteString modified = m.empty() ? todayXmpDate() : infoDateToXmpDate(m);

  RawByteString x;
  x.reserve(4096);
  x += "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n";
  x += "<?adobe-xap-filters esc=\"CRLF\"?>\n";
  x += "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='3.1-702'>\n";
  x += RawByteString("<rdf:RDF xmlns:rdf='") + kNsRdf + "'>\n";
  // The PDF/A identification comes first and only for PDF/A output; the part defaults to "1" and,
  // outside part 4, the conformance level to "B".
  if (w->FPDFA) {
    x += "<rdf:Description rdf:about='" + xmlEscape(u1) + "' xmlns:pdfaid='" + kNsPdfaId + "'";
    x += " pdfaid:part='" + xmlEscape(w->FPDFA_part.empty() ? "1" : w->FPDFA_part) + "'";
    if (w->FPDFA_part == "4") {
      // Part 4 names the year of its revision, and its basic level has no
      // letter.
      x += " pdfaid:rev='2020'";
      if (!w->FPDFA_conformance.empty()) x += " pdfaid:conformance='" + xmlEscape(w->FPDFA_conformance) + "'";
      x += "/>";
    } else {
      x += " pdfaid:conformance='" +
           xmlEscape(w->FPDFA_conformance.empty() ? "B" : w->FPDFA_conformance) + "'/>";
    }
  }
  // Custom entries are declared under their own namespace prefix.
  RawByteString custom;
  // PDF/A output gets no custom entries; entries with an empty name are skipped, and each value is
  // escaped while its name is turned into an XML name.
  if (!w->FPDFA) {
    for (const TDocInfo& d : w->CustomDocInfo) {
      if (d.name.empty()) continue;
      custom += element("pdfx:" + xmlNameFromText(d.name), xmlEscape(d.value));
    }
  }
  // The pdfx prefix is declared only when at least one custom element was built.
  x += descriptionOpen(u1, "pdf", kNsPdf,
                       custom.empty() ? RawByteString() : RawByteString(" xmlns:pdfx='") + kNsPdfx + "'");
  // Keywords, Producer, CreatorTool and the dc entries are written even when empty; the Producer
  // comes from the writer's own field, not from the Info dictionary.
  x += element("pdf:Keywords", xmlEscape(infoValueUtf8(w, "Keywords")));
  x += element("pdf:Producer", xmlEscape(decodeTextString(w->Producer)));
  x += custom;
  x += "</rdf:Description>\n";

  x += descriptionOpen(u1, "xmp", kNsXmp);
  // MetadataDate reuses the creation date, so CreateDate and MetadataDate are both left out when
  // that date is empty.
  if (!modified.empty()) x += element("xmp:ModifyDate", xmlEscape(modified));
  if (!created.empty()) {
    x += element("xmp:CreateDate", xmlEscape(created));
    x += element("xmp:MetadataDate", xmlEscape(created));
  }
  x += element("xmp:CreatorTool", xmlEscape(infoValueUtf8(w, "Creator")));
  x += "</rdf:Description>\n";

  x += descriptionOpen(u1, "dc", kNsDc);
  x += element("dc:format", "application/pdf");
  x += element("dc:description",
               element("rdf:Alt", "<rdf:li xml:lang='x-default'>" +
                                      xmlEscape(infoValueUtf8(w, "Subject")) + "</rdf:li>"));
  // The whole Author value goes into a single rdf:li; it is not split into several creators.
  x += element("dc:creator", element("rdf:Seq", element("rdf:li", xmlEscape(infoValueUtf8(w, "Author")))));
  x += element("dc:title",
               element("rdf:Alt", "<rdf:li xml:lang='x-default'>" +
                                      xmlEscape(infoValueUtf8(w, "Title")) + "</rdf:li>"));
  x += "</rdf:Description>\n";

  x += descriptionOpen(u1, "xmpMM", kNsXmpMM);
  // The uuid values hold only hex digits and hyphens, so they are written without escaping.
  x += element("xmpMM:DocumentID", "uuid:" + u2);
  x += element("xmpMM:InstanceID", "uuid:" + u1);
  x += "</rdf:Description>\n";

  // For PDF/A, the xmpMM and pdfaid properties written above are declared in the extension-schema
  // form.
  if (w->FPDFA) {
    x += "<rdf:Description rdf:about=\"" + u1 + "\"";
    x += blanks(12) + "xmlns:pdfaExtension=\"" + kNsPdfaExtension + "\"";
    x += blanks(12) + "xmlns:pdfaSchema=\"" + kNsPdfaSchema + "\"";
    x += blanks(12) + "xmlns:pdfaProperty=\"" + kNsPdfaProperty + "\">";
    x += blanks(9) + "<pdfaExtension:schemas>";
    x += blanks(12) + "<rdf:Bag>";
    x += schemaItem(kNsXmpMM, "xmpMM", "XMP Media Management Schema",
                    {{"InstanceID", "URI", "UUID based identifier for specific incarnation of a document"}});
    x += schemaItem(kNsPdfaId, "pdfaid", "PDF/A ID Schema",
                    {{"part", "Integer", "Part of PDF/A standard"},
                     {"amd", "Text", "Amendment of PDF/A standard"},
                     {"conformance", "Text", "Conformance level of PDF/A standard"}});
    x += blanks(12) + "</rdf:Bag>";
    x += blanks(9) + "</pdfaExtension:schemas>";
    x += blanks(6) + "</rdf:Description>";
  }
  x += "\n</rdf:RDF>\n";
  x += "</x:xmpmeta>\n";
  // Two 72-blank lines pad the packet before the writable end marker, leaving room to edit the
  // metadata in place.
  x += blanks(72) + "\n" + blanks(72) + "\n";
  x += "<?xpacket end='w'?>";
  return x;
}

// An existing metadata stream is reused and its content replaced; Filter and DecodeParms are
// removed because the packet is stored as raw bytes, which a left-over filter would make readers
// try to decode.
void setMetadataStream(TPDFWriter* w) {
  RawByteString packet = buildXmpPacket(w);
  if (!w->MetaData) w->MetaData = TPDFStream::createStream();
  TPDFStream* s = w->MetaData;
  s->setStreamContent(packet);
  TPDFDictionary* d = s->Attributes();
  d->addNameItem("Type", "Metadata");
  d->addNameItem("Subtype", "XML");
  d->removeItem("Filter", true);
  d->removeItem("DecodeParms", true);
}
