/*
 * Checks the AES-256-CBC text cipher from key derivation to damaged input, along with the UTF-8
 * and UTF-16 conversions. A key text and an IV text become fixed-size buffers, the cipher runs
 * over the plain text, and the result travels as Base64; decryption goes back the same way and
 * ends in a lossy UTF-8 decode. The openssl command line serves as an independent reference for
 * the format. The IV source and the settings overrides are shared static state, so the fixture
 * sets a known IV source before a test and resets both after it.
 */
#include "data/aes_utils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/string_bytes_converter.h"
#include "data/test_support.h"
#include "data/utf8_text.h"
#include "engine/settings.h"

namespace fs = std::filesystem;
using tavorix::testing::ReadAll;
using tavorix::testing::WriteAll;
using VintrelTools::AESUtils;
using VintrelTools::CipherError;
using VintrelTools::Utils::StringBytesConverter;

namespace {

const std::string kKey = "k3Y-for-tests-only-0123456789abc";  // 32 characters

// Source bytes with every kind of trouble: a stray 0xFF, a cut-off euro sign, and a character
// outside the BMP, so the default IV text differs from the bytes themselves.
const std::vector<uint8_t> kIvSource = {'a',  0xFF, 'b',  0xC3, 0xA9, 0xE2, 0x82, 'c',
                                        0xF0, 0x9F, 0x98, 0x80, 'd',  'e',  'f',  'g'};

// Writes the high half of a byte first, in lower case, so 0xC3 becomes "c3". The expected strings
// and the openssl arguments both rely on this form.
std::string Hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
// Takes strings and byte vectors alike. size() is used as the byte count, so the elements must be
// one byte wide.
template <class C>
std::string Hex(const C& c) {
    return Hex(reinterpret_cast<const uint8_t*>(c.data()), c.size());
}

// The folder name carries the process id, so test processes running side by side do not share or
// delete each other's files.
class AesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tavorix_aes_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Tests that name no IV use this source, and the spelled-out IV values below are worked
        // out from it.
        AESUtils::SetIvSource(kIvSource);
    }
    void TearDown() override {
        fs::remove_all(dir);
        // The IV source and overrides outlive the fixture object, so without these two resets a
        // random key or a bad setting from one test would reach the next.
        AESUtils::ResetIvSource();
        engine::Settings::ClearOverrides();
    }
    // Runs the openssl command line with the key and IV buffers our derivation gives.
    void OpenSsl(const std::string& mode, const fs::path& in, const fs::path& out) {
        // Passing the key and IV as hex makes openssl use them as they are, with no password step
        // and no salt. With -base64 -A the text is a single line. The helper returns void because
        // ASSERT_EQ needs that.
        const auto key = AESUtils::DeriveKey(kKey);
        const auto iv = AESUtils::DeriveIv(AESUtils::AesKeyStr());
        const std::string cmd = "openssl enc -aes-256-cbc " + mode + " -K " + Hex(key) + " -iv " +
                                Hex(iv) + " -base64 -A -in '" + in.string() + "' -out '" +
                                out.string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    fs::path dir;
};

}  // namespace

// The literals are split where a letter such as b or c follows a hex escape, since the escape
// would otherwise take that letter in as another digit.
TEST_F(AesTest, DerivedBuffersPadWithSpacesAndReencodeTheIvText) {
    // The IV text holds two U+FFFD (three bytes each once re-encoded), so the IV is the first 16
    // bytes of the re-encoding, not the stored bytes.
    EXPECT_EQ(AESUtils::AesKeyStr(),
              "a\xEF\xBF\xBD"
              "b\xC3\xA9\xEF\xBF\xBD"
              "c\xF0\x9F\x98\x80"
              "defg");
    // The re-encoded text is 1+3+1+2+3+1+4+4 = 19 bytes. Cutting it to 16 keeps everything up to
    // "d" (64) and drops "efg".
    EXPECT_EQ(Hex(AESUtils::DeriveIv(AESUtils::AesKeyStr())), "61214ba0ac51ca2b3f575f2a5d415916");
    EXPECT_EQ(Hex(AESUtils::AesKetByte()), Hex(kIvSource));

    // Two bytes of text and fourteen spaces (0x20) fill the 16-byte IV.
    std::string spaces;
    for (int k = 0; k < 14; ++k) spaces += "20";
    EXPECT_EQ(Hex(AESUtils::DeriveIv("ab")), "6162" + spaces);
    // A longer key keeps its length and is cut to 32 bytes.
    EXPECT_EQ(Hex(AESUtils::DeriveKey(kKey + "EXTRA")), Hex(kKey));
}

