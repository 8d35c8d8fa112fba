#include "app/tool/cipher_stream.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "data/aes_utils.h"
#include "data/utf8_text.h"

namespace tavorix::tool {
namespace {

using VintrelTools::AESUtils;
using VintrelTools::CipherError;

// Large enough that the per-call costs vanish, small enough to stay in the cache. A multiple of
// 3 and of 16, so Base64 and AES blocks never straddle two pieces on the encrypting side.
constexpr size_t kPiece = 48 * 1024;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

class Cipher {
public:
    Cipher(bool encrypt, const std::string& keyText, const std::string& ivText)
        : ctx_(EVP_CIPHER_CTX_new()) {
        if (!ctx_) throw CipherError("cannot create a cipher context");
        const auto key = AESUtils::DeriveKey(keyText);
        const auto iv = AESUtils::DeriveIv(ivText);
        if (EVP_CipherInit_ex(ctx_.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                              encrypt ? 1 : 0) != 1)
            throw CipherError("cannot initialise AES-256-CBC");
    }
    // Appends the processed bytes to out.
    void Update(const uint8_t* in, size_t size, std::string& out) {
        const size_t at = out.size();
        out.resize(at + size + 16);
        int got = 0;
        if (EVP_CipherUpdate(ctx_.get(), reinterpret_cast<unsigned char*>(out.data() + at), &got,
                             in, static_cast<int>(size)) != 1)
            throw CipherError("AES-256-CBC failed");
        out.resize(at + static_cast<size_t>(got));
    }
    void Final(bool decrypting, std::string& out) {
        const size_t at = out.size();
        out.resize(at + 16);
        int got = 0;
        if (EVP_CipherFinal_ex(ctx_.get(), reinterpret_cast<unsigned char*>(out.data() + at),
                               &got) != 1) {
            throw CipherError(decrypting
                                  ? "decryption failed: wrong key or IV, or damaged data (bad "
                                    "padding)"
                                  : "AES-256-CBC failed");
        }
        out.resize(at + static_cast<size_t>(got));
    }

private:
    CtxPtr ctx_;
};

// Bytes at the end of text that may be the start of a UTF-8 sequence completed by the next
// piece: from the last byte that is not a continuation byte, when it lies within the last four.
// Splitting anywhere else gives the same validation and the same replacement characters as
// looking at the whole text, since a sequence never starts on a continuation byte.
size_t PendingUtf8Tail(std::string_view text) {
    for (size_t k = 1; k <= 4 && k <= text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[text.size() - k]);
        if ((c & 0xC0) != 0x80) return c < 0x80 ? 0 : k;
    }
    return 0;
}

bool ReadPiece(std::istream& in, std::string& buf) {
    buf.resize(kPiece);
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    buf.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) throw CipherError("read error");
    return !buf.empty();
}

// Base64 decoding of a stream: white space anywhere is skipped, up to two "=" may close the
// text (then only white space may follow), anything else is an error, as the whole-text decoder
// has it.
class Base64Decoder {
public:
    // Appends the bytes of the complete quads in text; keeps a partial quad for the next call.
    void Feed(std::string_view text, std::vector<uint8_t>& out) {
        size_t i = 0;
        while (i < text.size()) {
            // Fast path: whole quads of alphabet characters, the body of every real file,
            // decoded by OpenSSL in one call.
            if (have_ == 0 && padding_ == 0) {
                const size_t run = AlphabetRun(text, i);
                const size_t quads = (run - i) / 4 * 4;
                if (quads > 0) {
                    const size_t at = out.size();
                    out.resize(at + quads / 4 * 3);
                    EVP_DecodeBlock(out.data() + at,
                                    reinterpret_cast<const unsigned char*>(text.data() + i),
                                    static_cast<int>(quads));
                    i += quads;
                    offset_ += quads;
                    continue;
                }
            }
            Careful(static_cast<unsigned char>(text[i++]), out);
        }
    }
    void Finish(std::vector<uint8_t>& out) {
        if (padding_ == 0 && have_ == 0) return;
        if (have_ + padding_ != 4)
            throw CipherError("not valid Base64: the length is not a multiple of four");
        out.push_back(static_cast<uint8_t>(quad_[0] << 2 | quad_[1] >> 4));
        if (have_ == 3) out.push_back(static_cast<uint8_t>(quad_[1] << 4 | quad_[2] >> 2));
        have_ = 0;
    }

private:
    static constexpr int8_t kBad = -1, kSpace = -2;

