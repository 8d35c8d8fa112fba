/*
 * Encrypts text into one line of Base64 and back with AES-256-CBC through OpenSSL's EVP calls. Key
 * and IV texts become fixed-size buffers by padding with spaces and cutting to length. The
 * two-argument forms take their IV text from a process-wide state, filled from the settings on
 * first use or directly by SetIvSource. That state keeps the raw bytes apart from the decoded
 * text, because GetRandomKey replaces the bytes alone. Helpers whose names end in "Locked" expect
 * the caller to hold the state's mutex.
 */
#include "data/aes_utils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "data/utf8_text.h"
#include "engine/settings.h"

namespace VintrelTools {
namespace {

// Letters and digits without the easily confused "I" and "l": 60 characters.
const std::string kAlphabet = "ABCDEFGHJKLMNOPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789";
// sizeof counts the closing NUL, so 61 means 60 characters, which the 240 and the modulo 60 in
// GetRandomKey rely on. The assert looks at its own copy of the literal: change both together.
static_assert(sizeof("ABCDEFGHJKLMNOPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz0123456789") == 61);

// The mutex guards all the other fields. `loaded` speaks for `text`: after an early GetRandomKey,
// `bytes` can be filled, with any length, while `loaded` is still false.
struct IvState {
    std::mutex mutex;
    bool loaded = false;
    bool bytesReplaced = false;  // GetRandomKey ran: the bytes no longer match the text
    std::vector<uint8_t> bytes;  // aesKetByte
    std::string text;            // aesKeyStr
};

// A function-local static is built on the first call, and the language makes that construction
// thread-safe.
IvState& State() {
    static IvState state;
    return state;
}

// The length is checked before anything is changed, so a throw leaves the earlier source in place.
// The text can be longer than 16 bytes, since U+FFFD, which stands in for invalid input, takes
// three bytes in UTF-8.
void SetSourceLocked(IvState& s, const std::vector<uint8_t>& bytes) {
    if (bytes.size() != 16) {
        throw CipherError("the IV source must be 16 bytes, got " + std::to_string(bytes.size()));
    }
    s.bytes = bytes;
    s.text = Utils::DecodeUtf8Lossy(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    s.loaded = true;
    s.bytesReplaced = false;
}

void EnsureLoadedLocked(IvState& s) {
    if (s.loaded) return;
    const std::vector<uint8_t> bytes = engine::Settings::GetBytes(AESUtils::kIvSetting);
    if (bytes.size() != 16) {
        throw CipherError(std::string("setting \"") + AESUtils::kIvSetting +
                          "\" must hold 16 bytes, it holds " + std::to_string(bytes.size()));
    }
    // SetSourceLocked overwrites the bytes and the flag, so random bytes drawn before the first
    // load are set aside and put back. After GetRandomKey(32) and then AesKeyStr(), the text comes
    // from the setting while `bytes` still holds the 32 random ones.
    std::vector<uint8_t> replaced = std::move(s.bytes);
    const bool keep = s.bytesReplaced;
    SetSourceLocked(s, bytes);
    if (keep) {
        s.bytes = std::move(replaced);
        s.bytesReplaced = true;
    }
}

// Returns a copy taken under the lock, so the caller can go on using it while another thread
// changes the source.
std::string DefaultIvText() {
    IvState& s = State();
    std::lock_guard lock(s.mutex);
    EnsureLoadedLocked(s);
    return s.text;
}

// The text padded with spaces to `chars` UTF-16 units (never shortened), UTF-8 encoded, then
// the first N bytes. A padded text always has at least N bytes, since every unit takes one.
template <size_t N>
std::array<uint8_t, N> DeriveBuffer(const std::string& text, size_t chars) {
    // The padding counts UTF-16 units but the cut counts bytes. For N = 16, "abc" gets 13 spaces
    // and fills the buffer exactly; sixteen "é" need no padding, take 32 bytes, and only the first
    // eight of them end up in the buffer.
    std::string padded = Utils::DecodeUtf8Lossy(text);
    const size_t units = Utils::Utf16Length(padded);
    if (units < chars) padded.append(chars - units, ' ');
    std::array<uint8_t, N> out{};
    std::memcpy(out.data(), padded.data(), std::min(N, padded.size()));
    return out;
}

// Lets unique_ptr free the context on each way out of RunCipher, the throwing ones included.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OpenSSL takes int lengths; feed large inputs in pieces well below that.
constexpr size_t kPiece = size_t(1) << 28;

enum class Direction { Encrypt, Decrypt };

std::string RunCipher(Direction dir, const uint8_t* in, size_t size,
                      const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv) {
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw CipherError("cannot create a cipher context");
    const int enc = dir == Direction::Encrypt ? 1 : 0;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), enc) != 1) {
        throw CipherError("cannot initialise AES-256-CBC");
    }
    // PKCS#7 padding adds 1 to 16 bytes on encryption: 16 bytes in give 32 out, 15 give 16.
    // Decryption needs no more than its input, and the spare block also covers the room
    // EVP_CipherUpdate asks for.
    std::string out(size + 16, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    size_t written = 0;
    // Empty input skips this loop; when encrypting, the final call below still produces one block
    // of padding.
    for (size_t off = 0; off < size; off += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, size - off));
        int got = 0;
        if (EVP_CipherUpdate(ctx.get(), dst + written, &got, in + off, n) != 1) {
            throw CipherError("AES-256-CBC failed");
        }
        written += static_cast<size_t>(got);
    }
    int last = 0;
    // Handles the block held back by the updates. When decrypting it also checks and strips the
    // padding, which is why a wrong key or IV is reported here and not earlier.
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1) {
        if (dir == Direction::Decrypt) {
            throw CipherError("decryption failed: wrong key or IV, or damaged data (bad padding)");
        }
        throw CipherError("AES-256-CBC failed");
    }
    written += static_cast<size_t>(last);
    out.resize(written);
    return out;
}