TEST_F(AesTest, ReadsAFileWrittenByTheOpensslCommandLineAndViceVersa) {
    // Raw strings do not read escapes, so the two bytes of the accented letter sit in an ordinary
    // literal between them.
    const std::string plain = R"([["1001","Good 4 U","Band","normal"],["caf)"
                              "\xC3\xA9"
                              R"("]])";
    WriteAll(dir / "plain.json", plain);
    OpenSsl("-e", dir / "plain.json", dir / "by_openssl.txt");
    const std::string theirs = ReadAll(dir / "by_openssl.txt");
    EXPECT_EQ(AESUtils::AESDecrypt(theirs, kKey), plain);
    // No salt and a fixed IV: our text is byte for byte the command line's.
    EXPECT_EQ(AESUtils::AESEncrypt(plain, kKey), theirs);

    // Now the other direction: openssl must be able to read what AESEncrypt wrote.
    WriteAll(dir / "ours.txt", AESUtils::AESEncrypt(plain, kKey));
    OpenSsl("-d", dir / "ours.txt", dir / "back.json");
    EXPECT_EQ(ReadAll(dir / "back.json"), plain);
}

TEST_F(AesTest, PlainBytesThatAreNotUtf8DecodeWithReplacementCharacters) {
    // openssl encrypts the 0xFF byte untouched, so the replacement seen below can only come from
    // the decrypting side.
    WriteAll(dir / "bin.json", "[\"x\xFFy\"]");
    OpenSsl("-e", dir / "bin.json", dir / "bin.txt");
    EXPECT_EQ(AESUtils::AESDecrypt(ReadAll(dir / "bin.txt"), kKey), "[\"x\xEF\xBF\xBDy\"]");
}

TEST_F(AesTest, EmptyTextIsOnePaddingBlock) {
    const std::string enc = AESUtils::AESEncrypt("", kKey);
    // Padding adds a full 16-byte block to empty input. In Base64 that is five groups of three
    // bytes (20 characters) plus one byte left over, written as two characters and "==": 24 in
    // all.
    EXPECT_EQ(enc.size(), 24u);
    EXPECT_EQ(enc.substr(22), "==");
    EXPECT_EQ(AESUtils::AESDecrypt(enc, kKey), "");
}

TEST_F(AesTest, ShortKeyIsPaddedWithSpacesOnly) {
    const std::string enc = AESUtils::AESEncrypt("[1]", "short");
    // "short" has 5 characters, so 27 more make the 32 of a full key. The '0' and zero-byte
    // variants must differ, which pins the padding to the space character.
    EXPECT_EQ(enc, AESUtils::AESEncrypt("[1]", "short" + std::string(27, ' ')));
    EXPECT_NE(enc, AESUtils::AESEncrypt("[1]", "short" + std::string(27, '0')));
    EXPECT_NE(enc, AESUtils::AESEncrypt("[1]", "short" + std::string(27, '\0')));
    EXPECT_EQ(AESUtils::AESDecrypt(enc, "short"), "[1]");
}

TEST_F(AesTest, SameTextAlwaysEncryptsTheSameAndDependsOnTheIv) {
    const std::string a = AESUtils::AESEncrypt("[[1,2,3]]", kKey);
    EXPECT_EQ(a, AESUtils::AESEncrypt("[[1,2,3]]", kKey));
    // Giving the default IV text explicitly must equal leaving it out.
    EXPECT_EQ(a, AESUtils::AESEncrypt("[[1,2,3]]", kKey, AESUtils::AesKeyStr()));
    EXPECT_NE(a, AESUtils::AESEncrypt("[[1,2,3]]", kKey, "another iv text!"));
    // An IV text shorter than 16 bytes works too, as long as both sides pass the same one.
    EXPECT_EQ(AESUtils::AESDecrypt(AESUtils::AESEncrypt("[9]", kKey, "iv"), kKey, "iv"), "[9]");
}