    // One character at a time: white space, padding, a quad cut by a line break or a piece edge.
    void Careful(unsigned char c, std::vector<uint8_t>& out) {
        ++offset_;
        const int8_t v = Table()[c];
        if (v >= 0) {
            if (padding_ > 0) throw CipherError("not valid Base64: text after the '=' padding");
            quad_[have_++] = static_cast<uint8_t>(v);
            if (have_ == 4) {
                out.push_back(static_cast<uint8_t>(quad_[0] << 2 | quad_[1] >> 4));
                out.push_back(static_cast<uint8_t>(quad_[1] << 4 | quad_[2] >> 2));
                out.push_back(static_cast<uint8_t>(quad_[2] << 6 | quad_[3]));
                have_ = 0;
            }
        } else if (v == kSpace) {
            return;
        } else if (c == '=') {
            if (++padding_ > 2 || have_ + padding_ > 4 || have_ < 2)
                throw CipherError("not valid Base64: misplaced '=' padding");
        } else {
            throw CipherError("not valid Base64: a byte outside the alphabet at offset " +
                              std::to_string(offset_ - 1));
        }
    }
    // The end of the run of alphabet characters that starts at i. Whole blocks are checked
    // without a branch per byte, which the compiler turns into vector code: the scan then costs
    // a fraction of the decoding.
    static size_t AlphabetRun(std::string_view text, size_t i) {
        constexpr size_t kBlock = 64;
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        while (i + kBlock <= text.size()) {
            unsigned char bad = 0;
            for (size_t k = 0; k < kBlock; ++k) {
                const unsigned char c = p[i + k];
                // (c | 0x20) folds upper case onto lower case and nothing else onto a letter.
                const bool letter = static_cast<unsigned char>((c | 0x20) - 'a') < 26;
                const bool digit = static_cast<unsigned char>(c - '0') < 10;
                bad |= !(letter || digit || c == '+' || c == '/');
            }
            if (bad) break;
            i += kBlock;
        }
        const std::array<int8_t, 256>& table = Table();
        while (i < text.size() && table[p[i]] >= 0) ++i;
        return i;
    }
    static const std::array<int8_t, 256>& Table() {
        static const auto t = [] {
            std::array<int8_t, 256> a{};
            a.fill(kBad);
            const char* alphabet =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (int i = 0; i < 64; ++i) a[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
            for (char w : {' ', '\t', '\n', '\r', '\f', '\v'})
                a[static_cast<unsigned char>(w)] = kSpace;
            return a;
        }();
        return t;
    }
    std::array<uint8_t, 4> quad_{};
    int have_ = 0;
    int padding_ = 0;
    size_t offset_ = 0;  // of the byte after the one looked at, for messages
};

}  // namespace

void EncryptStream(std::istream& in, AtomicOutput& out, const std::string& keyText,
                   const std::string& ivText) {
    Cipher cipher(true, keyText, ivText);
    std::string piece, text, cipherBytes, base64;
    size_t coded = 0;  // cipher bytes already turned into Base64
    auto emit = [&](bool last) {
        // Base64 codes three bytes at a time; the rest waits for the next piece.
        const size_t whole =
            last ? cipherBytes.size() - coded : (cipherBytes.size() - coded) / 3 * 3;
        if (whole == 0) return;
        base64.resize((whole + 2) / 3 * 4 + 1);
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                            reinterpret_cast<const unsigned char*>(cipherBytes.data()) + coded,
                            static_cast<int>(whole));
        out.Write(base64.data(), static_cast<size_t>(n));
        coded += whole;
        cipherBytes.erase(0, coded);
        coded = 0;
    };
    while (ReadPiece(in, piece)) {
        text += piece;
        const size_t hold = PendingUtf8Tail(text);
        const std::string_view ready(text.data(), text.size() - hold);
        if (!VintrelTools::Utils::IsValidUtf8(ready))
            throw CipherError("the input is not UTF-8 text");
        cipher.Update(reinterpret_cast<const uint8_t*>(ready.data()), ready.size(), cipherBytes);
        text.erase(0, ready.size());
        emit(false);
    }
    if (!VintrelTools::Utils::IsValidUtf8(text)) throw CipherError("the input is not UTF-8 text");
    cipher.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size(), cipherBytes);
    cipher.Final(false, cipherBytes);
    emit(true);
}

void DecryptStream(std::istream& in, AtomicOutput& out, const std::string& keyText,
                   const std::string& ivText) {
    Cipher cipher(false, keyText, ivText);
    Base64Decoder base64;
    std::string piece, plain;
    std::vector<uint8_t> bytes;
    size_t total = 0;
    bool first = true;
    auto flushPlain = [&](bool last) {
        const size_t hold = last ? 0 : PendingUtf8Tail(plain);
        const std::string_view ready(plain.data(), plain.size() - hold);
        // Invalid sequences become U+FFFD, as the game's reader has them.
        if (VintrelTools::Utils::IsValidUtf8(ready)) {
            out.Write(ready.data(), ready.size());
        } else {
            out.Write(VintrelTools::Utils::DecodeUtf8Lossy(ready));
        }
        plain.erase(0, ready.size());
    };
    while (ReadPiece(in, piece)) {
        std::string_view text(piece);
        // A file saved by an editor that writes a byte-order mark is still the same one line.
        if (first) text = VintrelTools::Utils::WithoutUtf8Bom(text);
        first = false;
        bytes.clear();
        base64.Feed(text, bytes);
        total += bytes.size();
        cipher.Update(bytes.data(), bytes.size(), plain);
        flushPlain(false);
    }
    bytes.clear();
    base64.Finish(bytes);
    total += bytes.size();
    if (total == 0) throw CipherError("no ciphertext: the encrypted text is empty");
    if (total % 16 != 0) {
        throw CipherError("ciphertext of " + std::to_string(total) +
                          " bytes is not a whole number of 16-byte blocks");
    }
    cipher.Update(bytes.data(), bytes.size(), plain);
    cipher.Final(true, plain);
    flushPlain(true);
}

}  // namespace tavorix::tool
