// Deep copies of object trees.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pdf_exception.h"
#include "pdf_types.h"

namespace {

struct WalkGuard {
  const TPDFObject* o;
  explicit WalkGuard(const TPDFObject* obj) : o(obj) { o->FWalkMark = true; }
  ~WalkGuard() { o->FWalkMark = false; }
};

TPDFObject* copyValue(const TPDFObject* obj, int depth);

// A swap file belongs to its source stream, which deletes it; the copy gets
// the bytes themselves so either can be destroyed or reloaded first.
void takeSwapData(TPDFStream* copy, const TPDFStream* src) {
  copy->FStreamType = MEMORY_STM;
  copy->FStreamPointer = -1;
  copy->FLocation.clear();
  copy->FSource.reset();
  // The swap file is the job's own: one that cannot be read is a failure of
  // the machine, never a stream that holds less.
  int fd = ::open(src->FLocation.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EPDFReadError(src->FLocation, errno, "Cannot read swap file " + src->FLocation + ": " + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  char buf[65536];
  off_t pos = static_cast<off_t>(src->FStreamPointer < 0 ? 0 : src->FStreamPointer);
  for (;;) {
    ssize_t r = ::pread(fd, buf, sizeof buf, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw EPDFReadError(src->FLocation, errno, "Cannot read swap file " + src->FLocation + ": " + std::strerror(errno));
    if (r == 0) break;
    copy->FStream.append(buf, static_cast<size_t>(r));
    pos += r;
  }
}

// A copy cut short by a failure is freed before the failure goes on.
template <class F>
TPDFObject* buildCopy(TPDFObject* copy, F&& fill) {
  try {
    fill();
  } catch (...) {
    destroyPDFObject(copy);
    throw;
  }
  return copy;
}

TPDFObject* copyContainer(const TPDFObject* obj, int depth) {
  switch (obj->getType()) {
    case PDF_ARRAY: {
      auto* src = static_cast<const TPDFArray*>(obj);
      TPDFArray* a = TPDFArray::createArray();
      return buildCopy(a, [&] {
        a->FArray.reserve(src->FArray.size());
        for (TPDFObject* item : src->FArray) {
          TPDFObject* v = copyValue(item, depth + 1);
          try {
            a->FArray.push_back(v);
          } catch (...) {
            destroyPDFObject(v);
            throw;
          }
        }
      });
    }
    case PDF_DICTIONARY: {
      auto* src = static_cast<const TPDFDictionary*>(obj);
      TPDFDictionary* d = TPDFDictionary::createDictionary();
      return buildCopy(d, [&] {
        d->FArrayKey.reserve(src->FArrayKey.size());
        d->FArrayValue.reserve(src->FArrayKey.size());
        for (size_t i = 0; i < src->FArrayKey.size(); ++i)
          d->addNewItem(src->FArrayKey[i], copyValue(src->FArrayValue[i], depth + 1));
      });
    }
    default: {
      auto* src = static_cast<const TPDFStream*>(obj);
      TPDFStream* s = TPDFStream::createStream();
      return buildCopy(s, [&] {
        s->FStreamPointer = src->FStreamPointer;
        s->FLocation = src->FLocation;
        s->FSource = src->FSource;
        s->FStreamType = src->FStreamType;
        s->FReaderDocument = src->FReaderDocument;
        s->FEncryptAttachment = src->FEncryptAttachment;
        if (src->FAttributes) {
          const TPDFDictionary* sa = src->FAttributes;
          for (size_t i = 0; i < sa->FArrayKey.size(); ++i) {
            TPDFObject* v = copyValue(sa->FArrayValue[i], depth + 1);
            if (sa->FArrayKey[i] == "Length") s->FAttributes->addItem("Length", v);
            else s->FAttributes->addNewItem(sa->FArrayKey[i], v);
          }
        }
        if (!src->FStream.empty()) s->FStream = src->FStream;
        if (src->FStreamType == DISK_STM && src->FSwapFile) takeSwapData(s, src);
      });
    }
  }
}

TPDFObject* copyValue(const TPDFObject* obj, int depth) {
  if (!obj) return nullptr;
  TPDFObject* copy = nullptr;
  switch (obj->getType()) {
    case PDF_BOOLEAN:
      copy = TPDFBoolean::createBoolean(static_cast<const TPDFBoolean*>(obj)->FValue);
      break;
    case PDF_NUMBER: {
      auto* n = static_cast<const TPDFNumber*>(obj);
      if (n->FReal) {
        auto* real = TPDFNumber::createRealNumber(n->FRealValue);
        real->FKeepDigits = n->FKeepDigits;
        copy = real;
      } else {
        copy = TPDFNumber::createNumber(n->FValue);
      }
      break;
    }
    case PDF_STRING: {
      auto* s = static_cast<const TPDFString*>(obj);
      copy = TPDFString::createString(s->FValue, s->FHexString);
      break;
    }
    case PDF_NAME: copy = TPDFName::createName(static_cast<const TPDFName*>(obj)->FValue); break;
    case PDF_NULL: copy = TPDFNull::createNull(); break;
    case PDF_LITERAL: copy = TPDFLiteral::createString(static_cast<const TPDFLiteral*>(obj)->FValue); break;
    case PDF_REFERENCE: copy = TPDFIndirectObject::createIndirect(obj->objectNumber()); break;
    case PDF_ARRAY:
    case PDF_DICTIONARY:
    case PDF_STREAM:
      // A cycle of direct pointers, or nesting deeper than the engine reads,
      // is cut with a nil item rather than followed.
      if (obj->FWalkMark || depth > PDF_MAX_NESTING) return nullptr;
      {
        WalkGuard guard(obj);
        copy = copyContainer(obj, depth);
      }
      break;
    default: copy = new TPDFObject(); break;  // unknown code: a bare object
  }
  // Base fields only: a stream's attribute dictionary keeps its number 0.
  copy->FObjectNumber = obj->FObjectNumber;
  copy->FGenerationNumber = obj->FGenerationNumber;
  return copy;
}

}  // namespace

TPDFObject* copyPDFObject(const TPDFObject* obj) { return copyValue(obj, 0); }
