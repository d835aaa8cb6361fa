// The XMP metadata packet of the output document, built as fixed text from
// the document information dictionary (no XML library).
#pragma once

#include "data_types.h"

class TPDFWriter;
class TPDFStream;

// The whole packet (UTF-8, begins with the xpacket header, ends with
// "<?xpacket end='w'?>" and no line feed).
RawByteString buildXmpPacket(TPDFWriter* writer);
// Builds the packet into the writer's MetaData stream (created when missing):
// Type Metadata, Subtype XML, no Filter.
void setMetadataStream(TPDFWriter* writer);

// "&quot;", "&amp;", "&apos;", "&lt;", "&gt;" for the five XML specials.
RawByteString xmlEscape(const RawByteString& text);
// The XMP form of a date text read from the Info dictionary (text-string
// bytes, a byte order mark decoded), read as the date reader reads it
// (readWrittenDate): a PDF date keeps its own clock time and zone
// ("D:20240131093000+01'00'" gives "2024-01-31T09:30:00+01:00"), a free-form
// date ("01/31/2024 09:30:00") names no zone, and any date keeps only the
// parts it gives ("01/31/2024" gives "2024-01-31"). Empty when the text is no
// date or cannot be read whole.
RawByteString infoDateToXmpDate(const RawByteString& text);
// Today as "yyyy-mm-dd" (the object model's clock).
RawByteString todayXmpDate();
// A custom entry name as a valid XML name part: ASCII letters, digits, "_",
// "-" and "." kept, other bytes "_", a leading digit, "-" or "." prefixed
// with "_"; an empty result is "_".
RawByteString xmlNameFromText(const UnicodeString& name);
