// Optional content a viewer hides, taken out of the objects a page or an
// annotation brings into an output that no longer carries the document's
// layers: without them every viewer would draw it.
#pragma once

class TOCVisibility;
class TPDFObject;

// The object to write in place of copy (a copy of an input object, still
// under its input number): an empty form XObject under the same number for
// a form or image XObject whose /OC is hidden, so that every Do of it draws
// nothing and nothing dangles; otherwise copy itself. copy is freed when
// replaced.
TPDFObject* withoutHiddenContent(TOCVisibility& judge, TPDFObject* copy);
