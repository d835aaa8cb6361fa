// The reading side: what an Encrypt dictionary says, and which password
// opens the file.
#include <algorithm>
#include <climits>

#include <openssl/crypto.h>

#include "crypt_provider.h"
#include "pdf_crypt.h"
#include "pdf_exception.h"
#include "pdf_types.h"

using namespace crypt_detail;

namespace {

// Direct entries only: a value of another kind (a reference included)
// counts as absent.
TPDFObject* entry(const TPDFDictionary* dict, const char* key, int32_t type) {
  // Looks a key up among the dictionary's parallel key and value arrays, using only as many pairs
  // as the shorter array holds.
  if (!dict) return nullptr;
  const size_t n = std::min(dict->FArrayKey.size(), dict->FArrayValue.size());
  for (size_t i = 0; i < n; ++i) {
    // The first pair with this key decides. A later duplicate key is never reached, even when the
    // first value has the wrong type and yields nullptr.
    if (dict->FArrayKey[i] != key) continue;
    TPDFObject* v = dict->FArrayValue[i];
    return v && v->getType() == type ? v : nullptr;
  }
  return nullptr;
}

bool stringEntry(const TPDFDictionary* d, const char* key, RawByteString& out) {
  auto* s = static_cast<TPDFString*>(entry(d, key, PDF_STRING));
  if (!s) return false;
  out = s->FValue;
  return true;
}

bool numberEntry(const TPDFDictionary* d, const char* key, int64_t& out) {
  auto* n = static_cast<TPDFNumber*>(entry(d, key, PDF_NUMBER));
  if (!n) return false;
  if (n->FReal) {
    const double v = n->FRealValue;
    // Reals beyond ±9e18 are clamped to the int64 limits before the cast, because converting a
    // double outside that range is undefined. Reals within range truncate toward zero, so a Length
    // of 40.9 reads as 40.
    out = v >= 9.0e18 ? INT64_MAX : v <= -9.0e18 ? INT64_MIN : static_cast<int64_t>(v);
  } else {
    out = n->FValue;
  }
  return true;
}

const RawByteString* nameEntry(const TPDFDictionary* d, const char* key) {
  auto* n = static_cast<TPDFName*>(entry(d, key, PDF_NAME));
  return n ? &n->FValue : nullptr;
}

int32_t saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// A crypt filter dictionary's method mapped to a cipher for `revision`;
// false for a method this reader does not know. CFM None (or none given) is
// the clear data's "cipher".
bool methodCipher(const TPDFDictionary* filter, int32_t revision, TCipher& cipher, RawByteString& type) {
  const RawByteString* cfm = nameEntry(filter, "CFM");
  // The cipher is reset first, but `type` is written only for the AES methods. After None or V2,
  // the caller's earlier value (such as "rc4") remains.
  cipher = NoneCipher;
  if (!cfm || *cfm == "None") return true;
  if (*cfm == "V2") {
    cipher = RC4Cipher;
    return true;
  }
  if (*cfm == "AESV2") {
    // Under revision 6, AESV2 is read as AES-256, and under revisions 4 and 5 as AES-128.
    if (revision == 6) {
      type = "aes256";
      cipher = AES256Cipher;
      return true;
    }
    type = "aes";
    cipher = AESCipher;
    return true;
  }
  // AESV3 is accepted only for revisions 5 and 6. Under revision 4 it is an unknown method.
  if (*cfm == "AESV3" && revision >= 5) {
    type = "aes256";
    cipher = AES256Cipher;
    return true;
  }
  return false;
}

// The crypt filter named by StrF or StmF, mapped to a cipher for `revision`.
TCipher filterCipher(const TPDFDictionary* encDic, const char* which, int32_t revision,
                     RawByteString& type) {
  const RawByteString* name = nameEntry(encDic, which);
  auto* cf = static_cast<TPDFDictionary*>(entry(encDic, "CF", PDF_DICTIONARY));
  // A missing name, a missing CF, a missing filter or an unknown method all give NoneCipher. The
  // caller tells these apart from Identity by looking at the name again.
  if (!name || !cf) return NoneCipher;
  auto* filter = static_cast<TPDFDictionary*>(entry(cf, name->c_str(), PDF_DICTIONARY));
  TCipher cipher = NoneCipher;
  if (!filter || !methodCipher(filter, revision, cipher, type)) return NoneCipher;
  return cipher;
}

TByteArray toArray(const RawByteString& s) { return TByteArray(s.begin(), s.end()); }

// h(password, salt, udata) of revisions 5 and 6.
RawByteString hashAES256(int32_t revision, const RawByteString& pw, const RawByteString& salt,
                         const RawByteString& udata) {
  // Only the first 127 password bytes are used. Revision 6 passes the parts separately to hashR6,
  // while revision 5 hashes their concatenation.
  const RawByteString p = pw.substr(0, 127);
  return revision == 6 ? hashR6(p, salt, udata) : hashR5(p + salt + udata);
}

bool matches(const RawByteString& computed, const RawByteString& stored, size_t m) {
  // Compares only the first m bytes, in constant time. Either string being shorter than m is a
  // mismatch, never a partial compare.
  return computed.size() >= m && stored.size() >= m &&
         constantTimeEqual(computed.data(), stored.data(), m);
}

// Revision 5/6 checks. Returns 1 user, 2 owner, 0 none; on a match and when
// `derive` is set, `key` receives the unwrapped file key.
int checkAES256(const TEncryptDictFacts& f, const RawByteString& pw, bool derive,
                RawByteString& key) {
  // Each 48-byte entry holds the 32-byte hash, then an 8-byte validation salt at 32, then an
  // 8-byte key salt at 40. The owner hashes take all 48 bytes of U as extra data.
  const RawByteString u = f.U.substr(0, 48), o = f.O.substr(0, 48);
  if (u.size() < 48) return 0;  // no salts: nothing can match
  RawByteString h = hashAES256(f.revision, pw, u.substr(32, 8), RawByteString());
  const bool user = matches(h, u, 32);
  wipe(h);
  if (user) {
    if (derive) {
      RawByteString kek = hashAES256(f.revision, pw, u.substr(40, 8), RawByteString());
      // The file key is unwrapped from UE (OE for the owner) with a key derived from the key salt
      // and an all-zero IV.
      key = aes256Decrypt(kek, zeroIv(), f.UE);
      wipe(kek);
    }
    return 1;
  }
  if (o.size() < 48) return 0;
  h = hashAES256(f.revision, pw, o.substr(32, 8), u);
  const bool owner = matches(h, o, 32);
  wipe(h);
  if (owner) {
    if (derive) {
      RawByteString kek = hashAES256(f.revision, pw, o.substr(40, 8), u);
      key = aes256Decrypt(kek, zeroIv(), f.OE);
      wipe(kek);
    }
    return 2;
  }
  return 0;
}

// The key lengths to try for revisions 2 to 4. Files without Length use a
// 128-bit or a 40-bit key; the U check tells which.
std::vector<int32_t> keyLengthsToTry(const TEncryptDictFacts& f) {
  // Revision 2 is always 40 bits. A known Length is tried alone; otherwise 128 is tried before 40.
  if (f.revision == 2) return {40};
  if (f.keyLength > 0) return {f.keyLength};
  return {128, 40};
}

std::vector<RawByteString> passwordForms(const RawByteString& pw, const RawByteString& alt) {
  std::vector<RawByteString> forms{pw};
  // The alternative form is tried second, and only when it is non-empty and differs from the
  // first.
  if (!alt.empty() && alt != pw) forms.push_back(alt);
  return forms;
}

}  // namespace

