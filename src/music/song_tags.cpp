/*
 * Gathers the texts and the square PNG cover of a song. ReadSongTags() asks TagLib for title,
 * artist and the raw picture, passes the texts through CleanText() and the picture through
 * CoverFromPicture(), then fills an empty title from the file name and an empty cover from
 * PaintCover(). Emptiness is the signal for a gap, so a picture that cannot be used comes back as
 * an empty vector rather than an error. Both kinds of cover are encoded in memory through
 * AppendPng().
 */
#include "music/song_tags.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "data/utf8_text.h"

namespace music {
namespace {

constexpr int kCover = 256;

// stb may hand over the PNG in several pieces, so each is added at the end of the vector behind
// ctx.
void AppendPng(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// The picture scaled (box filter on the way down, nearest on the way up) to a square, cropped
// to its middle; empty when the bytes are no picture stb can read.
std::vector<uint8_t> CoverFromPicture(const TagLib::ByteVector& bytes) {
    if (bytes.isEmpty() || bytes.size() > 20u * 1024 * 1024) return {};
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              int(bytes.size()), &w, &h, &n, 3);
    if (!px) return {};
    if (w < 8 || h < 8) {
        stbi_image_free(px);
        return {};
    }
    const int side = std::min(w, h), x0 = (w - side) / 2, y0 = (h - side) / 2;
    std::vector<uint8_t> rgb(size_t(kCover) * kCover * 3);
    for (int y = 0; y < kCover; ++y) {
        for (int x = 0; x < kCover; ++x) {
            // Each output pixel averages the source columns from sx0 up to but not including sx1,
            // and rows likewise. With side 1000, x = 1 takes columns 3 to 6 of the crop (1000 /
            // 256 = 3, 2000 / 256 = 7). With side 100 both bounds can be equal; the max then keeps
            // one column, so count is never 0.
            const int sx0 = x0 + x * side / kCover, sx1 = std::max(sx0 + 1, x0 + (x + 1) * side / kCover);
            const int sy0 = y0 + y * side / kCover, sy1 = std::max(sy0 + 1, y0 + (y + 1) * side / kCover);
            unsigned sum[3] = {0, 0, 0}, count = 0;
            for (int sy = sy0; sy < sy1; ++sy)
                for (int sx = sx0; sx < sx1; ++sx, ++count)
                    for (int c = 0; c < 3; ++c) sum[c] += px[(size_t(sy) * w + sx) * 3 + c];
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kCover + x) * 3 + c] = uint8_t(sum[c] / count);
        }
    }
    stbi_image_free(px);
    std::vector<uint8_t> png;
    stbi_write_png_to_func(AppendPng, &png, kCover, kCover, 3, rgb.data(), kCover * 3);
    return png;
}

std::string FromTag(const TagLib::String& s) { return CleanText(s.to8Bit(true)); }

}  // namespace

