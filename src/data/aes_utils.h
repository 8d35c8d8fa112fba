#pragma once
// The cipher of the song lists and level files: AES-256-CBC with PKCS#7 padding, the ciphertext
// stored as one line of standard Base64. The key and IV buffers are derived from texts (see
// DeriveKey / DeriveIv) so that files written by the authoring tool and read by the game agree
// byte for byte.
//
// Deployment values come from the settings: "dataFileKey" (the key text, 32 ASCII characters)
// and "dataFileIv" (the 16 IV source bytes). Nothing secret lives in the sources.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace VintrelTools {

// Damaged Base64, a ciphertext that is not whole blocks, a wrong key or IV (bad padding), or a
// setting that does not have the form the cipher needs. what() says which.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AESUtils {
public:
    static constexpr const char* kKeySetting = "dataFileKey";
    static constexpr const char* kIvSetting = "dataFileIv";

    // Plain text in, Base64 text out. The two-argument form uses the default IV text.
    static std::string AESEncrypt(const std::string& Data, const std::string& Key);
    static std::string AESEncrypt(const std::string& Data, const std::string& Key,
                                  const std::string& Vector);
    // Base64 text in, plain text out (invalid UTF-8 in the plain bytes becomes U+FFFD).
    // A leading UTF-8 byte-order mark and white space anywhere in the Base64 are ignored;
    // anything else that is not Base64 fails.
    static std::string AESDecrypt(const std::string& Data, const std::string& Key);
    static std::string AESDecrypt(const std::string& Data, const std::string& Key,
                                  const std::string& Vector);

    // n characters drawn uniformly from the 60-character key alphabet. Their bytes replace the
    // stored IV source bytes (aesKetByte); the default IV text (aesKeyStr) is left as it was,
    // so files keep decrypting. Returns the bytes.
    static std::vector<uint8_t> GetRandomKey(int n);
    static const std::string& KeyAlphabet();

    // The stored IV source bytes and the default IV text decoded from them. Both are read from
    // the "dataFileIv" setting on first use unless SetIvSource was called before.
    static std::vector<uint8_t> AesKetByte();
    static std::string AesKeyStr();
    // Supplies the IV source bytes directly (tools with an explicit IV, tests); must be 16 bytes.
    static void SetIvSource(const std::vector<uint8_t>& bytes);
    // Forgets the stored IV source so that the next use reads the setting again.
    static void ResetIvSource();

    // The "dataFileKey" setting; throws CipherError unless it is exactly 32 ASCII characters.
    static std::string ConfiguredKey();

    // Key buffer: the text padded with spaces to 32 UTF-16 characters, UTF-8 encoded, first
    // 32 bytes. IV buffer: the same with 16.
    static std::array<uint8_t, 32> DeriveKey(const std::string& keyText);
    static std::array<uint8_t, 16> DeriveIv(const std::string& ivText);

    // Base64 with the standard alphabet and "=" padding, no line breaks.
    static std::string Base64Encode(const uint8_t* data, size_t size);
    // Ignores white space; throws CipherError for any other character that is not Base64, a
    // length that is not a multiple of four, or misplaced padding.
    static std::vector<uint8_t> Base64Decode(const std::string& text);
};

}  // namespace VintrelTools
