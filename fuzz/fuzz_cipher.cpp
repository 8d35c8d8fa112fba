// The data-file cipher: Base64 text in, AES-256-CBC with PKCS#7 out, as downloaded song lists and
// level files are read. Any input either decrypts or fails with CipherError; and text that the
// cipher wrote decrypts back to itself.
#include "data/aes_utils.h"
#include "data/game_config.h"
#include "data/utf8_text.h"
#include "fuzz_support.h"

using VintrelTools::AESUtils;
using VintrelTools::CipherError;

static std::string g_key;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzutil::Init();
    g_key = tavorix::GameConfig::aesKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = fuzzutil::Text(data, size);
    try {
        (void)AESUtils::AESDecrypt(input, g_key);
    } catch (const CipherError&) {
    }
    // The plain side: what the game reads back is what the authoring tool wrote (plain text is
    // read as UTF-8, so only valid UTF-8 can come back unchanged).
    if (VintrelTools::Utils::DecodeUtf8Lossy(std::string_view(input)) == input) {
        std::string back;
        try {
            back = AESUtils::AESDecrypt(AESUtils::AESEncrypt(input, g_key), g_key);
        } catch (const CipherError& e) {
            fuzzutil::Fault(e.what());
        }
        if (back != input) fuzzutil::Fault("encrypt then decrypt changed the text");
    }
    return 0;
}
