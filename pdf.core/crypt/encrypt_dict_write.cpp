// The writing side: O, U, OE, UE from the output passwords, and the Encrypt
// dictionary of an output file.
#include <openssl/crypto.h>

#include "crypt_provider.h"
#include "pdf_crypt.h"
#include "pdf_types.h"

using namespace crypt_detail;

namespace {

// Revision 6 takes the iterated hash with password, salt and user data kept apart; any other
// revision hashes their plain concatenation once with hashR5. The user entries pass empty udata
// and the owner entries pass the finished U.
RawByteString hashFor(int32_t revision, const RawByteString& pw, const RawByteString& salt,
                      const RawByteString& udata) {
  return revision == 6 ? hashR6(pw, salt, udata) : hashR5(pw + salt + udata);
}

// Builds a CF dictionary holding the single filter StdCF. The length is in bytes: 16 for V2 and
// AESV2, and 32 for AESV3.
TPDFDictionary* cryptFilters(int32_t length, const char* authEvent, const char* cfm) {
  TPDFDictionary* stdCF = TPDFDictionary::createDictionary();
  stdCF->addNumberItem("Length", length);
  stdCF->addNameItem("AuthEvent", authEvent);
  stdCF->addNameItem("CFM", cfm);
  TPDFDictionary* cf = TPDFDictionary::createDictionary();
  cf->addItem("StdCF", stdCF);
  return cf;
}

}  // namespace

// Fills O, U and the file key, plus OE and UE for 256 bits, for getEncryptionDictionary to write.
// The passwords are local copies and are wiped on return.
void TPDFEncryption::setupEncryptionParams(const RawByteString& userPasswordIn,
                                           const RawByteString& ownerPasswordIn,
                                           const RawByteString& perms, int32_t klength,
                                           int32_t revision) {
  RawByteString userPassword = userPasswordIn, ownerPassword = ownerPasswordIn;
  // Attachments-only files use one password for both roles: the owner password, or the user
  // password when the owner password is empty. For example, user "a" with an empty owner gives "a"
  // for both.
  if (EncryptOnlyAttachments) {
    if (ownerPassword.empty()) ownerPassword = userPassword;
    userPassword = ownerPassword;
  }
  if (ownerPassword.empty()) ownerPassword = userPassword;
  const int32_t p = permissionsFromText(perms, revision);
  Keylength = klength;

  // Revisions 2-4 cut each password to 32 bytes and pad it. O is computed first because the file
  // key and U both hash it, and a missing document ID is created because the file key hashes that
  // too.
  if (klength != 256) {
    RawByteString userPad = padPassword(userPassword.substr(0, 32));
    RawByteString ownerPad = padPassword(ownerPassword.substr(0, 32));
    // The caller's cipher, AESCipher included, is restored once the RC4-based derivation is done.
    const TCipher saved = Cipher;
    Cipher = RC4Cipher;  // the file key of revisions 2-4 is never skipped here
    ownerKey = computeOwnerKey(userPad, ownerPad, klength, revision);
    if (documentID.empty()) documentID = createDocumentId();
    setupByUserPad(documentID, userPad, ownerKey, p, klength, revision);
    Cipher = saved;
    wipe(userPad);
    wipe(ownerPad);
  } else {
    // For 256 bits a random 32-byte file key is wrapped twice: UE under a key from the user
    // password and OE under one from the owner password. Passwords are cut to 127 bytes.
    RawByteString fileKey = randomBytes(32);
    const RawByteString upw = userPassword.substr(0, 127);
    const RawByteString opw = ownerPassword.substr(0, 127);
    const RawByteString uvs = randomSalt(), uks = randomSalt();
    RawByteString h = hashFor(revision, upw, uvs, RawByteString());
    // U is the hash followed by the validation salt and the key salt, each of 8 bytes.
    userKey = h + uvs + uks;
    wipe(h);
    RawByteString kek = hashFor(revision, upw, uks, RawByteString());
    userEncryptionKey = aes256Encrypt(kek, zeroIv(), fileKey);
    wipe(kek);
    const RawByteString ovs = randomSalt(), oks = randomSalt();
    // The owner hashes take the finished U as udata, so U must be built before O. O has the same
    // hash-plus-two-salts layout.
    h = hashFor(revision, opw, ovs, userKey);
    ownerKey = h + ovs + oks;
    wipe(h);
    kek = hashFor(revision, opw, oks, userKey);
    ownerEncryptionKey = aes256Encrypt(kek, zeroIv(), fileKey);
    wipe(kek);
    fileEncryptionKey.assign(fileKey.begin(), fileKey.end());
    wipe(fileKey);
    // An ID is created when missing, although nothing derived in this branch reads it.
    if (documentID.empty()) documentID = createDocumentId();
    // This branch sets permissions itself; the other branch sets it through computeFileKey.
    permissions = p;
  }
  wipe(userPassword);
  wipe(ownerPassword);
}

