// Placeholder bodies, replaced piece by piece by the real handler.
#include "pdf_crypt.h"

// Keeps at most the first 127 characters of p and never reads the flag; encodePassword below cuts
// the same way whatever code page it is given.
RawByteString passwordToBytes(const UnicodeString& p, bool) { return p.substr(0, 127); }
RawByteString encodePassword(const UnicodeString& p, int32_t) { return p.substr(0, 127); }
void setPasswordCodePage(const std::string&) {}
// Gives the same code page whatever setPasswordCodePage was handed, since that setter stores
// nothing.
std::string passwordCodePage() { return "WINDOWS-1252"; }
// Returns p as it is, with no padding added, whatever its length.
RawByteString padPassword(const RawByteString& p) { return p; }
RawByteString hashR5(const RawByteString&) { return {}; }
RawByteString hashR6(const RawByteString&, const RawByteString&, const RawByteString&) { return {}; }
// Hands back its third argument unchanged, so data pass through decryption as they came; the
// encrypting call after it returns empty data.
RawByteString aes256Decrypt(const RawByteString&, const RawByteString&, const RawByteString& d) { return d; }
RawByteString aes256Encrypt(const RawByteString&, const RawByteString&, const RawByteString&) { return {}; }
// Yields n bytes of value zero; randomSalt takes eight of them.
RawByteString randomBytes(size_t n) { return RawByteString(n, '\0'); }
RawByteString randomSalt() { return randomBytes(8); }
RawByteString buildPermsEntry(int32_t, const TByteArray&, bool) { return RawByteString(16, '\0'); }
// Gives -4 for any text and any second argument.
int32_t permissionsFromText(const RawByteString&, int32_t) { return -4; }
// Answers false for every pair of buffers and every length, so a caller comparing digests sees no
// match.
bool constantTimeEqual(const void*, const void*, size_t) { return false; }
// Leaves the facts untouched and reports UnknownRevision for any dictionary, a null one included.
TEncryptDictStatus readEncryptDictFacts(const TPDFDictionary*, TEncryptDictFacts&) { return TEncryptDictStatus::UnknownRevision; }

// Engines holds nothing, so the defaulted constructor and destructor have no state to set up or
// free.
struct TPDFEncryption::Engines {};
TPDFEncryption::TPDFEncryption() = default;
TPDFEncryption::~TPDFEncryption() = default;
void TPDFEncryption::setHashKey(int32_t, int32_t) {}
void TPDFEncryption::prepareKey(const RawByteString&, int32_t) {}
// encrypt and decrypt both copy i into o; the object number is never read.
void TPDFEncryption::encrypt(const RawByteString& i, int32_t, RawByteString& o) { o = i; }
void TPDFEncryption::decrypt(const RawByteString& i, int32_t, RawByteString& o) { o = i; }
RawByteString TPDFEncryption::createDocumentId() { return RawByteString(16, '\0'); }
// Returns the same text for any argument.
RawByteString TPDFEncryption::createInfoId(const RawByteString&) { return "[<00><00>]"; }
void TPDFEncryption::setDocumentId(const UnicodeString&) {}
void TPDFEncryption::setupByUserPad(const RawByteString&, const RawByteString&, const RawByteString&, int32_t, int32_t, int32_t) {}
void TPDFEncryption::setupByOwnerPad(const RawByteString&, const RawByteString&, const RawByteString&, const RawByteString&, int32_t, int32_t, int32_t) {}
void TPDFEncryption::setupEncryptionParams(const RawByteString&, const RawByteString&, const RawByteString&, int32_t, int32_t) {}
// Callers get nullptr here and must cope with having no dictionary.
TPDFDictionary* TPDFEncryption::getEncryptionDictionary() { return nullptr; }
RawByteString TPDFEncryption::encryptObjectData(TCipher, int32_t, const RawByteString& d) { return d; }
RawByteString TPDFEncryption::encryptAttachmentData(TCipher, const RawByteString& d) { return d; }
// Every password opens as None; checkPassword below likewise answers false.
TPasswordMatch TPDFEncryption::openWithPassword(const TEncryptDictFacts&, const RawByteString&, const RawByteString&, const RawByteString&) { return TPasswordMatch::None; }
bool TPDFEncryption::checkPassword(const TEncryptDictFacts&, const RawByteString&, const RawByteString&, const RawByteString&) { return false; }
RawByteString TPDFEncryption::decryptObjectData(TCipher, int32_t, int32_t, const RawByteString& d) { return d; }
RawByteString TPDFEncryption::decryptAttachmentData(TCipher, const RawByteString& d) { return d; }
// RC4 is reported as unavailable.
bool TPDFEncryption::rc4Available() { return false; }
RawByteString TPDFEncryption::computeOwnerKey(const RawByteString&, const RawByteString&, int32_t, int32_t) { return {}; }
void TPDFEncryption::computeFileKey(const RawByteString&, const RawByteString&, const RawByteString&, int32_t, int32_t, int32_t) {}
void TPDFEncryption::computeUserKey(int32_t) {}
// Every attempt at revisions 2 to 4 fails, whatever the facts, password or flag.
bool TPDFEncryption::tryRevision2to4(const TEncryptDictFacts&, const RawByteString&, const RawByteString&, bool, int32_t) { return false; }