TEST_F(AesTest, WhiteSpaceAndALeadingByteOrderMarkAreIgnored) {
    // Eight bytes of text make one block, so enc is 24 characters long and the cuts at 8 and 10
    // below fall inside it.
    const std::string enc = AESUtils::AESEncrypt("[\"line\"]", kKey);
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(AESUtils::AESDecrypt(bom + enc, kKey), "[\"line\"]");
    EXPECT_EQ(AESUtils::AESDecrypt(bom + enc + "\r\n", kKey), "[\"line\"]");
    // Only one mark, and only at the very start, is a mark.
    EXPECT_THROW(AESUtils::AESDecrypt(bom + bom + enc, kKey), CipherError);
    // The space pushes the mark off the very start, so it counts as a foreign character even
    // though the space alone would be skipped.
    EXPECT_THROW(AESUtils::AESDecrypt(" " + bom + enc, kKey), CipherError);
    // The cut at 8 lies between two groups of four, so the mark itself is what breaks the text,
    // not a split group.
    EXPECT_THROW(AESUtils::AESDecrypt(enc.substr(0, 8) + bom + enc.substr(8), kKey), CipherError);
    EXPECT_EQ(AESUtils::AESDecrypt(enc + "\n", kKey), "[\"line\"]");
    EXPECT_EQ(AESUtils::AESDecrypt(enc + "\r\n", kKey), "[\"line\"]");
    // This cut at 10 falls in the middle of a group of four, so white space has to be dropped
    // before the characters are grouped.
    EXPECT_EQ(AESUtils::AESDecrypt(" " + enc.substr(0, 10) + "\n\t" + enc.substr(10), kKey),
              "[\"line\"]");
}