// Filter, O, U and P are written in every case. V, R and the crypt filters follow the file key
// size and Cipher.
TPDFDictionary* TPDFEncryption::getEncryptionDictionary() {
  TPDFDictionary* d = TPDFDictionary::createDictionary();
  d->addNameItem("Filter", "Standard");
  d->addItem("O", TPDFString::createString(ownerKey));
  d->addItem("U", TPDFString::createString(userKey));
  d->addNumberItem("P", permissions);
  // An empty key, or one of 5 bytes as 40-bit RC4 gives, yields V 1 and R 2 whatever Cipher is.
  if (fileEncryptionKey.size() < 6) {
    d->addNumberItem("V", 1);
    d->addNumberItem("R", 2);
    return d;
  }
  // For attachments-only files, strings and streams stay Identity, EFF names StdCF, and the filter
  // applies on embedded-file access.
  const char* authEvent = EncryptOnlyAttachments ? "EFOpen" : "DocOpen";
  auto streamFilters = [&]() {
    if (EncryptOnlyAttachments) {
      d->addNameItem("StmF", "Identity");
      d->addNameItem("StrF", "Identity");
      d->addNameItem("EFF", "StdCF");
    } else {
      d->addNameItem("StrF", "StdCF");
      d->addNameItem("StmF", "StdCF");
    }
  };
  switch (Cipher) {
    case RC4Cipher:
      // With metadata encrypted, 128-bit RC4 fits V 2 / R 3 with no crypt filters. Keeping
      // metadata in clear needs R 4 with a V2 crypt filter. The RC4 case never calls
      // streamFilters.
      if (EncryptMetadata) {
        d->addNumberItem("V", 2);
        d->addNumberItem("R", 3);
        d->addNumberItem("Length", 128);
      } else {
        d->addItem("CF", cryptFilters(16, "DocOpen", "V2"));
        d->addItem("EncryptMetadata", TPDFBoolean::createBoolean(false));
        d->addNumberItem("Length", 128);
        d->addNumberItem("R", 4);
        d->addNameItem("StmF", "StdCF");
        d->addNameItem("StrF", "StdCF");
        d->addNumberItem("V", 4);
      }
      break;
    case AESCipher:
      d->addNumberItem("V", 4);
      d->addNumberItem("R", 4);
      streamFilters();
      d->addItem("CF", cryptFilters(16, authEvent, "AESV2"));
      d->addNumberItem("Length", 128);
      d->addItem("EncryptMetadata", TPDFBoolean::createBoolean(EncryptMetadata));
      break;
    case AES256Cipher:
    case AES256v2Cipher:
      // Perms encrypts P under the file key, so setupEncryptionParams must already have set a
      // 32-byte key. R follows Cipher, not the revision passed there.
      d->addItem("OE", TPDFString::createString(ownerEncryptionKey));
      d->addItem("UE", TPDFString::createString(userEncryptionKey));
      d->addItem("Perms", TPDFString::createString(
                              buildPermsEntry(permissions, fileEncryptionKey, EncryptMetadata)));
      d->addNumberItem("V", 5);
      d->addNumberItem("R", Cipher == AES256v2Cipher ? 6 : 5);
      streamFilters();
      d->addItem("CF", cryptFilters(32, authEvent, "AESV3"));
      d->addNumberItem("Length", 256);
      d->addItem("EncryptMetadata", TPDFBoolean::createBoolean(EncryptMetadata));
      break;
    // These ciphers leave a dictionary without V or R.
    case NoneCipher:
    default:
      break;
  }
  return d;
}
