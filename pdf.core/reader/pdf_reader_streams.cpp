// Stream data: Length check and repair, raw and decoded data, object streams.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "filters_internal.h"
#include "interrupts.h"
#include "pdf_reader.h"
#include "pdf_reader_internal.h"
#include "system_errors.h"
#include "temp_files.h"
#include "utils.h"

namespace {

bool isLineWhite(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool startsWith(const char* buf, size_t len, const char* prefix) {
  size_t n = std::strlen(prefix);
  return len >= n && std::memcmp(buf, prefix, n) == 0;
}

// Puts the reader's tokenizer back however the object-stream parse ends.
class TTokeniserSwap {
 public:
  TTokeniserSwap(TPDFReader& r, TPDFTokeniser* replacement)
      : r_(r), saved_(r.PDFTokeniser), savedNum_(r.FParser->tmp_objNum),
        savedGen_(r.FParser->tmp_objGen) {
    r_.PDFTokeniser = replacement;
    r_.FParser->PDFTokeniser = replacement;
    r_.FParser->noStreamDetection = true;
  }
  ~TTokeniserSwap() {
    r_.PDFTokeniser = saved_;
    r_.FParser->PDFTokeniser = saved_;
    r_.FParser->noStreamDetection = false;
    r_.FParser->tmp_objNum = savedNum_;
    r_.FParser->tmp_objGen = savedGen_;
    r_.FParser->FStringsObj.clear();
  }
  TTokeniserSwap(const TTokeniserSwap&) = delete;
  TTokeniserSwap& operator=(const TTokeniserSwap&) = delete;

 private:
  TPDFReader& r_;
  TPDFTokeniser* saved_;
  int32_t savedNum_, savedGen_;
};

// Decoded object streams in the spill file, in bytes: room for two of the
// largest streams the decoders give.
int64_t objStmSpillLimit() { return 2 * getDecodeOutputLimit(); }

// What a stream given up for the spill's budget raises: the decode limit's
// failure, for the data of all object streams together.
std::exception_ptr spillBudgetExceeded() {
  try {
    raiseDecodeLimit("object streams", objStmSpillLimit());
  } catch (...) {
    return std::current_exception();
  }
}

}  // namespace

TObjStmCache::~TObjStmCache() {
  order_.clear();
  if (spillFd_ >= 0) ::close(spillFd_);
  if (!spillPath_.empty()) deleteFileQuiet(spillPath_);
}

// The crypt filter the stream's chain starts with: its Name, "Identity" for
// a Crypt filter without one; empty when the chain starts with no Crypt filter.
RawByteString TPDFReader::streamCryptFilter(TPDFDictionary* attrs) {
  TPDFObject* f = getDirectPDFObject(attrs->ValueByName("Filter"), false);
  TPDFObject* parms = getDirectPDFObject(attrs->ValueByName("DecodeParms"), false);
  if (auto* a = asArray(f)) {
    f = a->getItems(0);
    auto* pa = asArray(parms);
    parms = pa ? getDirectPDFObject(pa->getItems(0), false) : nullptr;
  }
  auto* name = asName(f);
  if (!name || name->Value() != "Crypt") return {};
  auto* pd = asDictionary(parms);
  auto* cf = pd ? asName(getDirectPDFObject(pd->ValueByName("Name"), false)) : nullptr;
  return cf ? cf->Value() : RawByteString("Identity");
}

// ---------------------------------------------------------------------------
// Length.

// Where the data of a stream starting at `start` end, found line by line: at
// a line beginning with "endstream", at "endstream" just before an "endobj"
// line, or at the end of the file.
int64_t TPDFReader::findStreamEnd(int64_t start) {
  const int64_t size = FS->size();
  FS->seek(start);
  for (;;) {
    const int64_t lineStart = FS->position();
    int c = FS->readByte();
    while (c >= 0 && isLineWhite(c)) c = FS->readByte();
    if (c < 0) return size;
    char buf[16];
    size_t len = 0;
    while (c >= 0 && c != 10 && c != 13) {
      if (len < sizeof buf) buf[len++] = static_cast<char>(c);
      c = FS->readByte();
    }
    if (c == 13 && FS->peekByte() == 10) FS->readByte();
    if (startsWith(buf, len, "endstream")) return lineStart;
    if (startsWith(buf, len, "endobj")) {
      const int64_t from = std::max<int64_t>(0, lineStart - 16);
      RawByteString before = readBytes(from, lineStart - from);
      size_t p = before.find("endstream");
      return p != RawByteString::npos ? from + static_cast<int64_t>(p) : lineStart;
    }
    if (c < 0) return size;
  }
}

bool TPDFReader::checkPRStreamLength(TPDFStream* stm) {
  if (!stm || !FS) return true;
  TPDFDictionary* attrs = stm->Attributes();
  if (!attrs) return true;
  const int64_t size = FS->size();
  const int64_t start = std::clamp<int64_t>(stm->FStreamPointer, 0, size);
  bool declared = false;
  int64_t L = 0;
  bool right = false;
  if (auto* n = asNumber(getDirectPDFObject(attrs->ValueByName("Length"), false))) {
    declared = true;
    L = numberAsInt(n);
    if (L >= 0 && L <= size && start + L <= size - 20) {
      char probe[20];
      size_t got = FS->readAt(start + L, probe, sizeof probe);
      for (size_t i = 0; i < 3 && !right; ++i)
        right = got >= i + 8 && std::memcmp(probe + i, "endstrea", 8) == 0;
    }
  }
  int64_t length = L;
  if (!right) {
    const int64_t end = findStreamEnd(start);
    length = end - start;
    if (end - 2 >= 0 && end - 2 >= start) {
      char tail[2] = {0, 0};
      FS->readAt(end - 2, tail, 2);
      if (tail[0] == 13) --length;
      if (tail[1] == 10) --length;
    } else if (end - 1 >= 0 && end - 1 >= start) {
      char last = 0;
      FS->readAt(end - 1, &last, 1);
      if (last == 10) --length;
    }
    if (length < 0) length = 0;
  }
  attrs->addNumberItem("Length", length);
  return !(declared && L > 0 && L != length);
}

// ---------------------------------------------------------------------------
// Raw and decoded data.

RawByteString TPDFReader::getStreamBytesRaw(TPDFStream* stm) {
  if (!stm) return {};
  if (stm->streamType() == MEMORY_STM && !stm->FStream.empty()) return stm->FStream;
  if (stm->FStreamPointer < 0 || !FS) return {};
  TPDFDictionary* attrs = stm->Attributes();
  int64_t L = 0;
  if (attrs) {
    if (auto* n = asNumber(getDirectPDFObject(attrs->ValueByName("Length"), false)))
      L = numberAsInt(n);
  }
  // Never more than the file holds after the data start.
  RawByteString data = readBytes(stm->FStreamPointer, std::max<int64_t>(L, 0));
  if (!FIsEncrypted || !PDFDecryption || !attrs) return data;
  if (stm->objectNumber() == FEncryptObjNum && FEncryptObjNum >= 0) return data;

  TCipher cipher = StmCipher;
  const RawByteString named = streamCryptFilter(attrs);
  bool decrypt = named != "Identity";
  // A stream's own crypt filter is applied as CF defines it; a name CF does
  // not hold leaves the document's default.
  TCipher own = NoneCipher;
  if (decrypt && !named.empty() && !FEncryptOnlyAttachments &&
      namedCryptFilterCipher(EncDic, named, FEncryptFacts.revision, own)) {
    cipher = own;
    decrypt = own != NoneCipher;
  }
  if (getTypeName(attrs) == "Metadata" && !FEncryptMetadata) decrypt = false;
  if (FEncryptOnlyAttachments) {
    decrypt = false;
    if (auto* dp = asArray(getDirectPDFObject(attrs->ValueByName("DecodeParms"), false))) {
      for (int32_t i = 0; i < dp->itemCount() && !decrypt; ++i) {
        TPDFObject* it = dp->getItems(i);
        if (auto* d = asDictionary(it)) {
          auto* nm = asName(d->ValueByName("Name"));
          decrypt = nm && nm->Value() == "StdCF";
        } else if (auto* nm = asName(it); nm && nm->Value() == "Name") {
          auto* next = asName(dp->getItems(i + 1));
          decrypt = next && next->Value() == "StdCF";
        }
      }
    }
  }
  if (!decrypt) return data;
  if (FEncryptOnlyAttachments) {
    if (auto* f = asArray(getDirectPDFObject(attrs->ValueByName("Filter"), false))) {
      // The parameters stay paired with their filters.
      auto* dp = asArray(getDirectPDFObject(attrs->ValueByName("DecodeParms"), false));
      if (dp && dp->itemCount() != f->itemCount()) dp = nullptr;
      for (int32_t i = f->itemCount() - 1; i >= 0; --i) {
        auto* nm = asName(f->getItems(i));
        if (nm && nm->Value() == "Crypt") {
          f->removeItem(i, true);
          if (dp) dp->removeItem(i, true);
        }
      }
    }
  }
  int32_t gen = stm->generationNumber();
  if (gen == kMaxParsedGeneration) {
    auto it = FExactGenerations.find(stm->objectNumber());
    if (it != FExactGenerations.end()) gen = it->second;
  }
  if (FEncryptOnlyAttachments)
    return PDFDecryption->decryptAttachmentData(StmCipher, stm->objectNumber(), gen, data);
  return PDFDecryption->decryptObjectData(cipher, stm->objectNumber(), gen, data);
}

RawByteString TPDFReader::getStreamBytes(TPDFStream* stm) {
  if (!stm) return {};
  RawByteString data = getStreamBytesRaw(stm);
  TFilterChainOptions opts;
  opts.applyParms = true;
  opts.doc = this;
  opts.context = "getStreamBytes";
  opts.cryptFilterPasses = true;  // getStreamBytesRaw has decrypted what needs it
  return decodeFilterChain(data, stm->Attributes(), opts);
}

void TPDFReader::readPDFStreamObject(TPDFObject* obj) {
  auto* stm = asStream(obj);
  if (!stm || stm->FStreamPointer < 0) return;
  const bool objStm = getTypeName(stm->Attributes()) == "ObjStm";
  if (!objStm && !FIsEncrypted && stm->streamType() != MEMORY_STM) return;
  if (!objStm && !FIsEncrypted && !FOpenedFromMemory && stm->FReaderDocument && stm->FLocation == FFileName) {
    // Large data stay in the input: a copy goes from file to file in pieces,
    // and a caller that wants the bytes loads them (loadStream).
    auto* len = asNumber(stm->Attributes() ? stm->Attributes()->ValueByName("Length") : nullptr);
    if (len && numberAsInt(len) >= kStreamInPlaceFrom) {
      stm->FStreamType = DISK_STM;
      return;
    }
  }
  RawByteString data = getStreamBytesRaw(stm);
  stm->setStreamContent(data);
  stm->FReaderDocument = false;
}

bool bytesStartWith(const RawByteString& data, const RawByteString& prefix) {
  return data.size() >= prefix.size() && data.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// Object streams.

TObjStmEntry* TObjStmCache::find(int32_t number) {
  auto it = index_.find(number);
  return it == index_.end() ? nullptr : it->second;
}

void TObjStmCache::raiseIfGivenUp(int32_t number) const {
  auto it = givenUp_.find(number);
  if (it != givenUp_.end()) std::rethrow_exception(it->second);
}

void TObjStmCache::decodingFailed(int32_t number) { givenUp_[number] = std::current_exception(); }

void TObjStmCache::giveUp(int32_t number, std::exception_ptr why) { givenUp_[number] = std::move(why); }

bool TObjStmCache::spill(TObjStmEntry& e) {
  const int64_t limit = objStmSpillLimit();
  // Room is made by giving up the oldest spilled streams; their space goes
  // back to the file system where the file takes holes, else it still counts.
  for (auto it = order_.begin(); it != order_.end() && spilledSize_ + e.size > limit;) {
    TObjStmEntry& old = **it;
    if (old.spillAt < 0) {
      ++it;
      continue;
    }
    if (::fallocate(spillFd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, old.spillAt, old.size) == 0)
      spilledSize_ -= old.size;
    if (opened_ == &old) opened_ = nullptr;
    giveUp(old.number, spillBudgetExceeded());
    index_.erase(old.number);
    it = order_.erase(it);
  }
  if (spilledSize_ + e.size > limit) {
    giveUp(e.number, spillBudgetExceeded());
    return false;
  }
  try {
    if (spillFd_ < 0) {
      TTempFile f = createPrivateFile();
      spillPath_ = f.path;
      spillFd_ = f.fd;
    }
    std::vector<char> buf(size_t(std::min<int64_t>(e.size, int64_t(1) << 20)));
    for (int64_t done = 0; done < e.size;) {
      const size_t got = e.data->readAt(done, buf.data(), std::min<size_t>(buf.size(), size_t(e.size - done)));
      if (got == 0) throw EPDFError("Object stream " + std::to_string(e.number) + " cannot be read back");
      for (size_t put = 0; put < got;) {
        const ssize_t w = ::pwrite(spillFd_, buf.data() + put, got - put, static_cast<off_t>(spillEnd_ + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
          throw EPDFWriteError("Cannot write " + shownFileName(spillPath_) + ": " +
                               std::strerror(w < 0 ? errno : ENOSPC));
        put += static_cast<size_t>(w);
        done += w;
      }
    }
  } catch (const EPDFError&) {
    // A part written stays counted, never to be read.
    if (spillFd_ >= 0) {
      spillEnd_ += e.size;
      spilledSize_ += e.size;
    }
    giveUp(e.number, std::current_exception());
    return false;
  }
  e.tokeniser.reset();
  e.data.reset();
  e.spillAt = spillEnd_;
  spillEnd_ += e.size;
  spilledSize_ += e.size;
  return true;
}

TObjStmEntry* TObjStmCache::insert(std::unique_ptr<TObjStmEntry>& entry, int64_t& memorySize) {
  TObjStmEntry& e = *entry;
  if (e.size <= kObjStmCacheLimit) {
    // Older streams in memory move to the spill file until this one fits.
    for (auto it = order_.begin(); it != order_.end() && memorySize + e.size > kObjStmCacheLimit;) {
      TObjStmEntry& old = **it;
      if (old.spillAt >= 0) {
        ++it;
        continue;
      }
      memorySize -= old.size;
      if (spill(old)) {
        ++it;
      } else {
        index_.erase(old.number);
        it = order_.erase(it);
      }
    }
    memorySize += e.size;
  } else if (!spill(e)) {
    return nullptr;
  }
  index_[e.number] = &e;
  order_.push_back(std::move(entry));
  return &e;
}

void TObjStmCache::open(TObjStmEntry& e) {
  if (!e.data) {
    if (opened_) {
      opened_->tokeniser.reset();
      opened_->data.reset();
      opened_ = nullptr;
    }
    const int fd = ::fcntl(spillFd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) throw EPDFError("Cannot read " + shownFileName(spillPath_) + ": " + openFailureText(errno));
    e.data = TPDFByteSource::CreateFromDescriptor(fd, e.size, shownFileName(spillPath_), e.spillAt);
    opened_ = &e;
  }
  if (!e.tokeniser) e.tokeniser = std::make_unique<TPDFTokeniser>(e.data.get());
}

TPDFObject* TPDFReader::readObjStm(TPDFStream* stream, int32_t index) {
  if (!stream) return nullptr;
  return extractFromObjStm(stream->objectNumber(), stream, index);
}

// The object at `index` of object stream `streamNum`; the stream object is
// needed only when its decoded data are not cached yet. When the header holds
// fewer pairs than the index asks for, a caller that names the object it
// wants (`wanted`) gets it by number if the header lists it, as other readers
// do for streams an update rewrote with fewer objects.
TPDFObject* TPDFReader::extractFromObjStm(int32_t streamNum, TPDFStream* stream, int64_t index,
                                          int32_t wanted) {
  if (index < 0 || index > INT32_MAX - 1) return nullptr;
  std::unique_ptr<TObjStmEntry> uncached;
  TObjStmEntry* e = FObjStmCache->find(streamNum);
  if (!e) {
    if (!stream) return nullptr;
    FObjStmCache->raiseIfGivenUp(streamNum);
    int64_t first = 0;
    if (auto* f = asNumber(stream->Attributes() ? stream->Attributes()->ValueByName("First")
                                                : nullptr))
      first = numberAsInt(f);
    RawByteString data;
    try {
      data = getStreamBytes(stream);
    } catch (const EPDFError&) {
      FObjStmCache->decodingFailed(streamNum);
      throw;
    }
    uncached = std::make_unique<TObjStmEntry>();
    uncached->number = streamNum;
    if (first < 0 || first > static_cast<int64_t>(data.size())) {
      first = -1;  // no object can be read: the data need not be kept
      RawByteString().swap(data);
    }
    uncached->first = first;
    uncached->size = static_cast<int64_t>(data.size());
    uncached->data = TPDFByteSource::CreateFromMemory(std::move(data));
    // Kept before anything is read from it: a damaged header must not cost
    // an inflation per object asked for either.
    e = FObjStmCache->insert(uncached, CachedObjStmSize);
    if (!e) e = uncached.get();
  }
  if (e->first < 0) return nullptr;
  FObjStmCache->open(*e);

  TTokeniserSwap swap(*this, e->tokeniser.get());
  TPDFTokeniser& tok = *e->tokeniser;
  // Reads header pairs until `enough` holds or the header ends (a token that
  // is not a number, or the objects' area at First).
  auto readPairs = [&](auto enough) {
    if (e->headerEnded) return;
    tok.Seek(e->nextPairPos);
    for (uint32_t read = 1; !enough(); ++read) {
      if ((read & 0xFFFF) == 0) stopIfInterrupted();
      bool pair = false;
      int64_t num = 0, rel = 0;
      if (tok.getFilePointer() < e->first || e->first == 0) {
        tok.nextValidToken();
        if (tok.getTokenType() == TOKEN_NUMBER) {
          num = tok.int64Value();
          tok.nextValidToken();
          if (tok.getTokenType() == TOKEN_NUMBER) {
            rel = tok.int64Value();
            pair = true;
          }
        }
      }
      if (!pair) {
        if (wanted < 0) tok.throwError("Error reading ObjStm", "readObjStm");
        e->headerEnded = true;
        break;
      }
      const int64_t off = (rel >= 0 && rel <= e->size) ? e->first + rel : -1;
      e->pairs.emplace_back(static_cast<int32_t>(std::clamp<int64_t>(num, -1, INT32_MAX)), off);
      e->nextPairPos = tok.getFilePointer();
    }
  };
  // The header's entry for `wanted`, read whole on first need; the first
  // pair naming it wins.
  auto findByNumber = [&]() -> int64_t {
    readPairs([] { return false; });
    if (e->byNumber.empty())
      for (size_t i = e->pairs.size(); i-- > 0;) e->byNumber[e->pairs[i].first] = i;
    auto it = e->byNumber.find(wanted);
    return it == e->byNumber.end() ? -1 : static_cast<int64_t>(it->second);
  };

  readPairs([&] { return static_cast<int64_t>(e->pairs.size()) > index; });
  int64_t at = index;
  if (static_cast<int64_t>(e->pairs.size()) <= index) {
    if (wanted < 0) tok.throwError("Error reading ObjStm", "readObjStm");
    at = findByNumber();
    if (at < 0) tok.throwError("Error reading ObjStm", "readObjStm");
  } else if (wanted >= 0 && e->pairs[static_cast<size_t>(at)].first != wanted) {
    // The header contradicts the index: the number decides, and an object
    // the header does not list is missing.
    at = findByNumber();
    if (at < 0) return nullptr;
  }

  const auto [num, off] = e->pairs[static_cast<size_t>(at)];
  if (off < 0 || off > e->size) return nullptr;
  tok.Seek(off);
  FParser->tmp_objNum = -1;
  FParser->tmp_objGen = 0;
  FParser->isLinearizedObject = false;
  FParser->FLoadAllPDFStreamsToMemory = FLoadAllPDFStreamsToMemory;
  FParser->nestingLimitHit = false;
  TPDFObject* obj = nullptr;
  try {
    obj = FParser->readObject();
  } catch (const EPDFError&) {
    if (FParser->nestingLimitHit) FNestedTooDeeply.insert(num);
    throw;
  }
  if (isParserMarker(obj)) {
    dropParserMarker(obj);
    return nullptr;
  }
  if (obj) {
    obj->setObjectNumber(num);
    obj->setGenerationNumber(0);
  }
  return obj;
}