bool namedCryptFilterCipher(const TPDFDictionary* encDic, const RawByteString& name, int32_t revision,
                            TCipher& cipher) {
  cipher = NoneCipher;
  // Identity means the data is left in the clear and needs no CF entry. Any other name must
  // resolve to a filter with a known method.
  if (name == "Identity") return true;
  auto* cf = static_cast<TPDFDictionary*>(entry(encDic, "CF", PDF_DICTIONARY));
  auto* filter = cf ? static_cast<TPDFDictionary*>(entry(cf, name.c_str(), PDF_DICTIONARY)) : nullptr;
  RawByteString type;
  return filter && methodCipher(filter, revision, cipher, type);
}

TEncryptDictStatus readEncryptDictFacts(const TPDFDictionary* encDic, TEncryptDictFacts& f) {
  // Every field is reset first, so nothing from an earlier dictionary survives. The strings are
  // read even when a later check rejects the dictionary.
  f = TEncryptDictFacts();
  if (!encDic) return TEncryptDictStatus::UnknownRevision;
  if (encDic->objectNumber() > 0) f.objectNumber = encDic->objectNumber();
  stringEntry(encDic, "U", f.U);
  stringEntry(encDic, "O", f.O);
  stringEntry(encDic, "UE", f.UE);
  stringEntry(encDic, "OE", f.OE);
  stringEntry(encDic, "Perms", f.Perms);
  int64_t v = 0;
  // A missing or non-numeric R becomes 0 and is reported as UnknownRevision.
  f.revision = numberEntry(encDic, "R", v) ? saturate32(v) : 0;
  if (auto* b = static_cast<TPDFBoolean*>(entry(encDic, "EncryptMetadata", PDF_BOOLEAN)))
    f.encryptMetadata = b->FValue;
  if (f.revision < 2 || f.revision > 6) return TEncryptDictStatus::UnknownRevision;
  // P is a 32-bit field; some producers write it unsigned.
  f.permissions = numberEntry(encDic, "P", v)
                      ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)))
                      : 0;
  // Revision 2 reports "40" and revision 3 reports "rc4". From revision 4 on, the default is
  // "rc4", and an AES filter overwrites it; when both filters set it, StmF's value, written last,
  // wins.
  f.encryptionType = "40";
  if (f.revision == 2 || f.revision == 3) {
    f.strCipher = f.stmCipher = RC4Cipher;
    if (f.revision == 3) f.encryptionType = "rc4";
  } else {
    f.encryptionType = "rc4";
    f.strCipher = filterCipher(encDic, "StrF", f.revision, f.encryptionType);
    f.stmCipher = filterCipher(encDic, "StmF", f.revision, f.encryptionType);
    const RawByteString* strF = nameEntry(encDic, "StrF");
    const RawByteString* stmF = nameEntry(encDic, "StmF");
    const RawByteString* eff = nameEntry(encDic, "EFF");
    // Identity for strings and streams with EFF StdCF marks a file that encrypts only its
    // attachments. The attachment cipher then follows the revision, not StdCF's CFM.
    if (strF && *strF == "Identity" && stmF && *stmF == "Identity" && eff && *eff == "StdCF") {
      f.encryptOnlyAttachments = true;
      if (f.revision == 4) {
        f.stmCipher = AESCipher;
        f.encryptionType = "aes";
      } else {
        f.stmCipher = AES256Cipher;
        f.encryptionType = "aes256";
      }
    }
    // Only the resulting cipher is checked. Any named filter other than Identity that comes out as
    // NoneCipher is reported, whether it is absent, unknown or CFM None.
    const bool stmUnknown = stmF && *stmF != "Identity" && f.stmCipher == NoneCipher;
    const bool strUnknown = strF && *strF != "Identity" && f.strCipher == NoneCipher;
    if (stmUnknown || strUnknown) return TEncryptDictStatus::UnknownCryptFilter;
  }
  const bool hasLength = numberEntry(encDic, "Length", v);
  if (f.revision == 2) {
    f.keyLength = 40;
  } else if (f.revision <= 4) {
    if (hasLength) {
      // Accepted lengths are 40 to 128 in steps of 8, so 56 passes and 60 is illegal. Without
      // Length, keyLength stays 0 and both 128 and 40 are tried later.
      if (v < 40 || v > 128 || v % 8 != 0) return TEncryptDictStatus::IllegalLength;
      f.keyLength = static_cast<int32_t>(v);
    }
  } else {
    // Revisions 5 and 6 accept only an absent Length or exactly 256.
    if (hasLength && v != 256) return TEncryptDictStatus::IllegalLength;
    f.keyLength = 256;
  }
  return TEncryptDictStatus::Ok;
}