bool IsBase64Space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '=' is left out on purpose: Base64Decode counts it separately as padding.
bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Bytes outside printable ASCII are shown in hex, so they cannot garble the error message: 0xE9
// splits into 14 and 9 and reads "byte 0xe9".
std::string Printable(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) return std::string("'") + c + "'";
    static const char* hex = "0123456789abcdef";
    return std::string("byte 0x") + hex[b >> 4] + hex[b & 15];
}

}  // namespace

std::string AESUtils::AESEncrypt(const std::string& Data, const std::string& Key) {
    return AESEncrypt(Data, Key, DefaultIvText());
}

std::string AESUtils::AESEncrypt(const std::string& Data, const std::string& Key,
                                 const std::string& Vector) {
    // Invalid UTF-8 is replaced before encryption, so decrypting returns the repaired text and not
    // the original bytes.
    const std::string plain = Utils::DecodeUtf8Lossy(Data);
    const std::string cipher =
        RunCipher(Direction::Encrypt, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                  DeriveKey(Key), DeriveIv(Vector));
    return Base64Encode(reinterpret_cast<const uint8_t*>(cipher.data()), cipher.size());
}

std::string AESUtils::AESDecrypt(const std::string& Data, const std::string& Key) {
    return AESDecrypt(Data, Key, DefaultIvText());
}

std::string AESUtils::AESDecrypt(const std::string& Data, const std::string& Key,
                                 const std::string& Vector) {
    // A file saved by an editor that writes a byte-order mark is still the same one line.
    const std::string_view body = Utils::WithoutUtf8Bom(Data);
    // Equal sizes mean no byte-order mark was removed, and the text can be decoded without copying
    // it first.
    const std::vector<uint8_t> cipher =
        body.size() == Data.size() ? Base64Decode(Data) : Base64Decode(std::string(body));
    // Even an empty plain text encrypts to one 16-byte block, so zero bytes cannot be a complete
    // ciphertext.
    if (cipher.empty()) throw CipherError("no ciphertext: the encrypted text is empty");
    if (cipher.size() % 16 != 0) {
        throw CipherError("ciphertext of " + std::to_string(cipher.size()) +
                          " bytes is not a whole number of 16-byte blocks");
    }
    return Utils::DecodeUtf8Lossy(RunCipher(Direction::Decrypt, cipher.data(), cipher.size(),
                                            DeriveKey(Key), DeriveIv(Vector)));
}

std::vector<uint8_t> AESUtils::GetRandomKey(int n) {
    if (n < 0) throw std::invalid_argument("GetRandomKey: negative length");
    // Rejection sampling keeps every character equally likely (240 is the largest multiple of
    // 60 below 256). The bytes come from the system's generator: a key must not be guessable.
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(n));
    uint8_t pool[64];
    while (out.size() < static_cast<size_t>(n)) {
        if (RAND_bytes(pool, sizeof pool) != 1) throw CipherError("no random bytes available");
        for (uint8_t b : pool) {
            // Bytes 240 to 255 are thrown away; of the rest, 60 maps to index 0 and 239 to index
            // 59. Once n characters are there, the remaining pool bytes are passed over.
            if (b >= 240 || out.size() == static_cast<size_t>(n)) continue;
            out.push_back(static_cast<uint8_t>(kAlphabet[b % 60]));
        }
    }
    // The lock is taken only after the drawing has succeeded, so a failure leaves the state alone.
    // `loaded` and `text` stay as they are; a later first load fills in the text and keeps these
    // bytes.
    IvState& s = State();
    std::lock_guard lock(s.mutex);
    s.bytes = out;
    s.bytesReplaced = true;
    return out;
}

const std::string& AESUtils::KeyAlphabet() {
    return kAlphabet;
}

std::vector<uint8_t> AESUtils::AesKetByte() {
    IvState& s = State();
    std::lock_guard lock(s.mutex);
    // Loads even when random bytes are already stored, so a malformed setting throws here as well.
    EnsureLoadedLocked(s);
    return s.bytes;
}

std::string AESUtils::AesKeyStr() {
    return DefaultIvText();
}