std::string CleanText(const std::string& text, size_t maxBytes) {
    const std::string valid = VintrelTools::Utils::DecodeUtf8Lossy(text);
    std::string out;
    for (unsigned char c : valid) {
        // Control bytes become spaces first, so a tab or newline between words still separates
        // them, and then runs of spaces shrink to one. Bytes from 0x80 up pass unchanged, which
        // keeps multi-byte characters whole.
        if (c < 0x20 || c == 0x7F) c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(char(c));
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > maxBytes) {
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to a first byte.
        // With maxBytes 120 and a three-byte character at 119 to 121, out[120] is a continuation
        // and the text ends at 119 bytes.
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
}

std::vector<uint8_t> PaintCover(const std::string& hash, int size) {
    // Reads byte i from two hex digits; a hash too short for it gives 128. The digits must be
    // valid, as std::stoi throws when a pair does not begin with a number.
    auto byteAt = [&](size_t i) -> int {
        if (hash.size() < 2 * (i + 1)) return 128;
        return std::stoi(hash.substr(2 * i, 2), nullptr, 16);
    };
    // The second hue lies a quarter to half a turn after the first, as byteAt(1) / 1020 adds 0 to
    // 0.25; fmod wraps it round.
    const float hueA = float(byteAt(0)) / 255.0f, hueB = std::fmod(hueA + 0.25f + byteAt(1) / 1020.0f, 1.0f);
    auto hsv = [](float h, float s, float v, float out[3]) {
        const float i = std::floor(h * 6), f = h * 6 - i, p = v * (1 - s), q = v * (1 - f * s),
                    t = v * (1 - (1 - f) * s);
        const float tab[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
        // A hue of exactly 1 gives i = 6, which the remainder brings back to row 0.
        for (int c = 0; c < 3; ++c) out[c] = tab[int(i) % 6][c];
    };
    float a[3], b[3];
    hsv(hueA, 0.65f, 0.85f, a);
    hsv(hueB, 0.75f, 0.35f, b);
    const float rings = 3.0f + float(byteAt(2) % 5);
    std::vector<uint8_t> rgb(size_t(size) * size * 3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = (x + 0.5f) / size - 0.5f, v = (y + 0.5f) / size - 0.5f;
            const float r = std::sqrt(u * u + v * v) * 2.0f;
            float k = 0.5f + 0.5f * std::cos(r * rings * 6.2831853f);
            // r is near 0 in the middle and about 1.41 in the corners, where 1.2 - r turns
            // negative, while near the middle the product can pass 1. The clamp keeps the blend
            // between b and a, so the colour fits a byte.
            k = std::clamp(k * (1.2f - r), 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * size + x) * 3 + c] = uint8_t(255.0f * (b[c] + (a[c] - b[c]) * k));
        }
    }
    std::vector<uint8_t> png;
    stbi_write_png_to_func(AppendPng, &png, size, size, 3, rgb.data(), size * 3);
    return png;
}

SongTags ReadSongTags(const std::string& path, const std::string& hash) {
    SongTags t;
    try {
        TagLib::FileRef ref(path.c_str(), false);
        if (!ref.isNull() && ref.tag()) {
            t.title = FromTag(ref.tag()->title());
            t.artist = FromTag(ref.tag()->artist());
        }
        TagLib::ByteVector picture;
        if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
            if (TagLib::ID3v2::Tag* id3 = mp3->ID3v2Tag()) {
                for (TagLib::ID3v2::Frame* f : id3->frameListMap()["APIC"])
                    if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)) {
                        // Without a front cover the last picture read stays; a front cover ends
                        // the search.
                        picture = p->picture();
                        if (p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) break;
                    }
            }
        } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file())) {
            if (TagLib::ID3v2::Tag* id3 = wav->ID3v2Tag())
                for (TagLib::ID3v2::Frame* f : id3->frameListMap()["APIC"])
                    if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f)) {
                        picture = p->picture();
                        break;
                    }
        } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file())) {
            for (TagLib::FLAC::Picture* p : flac->pictureList()) {
                picture = p->data();
                if (p->type() == TagLib::FLAC::Picture::FrontCover) break;
            }
        } else if (auto* ogg = dynamic_cast<TagLib::Ogg::Vorbis::File*>(ref.file())) {
            if (TagLib::Ogg::XiphComment* x = ogg->tag())
                for (TagLib::FLAC::Picture* p : x->pictureList()) {
                    picture = p->data();
                    break;
                }
        }
        t.coverPng = CoverFromPicture(picture);
        t.embeddedCover = !t.coverPng.empty();
    } catch (const std::exception&) {
        // A tag TagLib cannot read costs only the tag.
    }
    if (t.title.empty()) t.title = CleanText(std::filesystem::path(path).stem().string());
    // Reached when the file name also cleans to nothing, such as one made of spaces only.
    if (t.title.empty()) t.title = "Untitled";
    if (t.coverPng.empty()) t.coverPng = PaintCover(hash);
    return t;
}

}  // namespace music
