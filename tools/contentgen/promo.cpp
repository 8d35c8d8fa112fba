/*
 * Draws and synthesises promotional media from formulas, with no source artwork, and returns it as
 * named byte buffers without touching the disk. HouseFrame paints one picture for a given size,
 * time and hue; the video calls it once per frame, while icons and banners are single stills. Png,
 * Wav and Gif encode in memory, the first and last through library callbacks that append to a
 * vector. HouseAdFiles and PromotionFiles gather the results and write the JSON or XML that refers
 * to them.
 */
#include "contentgen/promo.h"

#include <gif_lib.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace contentgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pic {
    int w, h;
    std::vector<uint8_t> px;  // RGB
    Pic(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_) * 3, 0) {}
    // Points outside the picture are ignored, so callers may draw over the edge. Channels are
    // clamped before the cast because a sum above 1 would not fit a byte; 0.5 is stored as 128.
    void Set(int x, int y, double r, double g, double b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
        p[0] = uint8_t(std::clamp(r, 0.0, 1.0) * 255.0 + 0.5);
        p[1] = uint8_t(std::clamp(g, 0.0, 1.0) * 255.0 + 0.5);
        p[2] = uint8_t(std::clamp(b, 0.0, 1.0) * 255.0 + 0.5);
    }
};

// Three cosines a third of a turn apart give a smooth colour wheel that wraps at whole numbers, so
// 1.25 and -0.75 both mean 0.25. Hue 0 gives about (1.0, 0.26, 0.26), a soft red.
void Hue(double h, double& r, double& g, double& b) {
    h = h - std::floor(h);
    r = 0.5 + 0.5 * std::cos(2 * kPi * (h + 0.0));
    g = 0.5 + 0.5 * std::cos(2 * kPi * (h + 0.33));
    b = 0.5 + 0.5 * std::cos(2 * kPi * (h + 0.67));
}

std::vector<uint8_t> Png(const Pic& p) {
    std::vector<uint8_t> out;
    // The lambda captures nothing because the library wants a plain function pointer; the vector
    // travels through ctx instead.
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    // Rows are packed without padding, so the stride is exactly three bytes per pixel.
    if (!stbi_write_png_to_func(sink, &out, p.w, p.h, 3, p.px.data(), p.w * 3))
        throw std::runtime_error("PNG encoding failed");
    return out;
}

// A promotional picture: a hue-shifted backdrop, pulsing rings and a bar meter, all from t.
Pic HouseFrame(int w, int h, double t, double hue) {
    Pic p(w, h);
    // 1 on each beat and 0 halfway between, so at t = 0.25 the disc is at its smallest.
    const double beat = 0.5 + 0.5 * std::cos(2 * kPi * t * 2.0);  // 120 bpm pulse
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double r, g, b;
            Hue(hue + 0.15 * double(y) / h + 0.02 * t, r, g, b);
            const double dx = x - w * 0.5, dy = y - h * 0.42;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double ring = std::cos(d * 0.12 - t * 6.0);
            // Brightness stays between 0.10 and 0.40, and the rings have twice the contrast on the
            // beat that they have between beats.
            const double k = 0.25 + 0.15 * ring * (0.5 + 0.5 * beat);
            double rr = r * k, gg = g * k, bb = b * k + 0.08;
            // The disc in the middle swells with the beat.
            const double disc = w * (0.16 + 0.03 * beat);
            if (d < disc) {
                // Falls from 1 at the centre to 0 at the rim, so the disc has no hard edge.
                const double s = 1.0 - d / disc;
                rr += 0.9 * s;
                gg += 0.9 * s;
                bb += 0.9 * s;
            }
            p.Set(x, y, rr, gg, bb);
        }
    // Twelve bars at the bottom, heights from sines of different speeds.
    const int bars = 12, bw = w / (bars * 2);
    // Each bar is followed by a gap of its own width. At w = 180, bw is 7 and the bars start at x
    // = 3, 17, 31 and so on, the last ending before 164.
    for (int i = 0; i < bars; ++i) {
        const double v = 0.5 + 0.5 * std::sin(t * (2.0 + 0.7 * i) + i);
        // The 0.2 floor keeps a bar visible when its sine is lowest; at h = 320 heights run from
        // 11 to 57 pixels.
        const int bh = int(h * 0.18 * (0.2 + 0.8 * v));
        const int x0 = bw / 2 + i * 2 * bw;
        double r, g, b;
        Hue(hue + i / 12.0, r, g, b);
        for (int y = h - 20 - bh; y < h - 20; ++y)
            for (int x = x0; x < x0 + bw; ++x) p.Set(x, y, r, g, b);
    }
    return p;
}