bool TPDFEncryption::tryRevision2to4(const TEncryptDictFacts& f, const RawByteString& docID,
                                     const RawByteString& pad, bool asOwner, int32_t klength) {
  // Revision 2 compares all 32 bytes of U and revisions 3 and 4 only the first 16. O must hold 32
  // bytes either way.
  const size_t m = f.revision == 2 ? 32 : 16;
  if (f.O.size() < 32 || f.U.size() < m) return false;
  if (asOwner)
    setupByOwnerPad(docID, pad, f.U, f.O, f.permissions, klength, f.revision);
  else
    setupByUserPad(docID, pad, f.O, f.permissions, klength, f.revision);
  // Keylength is set whether or not the check passes, so after a failed try the last length tried
  // remains.
  Keylength = klength;
  return matches(userKey, f.U, m);
}

TPasswordMatch TPDFEncryption::openWithPassword(const TEncryptDictFacts& f,
                                                const RawByteString& docID,
                                                const RawByteString& password,
                                                const RawByteString& altPassword) {
  // The facts are copied into the members before any check, so they stay set even when None is
  // returned.
  EncryptMetadata = f.encryptMetadata;
  EncryptOnlyAttachments = f.encryptOnlyAttachments;
  encryptDictObjNum = f.objectNumber;
  documentID = docID;
  permissions = f.permissions;
  userKey = f.U;
  ownerKey = f.O;
  userEncryptionKey = f.UE;
  ownerEncryptionKey = f.OE;

  if (f.revision == 5 || f.revision == 6) {
    Keylength = 256;
    RawByteString k;
    int r = checkAES256(f, password, true, k);
    // A non-zero r maps 1 to User and 2 to Owner. The r == 0 case is handled below.
    TPasswordMatch match = r == 1 ? TPasswordMatch::User : TPasswordMatch::Owner;
    // As in the older revisions, a password that opens nothing leaves the
    // empty user password to try. Only its user check counts: a match with
    // the owner entries would hand owner access to anyone.
    if (r == 0 && !password.empty() && checkAES256(f, RawByteString(), true, k) == 1) {
      r = 1;
      match = TPasswordMatch::EmptyUser;
    }
    if (r == 0) {
      wipe(k);
      return TPasswordMatch::None;
    }
    fileEncryptionKey = toArray(k);
    wipe(k);
    return match;
  }
  if (f.revision < 2 || f.revision > 4) return TPasswordMatch::None;

  // Key setup for revisions 2 to 4 runs with RC4. Restore's destructor puts the caller's cipher
  // back on every return and on an exception.
  const TCipher saved = Cipher;
  Cipher = RC4Cipher;
  struct Restore {
    TPDFEncryption* self;
    TCipher c;
    ~Restore() { self->Cipher = c; }
  } restore{this, saved};

  const std::vector<int32_t> lengths = keyLengthsToTry(f);
  // This path returns Attachments whatever the password. When no length passes the U check, the
  // key is set up with the first length (128 when Length is absent).
  if (f.encryptOnlyAttachments) {
    // The key comes from the password taken as the user password; the U
    // check only chooses the key length when Length is missing.
    RawByteString pad = padPassword(password);
    bool found = false;
    for (int32_t len : lengths)
      if (tryRevision2to4(f, docID, pad, false, len)) {
        found = true;
        break;
      }
    if (!found) {
      setupByUserPad(docID, pad, f.O, f.permissions, lengths.front(), f.revision);
      Keylength = lengths.front();
    }
    wipe(pad);
    return TPasswordMatch::Attachments;
  }
  // For each password form and each length, the owner check runs before the user check, so a
  // password that passes both counts as Owner.
  for (const RawByteString& pw : passwordForms(password, altPassword)) {
    RawByteString pad = padPassword(pw);
    for (int32_t len : lengths) {
      if (tryRevision2to4(f, docID, pad, true, len)) {
        wipe(pad);
        return TPasswordMatch::Owner;
      }
      if (tryRevision2to4(f, docID, pad, false, len)) {
        wipe(pad);
        return TPasswordMatch::User;
      }
    }
    wipe(pad);
  }
  // Last comes the empty user password: the bare padding string, tried over the same lengths.
  for (int32_t len : lengths)
    if (tryRevision2to4(f, docID, paddingString(), false, len)) return TPasswordMatch::EmptyUser;
  return TPasswordMatch::None;
}