// Also discards bytes stored by GetRandomKey. From here on the setting is not read until
// ResetIvSource is called.
void AESUtils::SetIvSource(const std::vector<uint8_t>& bytes) {
    IvState& s = State();
    std::lock_guard lock(s.mutex);
    SetSourceLocked(s, bytes);
}

void AESUtils::ResetIvSource() {
    IvState& s = State();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.bytesReplaced = false;
    s.bytes.clear();
    s.text.clear();
}

std::string AESUtils::ConfiguredKey() {
    // With 32 characters of one byte each, DeriveKey neither pads nor cuts, and the key buffer
    // equals the setting byte for byte.
    const std::string key = engine::Settings::GetString(kKeySetting);
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x7F;
    });
    if (key.size() != 32 || !ascii) {
        // The key itself stays out of the message.
        throw CipherError(std::string("setting \"") + kKeySetting +
                          "\" must be exactly 32 printable ASCII characters (it has " +
                          std::to_string(key.size()) + " bytes" + (ascii ? "" : ", not all ASCII") +
                          ")");
    }
    return key;
}

std::array<uint8_t, 32> AESUtils::DeriveKey(const std::string& keyText) {
    return DeriveBuffer<32>(keyText, 32);
}

std::array<uint8_t, 16> AESUtils::DeriveIv(const std::string& ivText) {
    return DeriveBuffer<16>(ivText, 16);
}

std::string AESUtils::Base64Encode(const uint8_t* data, size_t size) {
    // Each started group of three bytes takes four characters: 4 bytes make 2 groups, so 8
    // characters. The extra one is for the NUL that EVP_EncodeBlock writes after its output.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    constexpr size_t piece = 3 * (size_t(1) << 20);  // whole groups of three bytes
    size_t written = 0;
    // Only the last piece can hold an incomplete group, so no "=" appears in the middle. The
    // returned count excludes the NUL, which the next piece overwrites and the final resize cuts
    // off.
    for (size_t off = 0; off < size; off += piece) {
        const int n = static_cast<int>(std::min(piece, size - off));
        written += static_cast<size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()) + written, data + off, n));
    }
    out.resize(written);
    return out;
}

std::vector<uint8_t> AESUtils::Base64Decode(const std::string& text) {
    // Files are one line: alphabet characters, up to two "=" and perhaps a line break. Such text
    // is handed to the decoder as it stands; anything else goes through the careful copy below.
    static const auto kAlphabet = [] {
        // Inside this function the name means a lookup table of accepted bytes and hides the
        // file's character list.
        std::array<bool, 256> t{};
        for (int c = 0; c < 256; ++c) t[size_t(c)] = IsBase64Char(char(c));
        return t;
    }();
    const size_t n = text.size();
    size_t body = 0;
    while (body < n && kAlphabet[static_cast<unsigned char>(text[body])]) ++body;
    size_t end = body, padding = 0;
    while (end < n && text[end] == '=') ++end, ++padding;
    size_t rest = end;
    while (rest < n && IsBase64Space(text[rest])) ++rest;

    std::string clean;
    const char* src = text.data();
    size_t len = end;
    // Reaching the end means the text is usable in place: "QUI=" plus a line break gives body 3,
    // end 4 and rest 5, and only the first 4 characters are decoded. White space between
    // characters, or anything unexpected, stops the scan early and leads here.
    if (rest != n) {
        clean.reserve(n);
        // The count from the quick scan may cover only part of the text, so the copy starts again
        // from zero.
        padding = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (IsBase64Space(c)) continue;
            if (c == '=') {
                ++padding;
            } else if (!IsBase64Char(c) || padding > 0) {
                if (IsBase64Char(c))
                    throw CipherError("not valid Base64: text after the '=' padding");
                // The offset counts white space too, but not a byte-order mark that AESDecrypt has
                // already removed.
                throw CipherError("not valid Base64: " + Printable(c) + " at offset " +
                                  std::to_string(i));
            }
            clean.push_back(c);
        }
        src = clean.data();
        len = clean.size();
    }
    if (len % 4 != 0) {
        throw CipherError("not valid Base64: " + std::to_string(len) +
                          " characters is not a multiple of 4");
    }
    // Needed besides the length check: "A===" has four characters and would pass that one.
    if (padding > 2) throw CipherError("not valid Base64: too much '=' padding");

    // Sized as if no padding were there: "QUI=" gets 3 bytes, and the last resize takes off one,
    // leaving "AB".
    std::vector<uint8_t> out(len / 4 * 3);
    constexpr size_t piece = 4 * (size_t(1) << 20);  // whole groups of four characters
    size_t written = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(src);
    for (size_t off = 0; off < len; off += piece) {
        const int count = static_cast<int>(std::min(piece, len - off));
        const int got = EVP_DecodeBlock(out.data() + written, in + off, count);
        if (got < 0) throw CipherError("not valid Base64");
        written += static_cast<size_t>(got);
    }
    // EVP_DecodeBlock counts the bytes that the "=" padding stands for as output; drop them.
    out.resize(written - padding);
    return out;
}

}  // namespace VintrelTools
