// Output encryption set-up: revision and key length from the chosen cipher,
// the version the cipher needs, the handler's keys and the Encrypt dictionary;
// the version the written file needs.
#include "pdf_writer.h"

namespace {

// Version 2.x is never lowered; a 1.x version below what the cipher needs is
// raised. The minor digit is compared as a character, as it is written.
bool needsRaise(const RawByteString& base, int32_t level, char minor, int32_t minLevel) {
  if (base.size() < 3 || base[0] != '1') return false;
  if (base[2] < minor) return true;
  return base[2] == minor && level < minLevel;
}

}  // namespace

void TPDFWriter::settleVersion(bool objectStreams) {
  // The cipher's set-up raises the version to what it needs.
  if (FEncryptOutput && !FEncryptionObj) setupEncryption();
  if (objectStreams && needsRaise(FBaseVersion, FExtensionLevel, '5', 0)) setPDFVersion("1.5");
}

void TPDFWriter::setupEncryption() {
  TCipher cipher = Cipher;
  if (FEncryptOnlyAttachments) {
    // Attachments-only needs crypt filters with an EFF entry: AES, and the
    // metadata stays readable.
    FEncryptMetadata = false;
    if (cipher == RC4Cipher) cipher = AESCipher;
  }
  if (!FEncryptOutput || FEncryptionObj) return;
  Cipher = cipher;

  int32_t klength = 0;
  int32_t revision = 0;
  switch (cipher) {
    case RC4Cipher:
      if (FEncryptionKeyLength == 128) {
        klength = 128;
        revision = 3;
        // Clear metadata needs crypt filters (V 4), which came with 1.5.
        if (!FEncryptMetadata) {
          if (needsRaise(FBaseVersion, FExtensionLevel, '5', 0)) setPDFVersion("1.5");
        } else if (needsRaise(FBaseVersion, FExtensionLevel, '4', 0)) {
          setPDFVersion("1.4");
        }
      } else {
        klength = 40;
        revision = 2;
        // Revision 2 has no crypt filters and no EncryptMetadata entry: a
        // metadata stream left in clear would be decrypted into garbage.
        FEncryptMetadata = true;
      }
      break;
    case AESCipher:
      klength = 128;
      revision = 4;
      if (needsRaise(FBaseVersion, FExtensionLevel, '6', 0)) setPDFVersion("1.6");
      break;
    case AES256Cipher:
      klength = 256;
      revision = 5;
      if (needsRaise(FBaseVersion, FExtensionLevel, '7', 3)) setPDFVersion("1.7_3");
      break;
    case AES256v2Cipher:
      klength = 256;
      revision = 6;
      if (needsRaise(FBaseVersion, FExtensionLevel, '7', 8)) setPDFVersion("1.7_8");
      break;
    default:
      break;
  }

  PDFEncryption->Cipher = cipher;
  PDFEncryption->EncryptMetadata = FEncryptMetadata;
  PDFEncryption->EncryptOnlyAttachments = FEncryptOnlyAttachments;
  if (revision == 0) {
    FEncryptionObj = PDFEncryption->getEncryptionDictionary();
    return;
  }
  if (cipher != RC4Cipher) FEncryptionKeyLength = klength;
  PDFEncryption->setupEncryptionParams(FUserPassword, FOwnerPassword, FPermissions, klength,
                                       revision);
  FEncryptionObj = PDFEncryption->getEncryptionDictionary();
}