bool TPDFEncryption::checkPassword(const TEncryptDictFacts& f, const RawByteString& docID,
                                   const RawByteString& password,
                                   const RawByteString& altPassword) {
  // For revisions 5 and 6 nothing is saved, because a failed check writes no member.
  if (f.revision == 5 || f.revision == 6) {
    RawByteString k;
    const int r = checkAES256(f, password, true, k);
    // The key is the same whichever password matched; taking it keeps a
    // reader that failed to open with another password usable.
    if (r != 0) fileEncryptionKey = toArray(k);
    wipe(k);
    return r != 0;
  }
  if (f.revision < 2 || f.revision > 4) return false;

  // A failed check must not spoil a key derived earlier.
  const TByteArray savedKey = fileEncryptionKey;
  const RawByteString savedU = userKey, savedO = ownerKey, savedID = documentID;
  const int32_t savedP = permissions, savedLen = Keylength;
  const TCipher saved = Cipher;
  Cipher = RC4Cipher;
  bool ok = false;
  const std::vector<int32_t> lengths = keyLengthsToTry(f);
  for (const RawByteString& pw : passwordForms(password, altPassword)) {
    RawByteString pad = padPassword(pw);
    for (int32_t len : lengths) {
      // The owner check runs before the user check, and the first length that passes ends the
      // search.
      if (tryRevision2to4(f, docID, pad, true, len) || tryRevision2to4(f, docID, pad, false, len)) {
        ok = true;
        break;
      }
    }
    wipe(pad);
    if (ok) break;
  }
  // The cipher is put back on both outcomes, before any state is restored.
  Cipher = saved;
  if (!ok) {
    fileEncryptionKey = savedKey;
    userKey = savedU;
    ownerKey = savedO;
    documentID = savedID;
    permissions = savedP;
    Keylength = savedLen;
  }
  return ok;
}
