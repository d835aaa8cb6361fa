// Constructors of the object kinds, arrays, and the stream's own fields.
#include <cmath>
#include <limits>

#include "pdf_numbers.h"
#include "pdf_types.h"
#include "utils.h"

TPDFIndirectObject* TPDFIndirectObject::createIndirect(int32_t AObjectId) {
  auto* o = new TPDFIndirectObject();
  o->FTokenType = PDF_REFERENCE;
  o->FObjectNumber = AObjectId;
  return o;
}

TPDFNull* TPDFNull::createNull() {
  auto* o = new TPDFNull();
  o->FTokenType = PDF_NULL;
  return o;
}

TPDFBoolean* TPDFBoolean::createBoolean(bool AValue) {
  auto* o = new TPDFBoolean();
  o->FTokenType = PDF_BOOLEAN;
  o->FValue = AValue;
  return o;
}

TPDFNumber* TPDFNumber::createNumber(int64_t AValue) {
  auto* o = new TPDFNumber();
  o->FTokenType = PDF_NUMBER;
  o->FValue = AValue;
  o->FRealValue = static_cast<double>(AValue);
  return o;
}

namespace {

// Whether the text is an integer's shape: one optional sign, then digits.
bool integerShape(const RawByteString& s) {
  size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// A real read from a file: kept with its digits; the integer value is the
// truncation, clamped (out-of-range truncation is undefined behaviour).
void setReadReal(TPDFNumber* o, double v) {
  o->FReal = true;
  o->FKeepDigits = true;
  o->FRealValue = v;
  const double t = std::trunc(v);
  constexpr double lim = 9223372036854775807.0;
  o->FValue = t >= lim ? std::numeric_limits<int64_t>::max()
            : t <= -lim ? std::numeric_limits<int64_t>::min()
                        : static_cast<int64_t>(t);
}

}  // namespace

TPDFNumber* TPDFNumber::createNumber(const RawByteString& AValue) {
  auto* o = new TPDFNumber();
  o->FTokenType = PDF_NUMBER;
  if (AValue.find('.') != RawByteString::npos) {
    setReadReal(o, parsePDFReal(AValue, 0.0));
    return o;
  }
  bool ok = false;
  o->FValue = parsePDFInteger(AValue, 0, &ok);
  if (!ok && integerShape(AValue)) {
    // An integer past 64 bits is read as the real it names, as other
    // readers do; past the range of a double, as the largest one.
    bool real = false;
    const double v = parsePDFReal(AValue, 0.0, &real);
    const double huge = std::numeric_limits<double>::max();
    setReadReal(o, real ? v : AValue[0] == '-' ? -huge : huge);
    return o;
  }
  // The text conversion also knows "$" and "0x" hexadecimal forms.
  if (!ok) o->FValue = ansiStrToInt64Def(AValue, 0);
  o->FRealValue = static_cast<double>(o->FValue);
  return o;
}

TPDFNumber* TPDFNumber::createRealNumber(double AValue) {
  auto* o = new TPDFNumber();
  o->FTokenType = PDF_NUMBER;
  o->FRealValue = AValue;
  o->FReal = true;
  return o;
}

TPDFString* TPDFString::createString(const RawByteString& AValue, bool isHexString) {
  auto* o = new TPDFString();
  o->FTokenType = PDF_STRING;
  o->FValue = AValue;
  o->FHexString = isHexString;
  return o;
}

TPDFName* TPDFName::createName(const RawByteString& AValue) {
  auto* o = new TPDFName();
  o->FTokenType = PDF_NAME;
  o->FValue = AValue;
  return o;
}

TPDFLiteral* TPDFLiteral::createString(const RawByteString& AValue) {
  return createString(PDF_LITERAL, AValue);
}

TPDFLiteral* TPDFLiteral::createString(int32_t objType, const RawByteString& AValue) {
  auto* o = new TPDFLiteral();
  o->FTokenType = objType;
  o->FValue = AValue;
  return o;
}

// ---------------------------------------------------------------------------
TPDFArray* TPDFArray::createArray() {
  auto* o = new TPDFArray();
  o->FTokenType = PDF_ARRAY;
  return o;
}

TPDFObject* TPDFArray::getItems(int32_t index) const {
  if (index < 0 || index >= itemCount()) return nullptr;
  return FArray[static_cast<size_t>(index)];
}

void TPDFArray::setItems(int32_t index, TPDFObject* Value) {
  if (index < 0 || index >= itemCount()) return;
  FArray[static_cast<size_t>(index)] = Value;
}

void TPDFArray::addItem(TPDFObject* AItem, int32_t index) {
  if (index < 0 || index >= itemCount()) {
    FArray.push_back(AItem);  // -1, and any position outside the array, append
  } else {
    FArray.insert(FArray.begin() + index, AItem);
  }
}

bool TPDFArray::removeItem(int32_t AItem, bool nilObj) {
  if (AItem < 0 || AItem >= itemCount()) return false;
  TPDFObject* item = FArray[static_cast<size_t>(AItem)];
  FArray.erase(FArray.begin() + AItem);
  if (nilObj) destroyPDFObject(item);  // whatever its count
  return true;
}

bool TPDFArray::removeItem(TPDFObject* AItem) {
  for (size_t i = 0; i < FArray.size(); ++i)
    if (FArray[i] == AItem) return removeItem(static_cast<int32_t>(i), true);
  return false;
}

void TPDFArray::releaseContents() noexcept {
  RefCount = -1;
  for (TPDFObject* item : FArray) {
    // Arrays free shared items too (they never decrement), but never an
    // object of generation 1000 or more.
    if (item && item->RefCount >= 0 && item->generationNumber() < 1000) destroyPDFObject(item);
  }
  TPDFObjectsArray().swap(FArray);
}

// ---------------------------------------------------------------------------
TPDFStream* TPDFStream::createStream() {
  auto* o = new TPDFStream();
  o->FTokenType = PDF_STREAM;
  o->FAttributes = TPDFDictionary::createDictionary();
  o->FAttributes->FObjectNumber = 0;
  o->FAttributes->addNewItem("Length", TPDFNumber::createNumber(int64_t{0}));
  return o;
}

void TPDFStream::setObjectNumber(int32_t n) {
  FObjectNumber = n;
  if (FAttributes) FAttributes->FObjectNumber = n;
}

void TPDFStream::setGenerationNumber(int32_t g) {
  FGenerationNumber = g;
  if (FAttributes) FAttributes->FGenerationNumber = g;
}

void TPDFStream::releaseContents() noexcept {
  if (RefCount == -1) return;
  RefCount = -1;
  // Only a file this stream made for its own data is ever deleted; a
  // document a reader opened (or any ".pdf") is left alone.
  dropSwapFile();
  FSource.reset();
  std::string().swap(FStream);
  freePDFObject(FAttributes);
}

// ---------------------------------------------------------------------------
RawByteString getTypeName(const TPDFDictionary* dict) {
  if (!dict) return {};
  const TPDFName* n = dict->PDFNameByName("Type");
  return n ? n->Value() : RawByteString();
}

RawByteString getSubtypeName(const TPDFDictionary* dict) {
  if (!dict) return {};
  const TPDFName* n = dict->PDFNameByName("Subtype");
  return n ? n->Value() : RawByteString();
}
