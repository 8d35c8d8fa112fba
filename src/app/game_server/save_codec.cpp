#include "app/game_server/save_codec.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace tavorix::gameserver {
namespace {

std::optional<std::string> Base64Decode(const std::string& text) {
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                        EVP_ENCODE_CTX_free);
    if (!ctx) return std::nullopt;
    EVP_DecodeInit(ctx.get());
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int n = 0, total = 0;
    if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0) {
        return std::nullopt;
    }
    total = n;
    if (EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) < 0) {
        return std::nullopt;
    }
    out.resize(static_cast<size_t>(total + n));
    return out;
}

}  // namespace

std::optional<std::string> DecompressSave(const std::string& perData, size_t maxBytes) {
    const auto packed = Base64Decode(perData);
    if (!packed || packed->empty()) return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed->data()));
    z.avail_in = static_cast<uInt>(packed->size());
    std::string out;
    char buf[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.append(buf, sizeof buf - z.avail_out);
        if (out.size() > maxBytes) break;
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // cut short
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END || out.size() > maxBytes) return std::nullopt;
    return out;
}

std::string CompressSave(const std::string& json) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&z, json.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
    z.avail_in = static_cast<uInt>(json.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    std::string text(4 * ((packed.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(packed.data()),
                                  static_cast<int>(packed.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

std::optional<int64_t> SaveVersionOf(const std::string& perData, size_t maxBytes) {
    const auto json = DecompressSave(perData, maxBytes);
    if (!json) return std::nullopt;
    const auto record = nlohmann::json::parse(*json, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    const auto it = record.find("version");
    if (it == record.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<int64_t>();
    return std::nullopt;
}

}  // namespace tavorix::gameserver