// Wraps mono 16-bit samples in a 44-byte PCM header. Numbers go out byte by byte, lowest first, so
// the result does not depend on the machine's byte order.
std::vector<uint8_t> Wav(const std::vector<int16_t>& s, int rate) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    const uint32_t bytes = uint32_t(s.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    u32(36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    // Format 1 is uncompressed PCM; the next field is the channel count.
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    // Bytes per second, then bytes per sample frame, then bits per sample. All three must change
    // together if the sample format does.
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(bytes);
    for (int16_t v : s) u16(uint16_t(v));
    return out;
}

// A short arpeggio over a kick on every beat, 120 bpm.
std::vector<int16_t> HouseSound(double seconds, int rate) {
    std::vector<int16_t> s(size_t(seconds * rate));
    const double notes[] = {261.63, 329.63, 392.0, 523.25, 392.0, 329.63};
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        const double step = std::fmod(t, 0.25), beat = std::fmod(t, 0.5);
        // Six quarter-second steps make a 1.5 second cycle; t = 1.0 falls on index 4, 392 Hz.
        const double f = notes[size_t(t / 0.25) % 6];
        double v = 0.25 * std::sin(2 * kPi * f * t) * std::exp(-step * 8.0);
        // The kick's sine starts near 130 Hz and drops towards 50 Hz as its inner exponential dies
        // away, which gives the thump.
        v += 0.5 * std::sin(2 * kPi * (50.0 + 80.0 * std::exp(-beat * 30.0)) * beat) *
             std::exp(-beat * 12.0);
        // Ramps in over 0.3 seconds and out over the last 0.5, so the clip starts and ends without
        // a click.
        const double fade = std::min({1.0, t / 0.3, (seconds - t) / 0.5});
        s[i] = int16_t(std::clamp(v * fade, -1.0, 1.0) * 30000.0);
    }
    return s;
}

std::vector<uint8_t> Gif(int side, int frames, double hue) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* g = EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* b, int n) {
            // Returning n reports a full write; the encoder treats a smaller number as an error.
            auto* o = static_cast<std::vector<uint8_t>*>(f->UserData);
            o->insert(o->end(), b, b + n);
            return n;
        },
        &err);
    if (!g) throw std::runtime_error("GIF encoder failed to start");
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) {
        double r, gg, b;
        Hue(hue + i / 16.0, r, gg, b);
        // Entry 0 is a darkened colour kept for the area outside the wheel; the pattern uses 1 to
        // 15.
        const double k = i == 0 ? 0.15 : 1.0;
        colours[i] = {GifByteType(r * k * 255), GifByteType(gg * k * 255),
                      GifByteType(b * k * 255)};
    }
    ColorMapObject* map = GifMakeMapObject(16, colours);
    // Looping and frame delays are extension blocks, which need the 89a version of the format.
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, side, side, 4, 0, map);
    // Loop for ever (the NETSCAPE2.0 block).
    const GifByteType loop[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block 1 with a 16-bit repeat count of 0, which means no limit.
    const GifByteType sub[] = {1, 0, 0};
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, sizeof loop, loop);
    EGifPutExtensionBlock(g, sizeof sub, sub);
    EGifPutExtensionTrailer(g);
    std::vector<GifPixelType> row(static_cast<size_t>(side), 0);
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock gcb{};
        // In hundredths of a second: 8 frames of 0.12 seconds turn once in 0.96 seconds.
        gcb.DelayTime = 12;
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        gcb.DisposalMode = DISPOSE_DO_NOT;
        GifByteType ext[4];
        const size_t n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        EGifPutImageDesc(g, 0, 0, side, side, false, nullptr);
        // Stops one step short of 1, because phase 1 looks the same as phase 0 and would show that
        // frame twice at the loop point.
        const double phase = double(f) / frames;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const double dx = x - side / 2.0, dy = y - side / 2.0;
                const double d = std::sqrt(dx * dx + dy * dy) / (side / 2.0);
                const double a = std::atan2(dy, dx) / (2 * kPi) + 0.5;
                // Angle times 3 gives three spiral arms that join where the angle wraps, and d
                // bends them. With side 96, the pixel at (72, 48) has a = 0.5 and d = 0.5: phase 0
                // gives colour 1, phase 0.5 gives colour 8.
                int c = d > 0.95 ? 0 : 1 + int(std::fmod(a * 3 + phase + d, 1.0) * 15);
                row[size_t(x)] = GifPixelType(std::clamp(c, 0, 15));
            }
            EGifPutLine(g, row.data(), side);
        }
    }
    // Closing writes the end of the stream, so out is complete only after this call.
    if (EGifCloseFile(g, &err) != GIF_OK) throw std::runtime_error("GIF encoding failed");
    GifFreeMapObject(map);
    return out;
}

