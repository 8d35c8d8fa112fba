/*
 * Hashes bytes with MD5, packs text as gzip inside Base64, unpacks it again, reads and writes
 * whole files and reports whether a network is attached. Packing runs deflate and then
 * Base64Encode. Unpacking goes the other way: both DecompressString overloads end in one Inflater,
 * which decodes all the Base64 in its constructor and then inflates one buffer per piece. The hash
 * and zip code reports failures by throwing std::runtime_error, while the file helpers log them
 * and return an empty string or false. The process-wide output cap is atomic, so threads may set
 * and read it without a lock.
 */
#include "engine/file_utils.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "engine/file_writes.h"
#include "engine/log.h"
#include "engine/net/reachability.h"

namespace fs = std::filesystem;

namespace VintrelTools {
namespace {

// Near the game server's own cap on a save (8 MB): nothing the game unpacks is larger.
std::atomic<int64_t> g_maxDecompressed{int64_t(8) << 20};

// Writes the high four bits of each byte first, so the byte 0x3f becomes "3f" and a 16-byte MD5
// digest becomes 32 digits.
std::string Hex(const unsigned char* digest, unsigned len) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Owns the digest context so that it is freed on every way out of the hash function, throws
// included. Allocation can fail and leave ctx null, so test it before use.
struct MdCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::string MD5Utils::GetMD5HashFromFile(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing; a directory
    // gives "" too.
    if (!fs::is_regular_file(path, ec)) return "";
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("GetMD5HashFromFile() fail,error:" + path + ": " +
                                 std::strerror(errno));
    MdCtx md;
    if (!md.ctx || EVP_DigestInit_ex(md.ctx, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("GetMD5HashFromFile() fail,error:no MD5 digest");
    std::vector<char> buf(16384);
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        std::streamsize n = in.gcount();
        // The last read usually comes up short and puts the stream in a failed state, yet gcount()
        // still counts its bytes. They must be hashed before the loop tests the stream again.
        if (n > 0) EVP_DigestUpdate(md.ctx, buf.data(), size_t(n));
    }
    // Only bad() means a real read error here, because reaching the end of the file also sets the
    // fail bit.
    if (in.bad()) throw std::runtime_error("GetMD5HashFromFile() fail,error:read error in " + path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(md.ctx, digest, &len);
    return Hex(digest, len);
}

std::string MD5Utils::GetMD5HashFromString(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 failed");
    return Hex(digest, len);
}

std::string ZipUtils::Base64Encode(const std::string& bytes) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. Four bytes need 4 * 2 + 1 = 9; the call returns 8, and the resize
    // drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

std::string ZipUtils::Base64Decode(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') clean += c;
    if (clean.size() % 4 != 0) throw std::runtime_error("not Base64 text (length)");
    if (clean.empty()) return "";
    std::string out(clean.size() / 4 * 3, '\0');
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(clean.data()), int(clean.size()));
    if (n < 0) throw std::runtime_error("not Base64 text");
    // EVP_DecodeBlock counts the "=" padding as output bytes.
    size_t pad = 0;
    // "TQ==" decodes to n = 3 with pad = 2, which leaves the single byte "M".
    if (clean.back() == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(size_t(n) - pad);
    return out;
}

std::string ZipUtils::CompressString(const std::string& text) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer rather than a bare zlib stream.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start compression");
    // deflateBound gives the worst-case size for this stream, so one deflate call with Z_FINISH
    // can take all the input and never needs a second buffer.
    std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int rc = deflate(&z, Z_FINISH);
    size_t written = z.total_out;
    deflateEnd(&z);
    // Checked after deflateEnd so that the throw does not leak zlib's state.
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: compression failed");
    out.resize(written);
    return Base64Encode(out);
}

std::string ZipUtils::DecompressString(const std::string& text) {
    return DecompressString(text, MaxDecompressedBytes());
}

// Holds everything the stream points into: next_in walks through packed, and the pieces handed out
// are views of buf. Both must therefore live as long as the Inflater. The started flag keeps the
// destructor from ending a stream that was never set up.
struct ZipUtils::Inflater::State {
    std::string packed;
    z_stream z{};
    bool started = false, done = false;
    int64_t cap = 0, total = 0;
    char buf[16384];
    ~State() {
        if (started) inflateEnd(&z);
    }
};

ZipUtils::Inflater::Inflater(const std::string& packed, int64_t maxBytes)
    : s_(std::make_unique<State>()) {
    // Decoding comes first, so bad Base64 throws before zlib has allocated anything.
    s_->packed = Base64Decode(packed);
    s_->cap = maxBytes;
    if (inflateInit2(&s_->z, 15 + 16) != Z_OK) throw std::runtime_error("gzip: cannot start");
    s_->started = true;
    s_->z.next_in = reinterpret_cast<Bytef*>(s_->packed.data());
    s_->z.avail_in = uInt(s_->packed.size());
}

// Defaulted here because the unique_ptr needs the complete State to delete it.
ZipUtils::Inflater::~Inflater() = default;

std::string_view ZipUtils::Inflater::Next() {
    State& s = *s_;
    // Goes round again when a call yields no bytes, since an empty view would tell the caller that
    // the text is done.
    while (!s.done) {
        s.z.next_out = reinterpret_cast<Bytef*>(s.buf);
        s.z.avail_out = sizeof s.buf;
        const int rc = inflate(&s.z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw std::runtime_error(std::string("not gzip data: ") +
                                     (s.z.msg ? s.z.msg : "damaged"));
        const size_t n = sizeof s.buf - s.z.avail_out;
        s.total += int64_t(n);
        // Tested before the piece is returned, so the caller never receives bytes beyond the cap.
        // With a cap of 20000, a full first piece of 16384 passes and a second one throws as soon
        // as it brings the total above 20000; exactly 20000 is allowed.
        if (s.total > s.cap)
            throw std::runtime_error("gzip: unpacks to more than " + std::to_string(s.cap) +
                                     " bytes");
        // Input used up with room left in the buffer means the stream stopped before its trailer.
        // A full buffer proves nothing, because zlib may still hold output, so the next call
        // decides.
        if (rc == Z_STREAM_END)
            s.done = true;
        else if (s.z.avail_in == 0 && s.z.avail_out != 0)
            throw std::runtime_error("gzip data cut short");
        if (n > 0) return {s.buf, n};
    }
    return {};
}

std::string ZipUtils::DecompressString(const std::string& text, int64_t cap) {
    Inflater in(text, cap);
    std::string out;
    for (std::string_view piece = in.Next(); !piece.empty(); piece = in.Next()) out += piece;
    return out;
}

// Affects later calls only: an Inflater copies its cap when it is built.
void ZipUtils::SetMaxDecompressedBytes(int64_t bytes) {
    g_maxDecompressed = bytes;
}
int64_t ZipUtils::MaxDecompressedBytes() {
    return g_maxDecompressed;
}

// An empty result does not tell a missing file from an empty one; callers that care must check for
// themselves.
std::string ResourceIOTool::ReadStringByFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        engine::LogInfo("path dont exists ! : " + path);
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        engine::LogError("Load text fail ! message:read error in " + path);
        return "";
    }
    return text;
}

bool ResourceIOTool::WriteStringByFile(const std::string& path, const std::string& content) {
    // WriteWholeFile returns the reason for a failure, and an empty string means success.
    const std::string why = engine::WriteWholeFile(path, content);
    if (why.empty()) return true;
    engine::LogError("File Create Fail! \n" + path + ": " + why);
    return false;
}

bool NetworkTool::IsNetworkReachability() {
    using engine::net::NetworkReachability;
    // NotReachable leaves the switch for the shared log line and false below.
    switch (engine::net::Reachability()) {
        case NetworkReachability::ReachableViaCarrierDataNetwork:
            engine::LogInfo("当前使用的是移动网络");
            return true;
        case NetworkReachability::ReachableViaLocalAreaNetwork:
            engine::LogInfo("当前使用的是：WiFi");
            return true;
        case NetworkReachability::NotReachable:
            break;
    }
    engine::LogInfo("当前没有联网，请您先联网后再进行操作！");
    return false;
}

}  // namespace VintrelTools
