// The standard security handler, for reading and for writing.
//
// Revisions 2 to 6 of the standard handler: RC4 (40 to 128 bits), AES-128
// crypt filters and AES-256 with the single (R5) or iterated (R6) password
// hash. Every primitive comes from OpenSSL libcrypto, fetched from a private
// library context (see crypt_provider.h) so that a host process's OpenSSL
// configuration is never touched.
//
// Secrets (passwords, file keys) live only in this object's fields and in the
// caller's variables; no error text or status message ever contains them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data_types.h"

class TPDFDictionary;

enum TCipher : int32_t {
  RC4Cipher = 0,
  AESCipher = 1,       // AES-128, crypt filter method AESV2
  AES256Cipher = 2,    // AES-256; written as revision 5, read for 5 and 6
  AES256v2Cipher = 3,  // AES-256 written as revision 6
  NoneCipher = 4,      // Identity or unknown crypt filter: data pass unchanged
};

// ---------------------------------------------------------------------------
// Password and key helpers.

// The password's bytes: UTF-8 when `utf8` or when a character lies above
// U+00FF, else the ANSI code page setting (platform codepage.h; a character
// without a byte there becomes "?"). At most 127 bytes.
RawByteString passwordToBytes(const UnicodeString& password, bool utf8);
// passwordToBytes with UTF-8 exactly for key lengths of 256 bits or more.
RawByteString encodePassword(const UnicodeString& password, int32_t keyLength);

// 32 bytes: the password's first 32 bytes completed with the padding string.
RawByteString padPassword(const RawByteString& password);
// The 32-byte padding string itself.
RawByteString paddingString();
// SHA-256 of `data` (revision 5 password hash).
RawByteString hashR5(const RawByteString& data);
// The iterated revision 6 password hash; `udata` is 48 bytes or empty.
RawByteString hashR6(const RawByteString& password, const RawByteString& salt,
                     const RawByteString& udata);
// AES-256-CBC without padding. Decrypt returns `data` unchanged when the
// engine refuses (wrong key or IV size, partial block); encrypt returns an
// empty string then.
RawByteString aes256Decrypt(const RawByteString& key, const RawByteString& iv,
                            const RawByteString& data);
RawByteString aes256Encrypt(const RawByteString& key, const RawByteString& iv,
                            const RawByteString& data);
// The zero IV that wraps the file key (UE, OE); made where it is used, since
// an object made as the library loads could only abort when memory is short.
inline RawByteString zeroIv() { return RawByteString(16, '\0'); }
// Cryptographically strong random bytes (8 for a salt).
RawByteString randomBytes(size_t count);
RawByteString randomSalt();
// The 16-byte encrypted Perms value.
RawByteString buildPermsEntry(int32_t permissions, const TByteArray& key, bool encryptMetadata);
// The P value of a permission text (letters "pcsaiedq" deny, or a 0/1 bit string).
int32_t permissionsFromText(const RawByteString& perms, int32_t revision);
// Equality of two byte ranges in time independent of their contents.
bool constantTimeEqual(const void* a, const void* b, size_t len);

// ---------------------------------------------------------------------------
// What the reader takes from an Encrypt dictionary (one pass over it).

enum class TEncryptDictStatus {
  Ok,
  UnknownRevision,  // raise "Unknown encryption type (" + revision + ")"
  IllegalLength,    // raise "Illegal Length value." (reader: through throwError)
  UnknownCryptFilter,  // StmF or StrF names a filter that gives no cipher
};

struct TEncryptDictFacts {
  int32_t revision = 0;
  int32_t keyLength = 0;          // bits; 0 for R3/R4 without Length (both sizes are tried)
  int32_t permissions = 0;        // P, 0 when absent
  bool encryptMetadata = true;
  bool encryptOnlyAttachments = false;
  RawByteString encryptionType;   // "40", "rc4", "aes" or "aes256"
  TCipher strCipher = NoneCipher;
  TCipher stmCipher = NoneCipher;
  RawByteString U, O, UE, OE, Perms;
  int32_t objectNumber = -1;      // the dictionary's own object number, if indirect
};

// Reads the entries of `encDic` (direct values only; an entry of another kind
// counts as absent). Never throws; the status says which error to raise.
TEncryptDictStatus readEncryptDictFacts(const TPDFDictionary* encDic, TEncryptDictFacts& facts);

// The cipher of the crypt filter `name` (a stream's Crypt filter names one):
// Identity, and an entry of the Encrypt dictionary's CF whose CFM is None,
// leave the data in the clear (NoneCipher). False when CF holds no such
// filter or its method is unknown.
bool namedCryptFilterCipher(const TPDFDictionary* encDic, const RawByteString& name, int32_t revision,
                            TCipher& cipher);

enum class TPasswordMatch {
  Owner,      // the password is the owner password (key derived)
  User,       // the password is the user password (key derived)
  EmptyUser,  // the empty user password opened it, the given one did not (user
              // access; the reader empties FPassword)
  Attachments,// R2-4 attachments-only: key taken from the password, nothing compared
  None,       // no match: R2-4 raise "Bad user password"; R5/6 no key, hasUserPassword
};

// ---------------------------------------------------------------------------
class TPDFEncryption {
 public:
  TPDFEncryption();
  ~TPDFEncryption();
  TPDFEncryption(const TPDFEncryption&) = delete;
  TPDFEncryption& operator=(const TPDFEncryption&) = delete;

