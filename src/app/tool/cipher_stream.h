#pragma once
// The data-file cipher run over a file piece by piece, for the tool's encrypt and decrypt: the
// same bytes as AESUtils::AESEncrypt / AESDecrypt give for the whole text, with memory that stays
// the same whatever the file's size. The input is read in blocks, Base64 is coded block by block
// and AES-256-CBC runs through OpenSSL's EVP interface.
//
//   AtomicOutput out(path);
//   EncryptStream(in, out, key, AESUtils::AesKeyStr());   // or DecryptStream
//   out.Commit();
//
// Bad input (text that is not UTF-8 on the way in; Base64 that is damaged, a ciphertext that is
// not whole blocks or does not decrypt on the way out) throws VintrelTools::CipherError before
// Commit, so a file target keeps its old content.
#include <istream>
#include <string>

#include "app/tool/tool_io.h"

namespace tavorix::tool {

void EncryptStream(std::istream& in, AtomicOutput& out, const std::string& keyText,
                   const std::string& ivText);
void DecryptStream(std::istream& in, AtomicOutput& out, const std::string& keyText,
                   const std::string& ivText);

}  // namespace tavorix::tool