struct PromoApp {
    const char* pkg;
    const char* title;
    const char* info;
    double hue;
};

const PromoApp kApps[] = {
    {"app.vintrel.cue", "Vintrel Cue", "Tap along to the beat", 0.05},
    {"app.vintrel.drift", "Drift Lines", "Steer a comet through neon roads", 0.22},
    {"app.vintrel.stack", "Stack Garden", "Grow a tower one block at a time", 0.38},
    {"app.vintrel.orbit", "Orbit Hop", "Jump from planet to planet", 0.55},
    {"app.vintrel.tiles", "Tile Painter", "Colour the board in one stroke", 0.71},
    {"app.vintrel.knots", "Knot Maker", "Untie the ropes before time runs out", 0.88},
};

}  // namespace

std::vector<NamedFile> HouseAdFiles() {
    constexpr int w = 180, h = 320, fps = 8;
    constexpr double seconds = 15.0;
    // 120 frames, numbered 000 to 119, the last one showing t = 14.875.
    const int frames = int(seconds * fps);
    std::vector<NamedFile> files;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\n  \"fps\": %d,\n  \"frames\": %d,\n  \"width\": %d,\n  \"height\": %d,\n"
                  "  \"audio\": \"Video/HouseAd/sound\"\n}\n",
                  fps, frames, w, h);
    const std::string clip = buf;
    files.push_back({"Video/HouseAd/clip.json", std::vector<uint8_t>(clip.begin(), clip.end())});
    for (int i = 0; i < frames; ++i) {
        std::snprintf(buf, sizeof buf, "Video/HouseAd/frame_%03d.png", i);
        files.push_back({buf, Png(HouseFrame(w, h, double(i) / fps, 0.6))});
    }
    files.push_back({"Video/HouseAd/sound.wav", Wav(HouseSound(seconds, 22050), 22050)});
    return files;
}

std::vector<NamedFile> PromotionFiles() {
    std::vector<NamedFile> files;
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<promotion>\n  <gifts>\n";
    for (const PromoApp& a : kApps) {
        const std::string pkg = a.pkg;
        // Text goes into the XML as it stands, so entries in kApps must not contain characters
        // such as & or <. The paths are relative to the promotion folder and must match the file
        // names added below.
        xml += "    <gift>\n      <title>" + std::string(a.title) + "</title>\n      <info>" +
               a.info + "</info>\n      <packagename>" + pkg +
               "</packagename>\n      <icon_imagePath>icons/" + pkg +
               ".png</icon_imagePath>\n      <icon_gifPath>gifs/" + pkg +
               ".gif</icon_gifPath>\n      <icon_bannerPath>banners/" + pkg +
               ".png</icon_bannerPath>\n    </gift>\n";
        // The hue also picks the moment drawn, so apps differ in ring and bar positions as well as
        // colour; 0.22 gives t = 2.2.
        Pic icon = HouseFrame(128, 128, a.hue * 10, a.hue);
        files.push_back({"promotion/icons/" + pkg + ".png", Png(icon)});
        files.push_back({"promotion/gifs/" + pkg + ".gif", Gif(96, 8, a.hue)});
        Pic banner = HouseFrame(600, 150, a.hue * 7, a.hue);
        files.push_back({"promotion/banners/" + pkg + ".png", Png(banner)});
    }
    xml += "  </gifts>\n</promotion>\n";
    files.push_back({"promotion/V2/GameAndroid.xml", std::vector<uint8_t>(xml.begin(), xml.end())});
    return files;
}

}  // namespace contentgen