  // --- fields -------------------------------------------------------------
  RawByteString documentID;
  RawByteString ownerKey;            // O
  RawByteString userKey;             // U
  RawByteString ownerEncryptionKey;  // OE
  RawByteString userEncryptionKey;   // UE
  RawByteString permsKey;
  int32_t permissions = 0;
  bool EncryptMetadata = true;
  bool EncryptOnlyAttachments = false;
  TByteArray fileEncryptionKey;
  RawByteString key;                 // per-object key (setHashKey)
  int32_t keySize = 0;
  RawByteString key_copy;
  bool lastPaddingValid = false;     // the last AES decryption ended in valid padding
  uint8_t extra[9] = {};
  int32_t Keylength = 0;
  TCipher Cipher = RC4Cipher;
  int32_t seq = 0;
  uint8_t iv[16] = {};
  // Number of the Encrypt dictionary's own object (its strings are stored in
  // clear); -1 when it is direct or unknown.
  int32_t encryptDictObjNum = -1;

  // --- low-level calls ----------------------------------------------------
  // RC4 and AES-128 take the key last given to prepareKey and start afresh
  // on every encrypt/decrypt (an RC4 key stream never continues across
  // calls). AES-256 uses fileEncryptionKey directly.
  void setHashKey(int32_t number, int32_t generation);
  void prepareKey(const RawByteString& akey, int32_t len);
  void encrypt(const RawByteString& dataIn, int32_t len, RawByteString& dataOut);
  void decrypt(const RawByteString& dataIn, int32_t len, RawByteString& dataOut);

  RawByteString createDocumentId();
  RawByteString createInfoId(const RawByteString& id);
  void setDocumentId(const UnicodeString& id);

  void setupByUserPad(const RawByteString& dID, const RawByteString& userPad,
                      const RawByteString& oKey, int32_t perms, int32_t klength,
                      int32_t revision);
  void setupByOwnerPad(const RawByteString& dID, const RawByteString& ownerPad,
                       const RawByteString& uKey, const RawByteString& oKey, int32_t perms,
                       int32_t klength, int32_t revision);

  // --- writing side ---------------------------------------------------------
  // Set Cipher, EncryptMetadata, EncryptOnlyAttachments first.
  void setupEncryptionParams(const RawByteString& userPassword, const RawByteString& ownerPassword,
                             const RawByteString& perms, int32_t klength, int32_t revision);
  // A new Encrypt dictionary; the caller owns it.
  TPDFDictionary* getEncryptionDictionary();
  // setHashKey(objNum, 0) + prepareKey + encrypt with `cipher` (AES-256: the
  // file key directly).
  RawByteString encryptObjectData(TCipher cipher, int32_t objNum, const RawByteString& data);
  // The same for data that arrive in pieces, byte for byte what
  // encryptObjectData gives for the whole: beginPieces (AES: the IV goes to
  // `out`), encryptPiece for each piece (appends what is ready), endPieces
  // (AES: the last block with the padding). Only whole blocks are held back,
  // so the memory is that of a piece.
  void beginPieces(TCipher cipher, int32_t objNum, RawByteString& out);
  void encryptPiece(const char* data, size_t len, RawByteString& out);
  void endPieces(RawByteString& out);
  // The size encryptObjectData gives for data of `size` bytes.
  static int64_t encryptedSize(TCipher cipher, int64_t size);

  // --- reading side ---------------------------------------------------------
  // Derives the file key from `password` (bytes, UTF-8 form) as the open
  // sequence does: owner, then user (R5/6: user, then owner), then the empty
  // user password, tried as the user password only.
  // Also sets EncryptMetadata / EncryptOnlyAttachments from `facts`.
  // For R2-4 text passwords whose ANSI form differs, call with `altPassword`
  // set to that form (tried after `password`).
  TPasswordMatch openWithPassword(const TEncryptDictFacts& facts, const RawByteString& docID,
                                  const RawByteString& password,
                                  const RawByteString& altPassword = RawByteString());
  // checkUserPassword: owner then user attempt, no empty attempt; R5/6 do not
  // derive a key.
  bool checkPassword(const TEncryptDictFacts& facts, const RawByteString& docID,
                     const RawByteString& password,
                     const RawByteString& altPassword = RawByteString());
  // setHashKey(objNum, gen) + prepareKey + decrypt with `cipher`.
  RawByteString decryptObjectData(TCipher cipher, int32_t objNum, int32_t gen,
                                  const RawByteString& data);
  // Embedded-file data of an attachments-only document. They are written
  // with the per-object key, as every standard reader expects; AES-128 data
  // whose padding does not check out under it are tried with the first 16
  // bytes of the file key, which some producers use.
  RawByteString decryptAttachmentData(TCipher cipher, int32_t objNum, int32_t gen,
                                      const RawByteString& data);

  // True when the RC4 engine is available (the legacy provider loaded).
  static bool rc4Available();

 private:
  void prepareObjectKey(TCipher cipher, int32_t objNum, int32_t gen);
  void prepareAttachmentKey(TCipher cipher);
  RawByteString runCipher(const RawByteString& data, bool encrypting);
  RawByteString computeOwnerKey(const RawByteString& data, const RawByteString& ownerPad,
                                int32_t klength, int32_t revision);
  void computeFileKey(const RawByteString& dID, const RawByteString& userPad,
                      const RawByteString& oKey, int32_t perms, int32_t klength, int32_t revision);
  void computeUserKey(int32_t revision);
  bool tryRevision2to4(const TEncryptDictFacts& facts, const RawByteString& docID,
                       const RawByteString& pad, bool asOwner, int32_t klength);

  struct Engines;
  std::unique_ptr<Engines> engines_;
  TCipher piecesCipher_ = NoneCipher;
  RawByteString carry_;  // AES: the bytes of a block not yet complete
};