TEST_F(AesTest, DamagedTextFailsWithAClearError) {
    // Twenty bytes get 12 of padding. The 32 bytes become ten full groups and one of two bytes, so
    // the 44 characters end in a single '='.
    const std::string enc = AESUtils::AESEncrypt(std::string(20, 'x'), kKey);  // 32 bytes
    ASSERT_EQ(enc.size(), 44u);
    // message is a fragment that the error text must contain, so each kind of damage has to be
    // reported as itself and not just as some failure.
    struct Case {
        const char* what;
        std::string text;
        std::string key;
        const char* message;
    };
    std::string flipped = enc;
    // Character 38 encodes parts of bytes 28 and 29, which lie in the second cipher block, so that
    // block decrypts to garbage, padding included. Choosing between 'A' and 'B' guarantees a real
    // change.
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    // The lengths are picked to reach one check each: 43 characters is no multiple of 4, while 40
    // characters is valid Base64 but gives 30 bytes, which is not whole blocks. 41 characters and
    // "===" have the right length but one '=' too many.
    const std::vector<Case> cases = {
        {"trailing text", enc + "x", kKey, "after the '='"},
        {"trailing symbol", enc + "!", kKey, "'!'"},
        {"foreign character", enc.substr(0, 8) + "*" + enc.substr(9), kKey, "'*'"},
        {"cut short", enc.substr(0, 43), kKey, "multiple of 4"},
        {"too much padding", enc.substr(0, 41) + "===", kKey, "padding"},
        {"not whole blocks", enc.substr(0, 40), kKey, "16-byte blocks"},
        {"empty", "", kKey, "empty"},
        {"white space only", " \n", kKey, "empty"},
        {"wrong key", enc, "another-key-another-key-another!", "bad padding"},
        {"damaged last block", flipped, kKey, "bad padding"},
    };
    for (const auto& c : cases) {
        try {
            const std::string plain = AESUtils::AESDecrypt(c.text, c.key);
            // Reached only when nothing was thrown. The fixed key and IV make every outcome here
            // repeatable, including the padding failures.
            ADD_FAILURE() << c.what << ": decrypted to " << plain.size() << " bytes";
        } catch (const CipherError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

TEST_F(AesTest, LargeTextRoundTrips) {
    // Bigger than one Base64 piece, so the chunked encode and decode meet at a seam.
    std::string big;
    // The growing number changes the length of the items, so the three-byte euro signs land at
    // varying offsets, and the text passes 5 MiB.
    for (int i = 0; big.size() < (5u << 20); ++i)
        big += "[" + std::to_string(i) + ",\"\xE2\x82\xAC\"],";
    const std::string enc = AESUtils::AESEncrypt(big, kKey);
    EXPECT_EQ(enc.size() % 4, 0u);
    EXPECT_EQ(enc.find('\n'), std::string::npos);
    EXPECT_EQ(AESUtils::AESDecrypt(enc, kKey), big);
}

TEST_F(AesTest, DefaultsComeFromTheSettings) {
    // Drops the source set by the fixture, so that the IV has to come from the settings.
    AESUtils::ResetIvSource();
    // Overrides are given as JSON text. These are the bytes of kIvSource in decimal, and the key
    // below needs its own quotes.
    engine::Settings::Override("dataFileIv",
                               "[97,255,98,195,169,226,130,99,240,159,152,128,100,101,102,103]");
    engine::Settings::Override("dataFileKey", "\"" + kKey + "\"");
    EXPECT_EQ(Hex(AESUtils::AesKetByte()), Hex(kIvSource));
    EXPECT_EQ(AESUtils::ConfiguredKey(), kKey);
    EXPECT_EQ(AESUtils::AESEncrypt("[]", AESUtils::ConfiguredKey()),
              AESUtils::AESEncrypt("[]", kKey,
                                   "a\xEF\xBF\xBD"
                                   "b\xC3\xA9\xEF\xBF\xBD"
                                   "c\xF0\x9F\x98\x80"
                                   "defg"));

    // A configured key must have the full 32 characters, unlike a key passed directly, which is
    // padded with spaces.
    engine::Settings::Override("dataFileKey", "\"only-31-characters-long-0123456\"");
    EXPECT_THROW(AESUtils::ConfiguredKey(), CipherError);
    AESUtils::ResetIvSource();
    engine::Settings::Override("dataFileIv", "[1,2,3]");
    EXPECT_THROW(AESUtils::AESDecrypt("AAAA", kKey), CipherError);
}

TEST_F(AesTest, RandomKeyReplacesTheStoredBytesButNotTheDefaultIvText) {
    const std::string before = AESUtils::AesKeyStr();
    const std::string enc = AESUtils::AESEncrypt("[1]", kKey);
    // GetRandomKey also stores its result as the current key bytes, as the AesKetByte check shows.
    // The default IV text stays as it was, so enc can still be decrypted.
    const std::vector<uint8_t> key = AESUtils::GetRandomKey(40);
    ASSERT_EQ(key.size(), 40u);
    EXPECT_EQ(AESUtils::KeyAlphabet().size(), 60u);
    for (uint8_t c : key) EXPECT_NE(AESUtils::KeyAlphabet().find(char(c)), std::string::npos);
    EXPECT_EQ(AESUtils::AesKetByte(), key);
    EXPECT_EQ(AESUtils::AesKeyStr(), before);
    EXPECT_EQ(AESUtils::AESDecrypt(enc, kKey), "[1]");
    // Two draws of 40 characters from 60 are equal with a chance of about 1 in 60 to the 40th
    // power, so this does not fail by luck.
    EXPECT_NE(AESUtils::GetRandomKey(40), key);
}

TEST(Utf8Text, EachMaximalInvalidSubpartBecomesOneReplacement) {
    // The count of U+FFFD decides the IV bytes, so it must match the usual lossy decoding.
    const std::string R = "\xEF\xBF\xBD";
    // A subpart ends at the first byte that cannot continue it. After 0xED only 0x80 to 0x9F may
    // follow, so in ED A0 80 the lead stands alone and the other two are strays: three
    // replacements. E0 A0 is a valid beginning, so it yields just one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ok \xC3\xA9", "ok \xC3\xA9"},
        {"\xFF", R},
        {"\xC0\xAF", R + R},                  // overlong lead byte, then a stray continuation
        {"\xE0\x80", R + R},                  // overlong: the second byte is not acceptable
        {"\xE0\xA0", R},                      // cut short at the end: one subpart
        {"\xE2\x82x", R + "x"},               // cut short before ASCII
        {"\xED\xA0\x80", R + R + R},          // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xF0\x9F\x98", R},                  // a 4-byte character cut short
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(VintrelTools::Utils::DecodeUtf8Lossy(in), want) << Hex(in);
    }
    // One unit for "a", two for the surrogate pair of the emoji and one for the replacement of
    // 0xFF make 4.
    EXPECT_EQ(VintrelTools::Utils::Utf16Length("a\xF0\x9F\x98\x80\xFF"), 4u);
}

TEST(StringBytesConverter, Utf16LittleEndianBothWays) {
    const std::string text = "A\xC3\xA9\xF0\x9F\x98\x80";  // "Aé😀"
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits give 0xD83D and its lower ten 0xDE00,
    // each stored low byte first as 3D D8 and 00 DE.
    const std::vector<uint8_t> bytes = {0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE};
    EXPECT_EQ(StringBytesConverter::ConvertToBytes(text), bytes);
    EXPECT_EQ(StringBytesConverter::ConvertToString(bytes), text);
    EXPECT_TRUE(StringBytesConverter::ConvertToBytes("").empty());
    // Three bytes cannot be split into two-byte units, so the odd length is refused instead of
    // dropping the last byte.
    EXPECT_THROW(StringBytesConverter::ConvertToString({0x41, 0x00, 0x42}), std::invalid_argument);
    // A lone high surrogate cannot live in UTF-8.
    EXPECT_EQ(StringBytesConverter::ConvertToString({0x3D, 0xD8, 0x41, 0x00}),
              "\xEF\xBF\xBD"
              "A");
}
