/*
 * Paints square song covers and robot avatars from a few random choices and encodes them as JPEG.
 * Each picture starts as a gradient on a Canvas; shapes are then laid over it in order, each
 * described by a signed distance function that Fill turns into soft-edged coverage. Covers also
 * get a vignette and text rendered from the Font. The random generator is seeded from the title or
 * the avatar number and its draws are used in sequence, so adding or moving a draw changes
 * everything chosen after it.
 */
#include "contentgen/art.h"

#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "contentgen/dsp.h"
#include "contentgen/rng.h"

namespace contentgen {

namespace {

// Channels are nominally 0..1 but nothing enforces that while painting; Canvas::Jpeg clamps them
// at the end.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped here, so callers keep it in
// range.
Rgb Mix(const Rgb& a, const Rgb& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hue in turns, saturation and value 0..1.
Rgb Hsv(double h, double s, double v) {
    // Wraps the hue, so callers may add offsets freely: 1.25 becomes 0.25. That lands in sector 1
    // with f = 0.5, and at full saturation and value gives (0.5, 1, 0).
    h = h - std::floor(h);
    double i = std::floor(h * 6.0);
    double f = h * 6.0 - i;
    double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    // A tiny negative hue can round to exactly 1.0 after wrapping, making i 6; the remainder
    // brings it back to sector 0, red.
    switch (static_cast<int>(i) % 6) {
        case 0:
            return {v, t, p};
        case 1:
            return {q, v, p};
        case 2:
            return {p, v, t};
        case 3:
            return {p, q, v};
        case 4:
            return {t, p, v};
        default:
            return {v, p, q};
    }
}

// A square picture stored row by row. At does no bounds check, while Blend clips, so drawing that
// may hang over the edge has to go through Blend.
class Canvas {
public:
    explicit Canvas(int size) : n_(size), px_(static_cast<size_t>(size * size)) {}
    int Size() const { return n_; }
    Rgb& At(int x, int y) { return px_[static_cast<size_t>(y * n_ + x)]; }

    void Blend(int x, int y, const Rgb& c, double a) {
        if (x < 0 || y < 0 || x >= n_ || y >= n_ || a <= 0) return;
        a = std::min(a, 1.0);
        Rgb& p = At(x, y);
        p = Mix(p, c, a);
    }
    // Fills a shape given by its signed distance (in pixels, negative inside), anti-aliased.
    template <class Sdf>
    void Fill(const Sdf& sdf, const Rgb& c, double alpha = 1.0) {
        for (int y = 0; y < n_; ++y) {
            for (int x = 0; x < n_; ++x) {
                // Sampled at the pixel's centre. A distance of 0 gives half coverage, 0.25 gives a
                // quarter, and beyond half a pixel either way the pixel is fully in or out, which
                // makes edges one pixel soft.
                double d = sdf(x + 0.5, y + 0.5);
                double cov = std::clamp(0.5 - d, 0.0, 1.0);
                if (cov > 0) Blend(x, y, c, cov * alpha);
            }
        }
    }

    std::vector<uint8_t> Jpeg(int quality) const {
        std::vector<uint8_t> rgb(px_.size() * 3);
        for (size_t i = 0; i < px_.size(); ++i) {
            // Clamping comes before the cast, since a value outside 0..255 would not fit a byte.
            // Rounding turns 0.5 into 128.
            rgb[i * 3 + 0] =
                static_cast<uint8_t>(std::lround(std::clamp(px_[i].r, 0.0, 1.0) * 255));
            rgb[i * 3 + 1] =
                static_cast<uint8_t>(std::lround(std::clamp(px_[i].g, 0.0, 1.0) * 255));
            rgb[i * 3 + 2] =
                static_cast<uint8_t>(std::lround(std::clamp(px_[i].b, 0.0, 1.0) * 255));
        }
        std::vector<uint8_t> out;
        // The encoder hands over its output in pieces, so each call appends. The lambda captures
        // nothing because it must convert to a plain C function pointer; the vector travels
        // through ctx instead.
        auto sink = [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            auto* p = static_cast<uint8_t*>(data);
            v->insert(v->end(), p, p + size);
        };
        if (!stbi_write_jpg_to_func(sink, &out, n_, n_, 3, rgb.data(), quality)) {
            throw std::runtime_error("JPEG encoding failed");
        }
        return out;
    }

private:
    int n_;
    std::vector<Rgb> px_;
};

// Negative inside, zero on the rim. Taking the absolute value and subtracting a half thickness
// turns the disc into a ring, as the covers and the smile do.
double Circle(double x, double y, double cx, double cy, double r) {
    return std::hypot(x - cx, y - cy) - r;
}

// hw and hh are half sizes that include the rounded corners. With hw 10, hh 5 and r 2, a point 12
// to the right of the centre gets qx = 4 and qy = -3, so the distance is 4 - 2 = 2; the centre
// itself gets -5.
double RoundBox(double x, double y, double cx, double cy, double hw, double hh, double r) {
    double qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

// A line with round ends of radius r. Clamping h keeps the nearest point between the two ends. The
// ends must differ, or the division is by zero.
double Segment(double x, double y, double ax, double ay, double bx, double by, double r) {
    double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    double h = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - dx * h, py - dy * h) - r;
}

// Overwrites every pixel, so it has to run before any shape. u is 0.5 at the centre; on a diagonal
// the corners reach past 0..1, hence the clamp.
void Gradient(Canvas& c, const Rgb& a, const Rgb& b, double angle) {
    const int n = c.Size();
    double dx = std::cos(angle), dy = std::sin(angle);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double u = ((x - n / 2.0) * dx + (y - n / 2.0) * dy) / n + 0.5;
            c.At(x, y) = Mix(a, b, std::clamp(u, 0.0, 1.0));
        }
    }
}

// Darkens with the square of the distance from the centre. At strength 0.5 the middle of an edge
// keeps about 76% of its brightness and a corner about 52%.
void Vignette(Canvas& c, double strength) {
    const int n = c.Size();
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double d = std::hypot(x - n / 2.0, y - n / 2.0) / (n * 0.72);
            double k = 1.0 - strength * d * d;
            Rgb& p = c.At(x, y);
            p = {p.r * k, p.g * k, p.b * k};
        }
    }
}

// Draws text centred on (cx, baseline) in white with a soft shadow; returns false if too wide.
bool Text(Canvas& c, const Font& font, const std::string& text, double px, double cx,
          double baseline, double maxWidth, const Rgb& color) {
    // info keeps pointing into the font's bytes, so the Font must stay alive during the call.
    // Offset index 0 selects the first face if the data is a collection.
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, font.Data().data(),
                        stbtt_GetFontOffsetForIndex(font.Data().data(), 0))) {
        throw std::runtime_error("font cannot be read");
    }
    float scale = stbtt_ScaleForPixelHeight(&info, static_cast<float>(px));
    // The width is summed from the same advances and kerning that later move the pen. This centres
    // the text, and lets a string that is too wide be refused before anything is drawn.
    double width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(&info, static_cast<unsigned char>(text[i]), &adv, &lsb);
        width += adv * scale;
        if (i + 1 < text.size()) {
            width +=
                scale * stbtt_GetCodepointKernAdvance(&info, static_cast<unsigned char>(text[i]),
                                                      static_cast<unsigned char>(text[i + 1]));
        }
    }
    if (width > maxWidth) return false;
    // The shadow of the whole string is drawn first, so no letter's shadow falls on its neighbour.
    // Its offset is 1/24 of the text height but at least one pixel: 92 px text shifts by about
    // 3.8.
    for (int pass = 0; pass < 2; ++pass) {
        double pen = cx - width / 2.0;
        const double shift = pass == 0 ? std::max(1.0, px / 24.0) : 0.0;
        const Rgb col = pass == 0 ? Rgb{0.05, 0.03, 0.1} : color;
        const double alpha = pass == 0 ? 0.45 : 1.0;
        for (size_t i = 0; i < text.size(); ++i) {
            int ch = static_cast<unsigned char>(text[i]);
            int adv, lsb;
            stbtt_GetCodepointHMetrics(&info, ch, &adv, &lsb);
            int w, h, xo, yo;
            // A horizontal scale of 0 means the same as the vertical one. xo and yo place the
            // bitmap relative to the pen and the baseline. A space has an empty bitmap, so only
            // the pen moves.
            unsigned char* bmp = stbtt_GetCodepointBitmap(&info, 0, scale, ch, &w, &h, &xo, &yo);
            int ox = static_cast<int>(std::lround(pen + shift)) + xo;
            int oy = static_cast<int>(std::lround(baseline + shift)) + yo;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    c.Blend(ox + x, oy + y, col, alpha * bmp[y * w + x] / 255.0);
                }
            }
            stbtt_FreeBitmap(bmp, nullptr);
            pen += adv * scale;
            if (i + 1 < text.size()) {
                pen += scale * stbtt_GetCodepointKernAdvance(
                                   &info, ch, static_cast<unsigned char>(text[i + 1]));
            }
        }
    }
    return true;
}

// Takes the first character of the first two words that start with a letter or digit: "Good 4 U"
// gives "G4". A word opening with punctuation adds nothing, because start is cleared after its
// first character.
std::string Initials(const std::string& title) {
    std::string out;
    bool start = true;
    for (char ch : title) {
        if (ch == ' ') {
            start = true;
            continue;
        }
        if (start && out.size() < 2 && std::isalnum(static_cast<unsigned char>(ch))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        start = false;
    }
    return out;
}

}  // namespace

Font::Font(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open font " + path);
    data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Rejects an empty or cut-off file here, since the font parser is later given only a pointer
    // and no length.
    if (data_.size() < 1024) throw std::runtime_error("font file too small: " + path);
}

// The title seeds the colours and positions, while songId only picks the motif, so id 5 gets the
// bands of case 1. Sizes are mostly fractions of n, so the design scales with the picture.
std::vector<uint8_t> MakeCover(const std::string& title, int songId, const Font& font, int size) {
    Rng rng(Rng::SeedOf(title, 0xC0FE));
    Canvas c(size);
    const double n = size;
    double hue = rng.Unit();
    Rgb a = Hsv(hue, 0.65, 0.55), b = Hsv(hue + rng.Range(0.08, 0.22), 0.8, 0.95);
    Gradient(c, a, b, rng.Range(0, 2 * kPi));
    Rgb accent = Hsv(hue + 0.5, 0.5, 1.0);
    Rgb light{1, 1, 1};
    switch (songId % 4) {
        case 0: {
            // Rings spreading from a point, like sound.
            double cx = rng.Range(0.3, 0.7) * n, cy = rng.Range(0.25, 0.55) * n;
            for (int k = 6; k >= 1; --k) {
                double r = k * n * 0.09;
                c.Fill([&](double x,
                           double y) { return std::fabs(Circle(x, y, cx, cy, r)) - n * 0.012; },
                       k % 2 ? accent : light, 0.35);
            }
            break;
        }
        case 1: {
            // Diagonal bands.
            double ang = rng.Range(0.4, 1.2);
            for (int k = -3; k <= 3; ++k) {
                double off = k * n * 0.16 + rng.Range(-8, 8);
                c.Fill(
                    [&](double x, double y) {
                        // u is the distance from a line through the centre, turned by ang and
                        // moved by off. Bands are 0.07 n wide and about 0.16 n apart: 18 and 41
                        // pixels at size 256.
                        double u = (x - n / 2) * std::cos(ang) + (y - n / 2) * std::sin(ang) - off;
                        return std::fabs(u) - n * 0.035;
                    },
                    k % 2 ? accent : light, 0.3);
            }
            break;
        }
        case 2: {
            // Scattered discs, a night of lanterns.
            for (int k = 0; k < 14; ++k) {
                double cx = rng.Unit() * n, cy = rng.Unit() * n * 0.8,
                       r = rng.Range(0.02, 0.09) * n;
                c.Fill([&](double x, double y) { return Circle(x, y, cx, cy, r); },
                       rng.Chance(0.5) ? accent : light, rng.Range(0.25, 0.6));
            }
            break;
        }
        default: {
            // A waveform across the cover over a big sun.
            double cx = n * 0.5, cy = n * 0.42;
            c.Fill([&](double x, double y) { return Circle(x, y, cx, cy, n * 0.28); }, accent,
                   0.55);
            double f = rng.Range(2.0, 4.0), ph = rng.Range(0, 6.28);
            for (int line = 0; line < 3; ++line) {
                double base = n * (0.42 + 0.08 * line);
                c.Fill(
                    [&](double x, double y) {
                        // The distance is measured straight up and down, so the line looks thinner
                        // where the wave is steep. Adding line to the phase keeps the three waves
                        // from running in step.
                        double wave = base + std::sin(x / n * f * 2 * kPi + ph + line) * n * 0.05;
                        return std::fabs(y - wave) - n * 0.008;
                    },
                    light, 0.7);
            }
            break;
        }
    }
    // Dims the background and motif but not the lettering, which is drawn afterwards.
    Vignette(c, 0.5);
    Text(c, font, Initials(title), n * 0.36, n / 2, n * 0.72, n * 0.9, light);
    // The full name when it fits, smaller names step down once.
    if (!Text(c, font, title, n * 0.085, n / 2, n * 0.9, n * 0.92, light)) {
        Text(c, font, title, n * 0.065, n / 2, n * 0.9, n * 0.95, light);
    }
    return c.Jpeg(88);
}

// Parts are painted from back to front, and each later part covers what lies under it, so the
// order of the Fill calls is part of the design.
std::vector<uint8_t> MakeAvatar(int number, int size) {
    Rng rng(Rng::SeedOf("robot_avatar", static_cast<uint64_t>(number)));
    Canvas c(size);
    const double n = size;
    double hue = rng.Unit();
    Gradient(c, Hsv(hue, 0.35, 0.95), Hsv(hue + 0.1, 0.55, 0.7), rng.Range(0, 2 * kPi));
    Rgb body = Hsv(hue + rng.Range(0.35, 0.65), rng.Range(0.2, 0.6), rng.Range(0.65, 0.95));
    Rgb dark = Mix(body, Rgb{0.08, 0.08, 0.12}, 0.6);
    Rgb glow = Hsv(rng.Unit(), 0.8, 1.0);
    // These are half sizes. Even the tallest head, 0.29 n, has its top at 0.27 n, so the antenna's
    // bulb ends at 0.08 n and stays inside the picture.
    const double hw = n * rng.Range(0.27, 0.34), hh = n * rng.Range(0.22, 0.29);
    const double cx = n / 2, cy = n * 0.56;
    const double corner = n * rng.Range(0.04, 0.14);

    // Antenna or ear bolts.
    if (rng.Chance(0.6)) {
        double top = cy - hh;
        c.Fill([&](double x,
                   double y) { return Segment(x, y, cx, top, cx, top - n * 0.13, n * 0.018); },
               dark);
        c.Fill([&](double x, double y) { return Circle(x, y, cx, top - n * 0.15, n * 0.04); },
               glow);
    }
    // Drawn separately from the antenna's chance, so a robot may have both, one or neither. The
    // bolts reach 0.01 n under the head, which is painted over them and leaves no gap.
    if (rng.Chance(0.6)) {
        for (double side : {-1.0, 1.0}) {
            c.Fill(
                [&](double x, double y) {
                    return RoundBox(x, y, cx + side * (hw + n * 0.03), cy, n * 0.04, n * 0.08,
                                    n * 0.02);
                },
                dark);
        }
    }
    // Head with an outline.
    c.Fill([&](double x,
               double y) { return RoundBox(x, y, cx, cy, hw + 2.5, hh + 2.5, corner + 2.5); },
           dark);
    // Covers all but a 2.5 pixel rim of the larger dark box. The corner radius grew by the same
    // amount there, which keeps the rim even around the corners.
    c.Fill([&](double x, double y) { return RoundBox(x, y, cx, cy, hw, hh, corner); }, body);
    // Eyes: round, square or a visor.
    const double ey = cy - hh * 0.25, ex = hw * 0.45, er = n * rng.Range(0.05, 0.08);
    switch (rng.Below(3)) {
        case 0:
            for (double side : {-1.0, 1.0}) {
                c.Fill([&](double x, double y) { return Circle(x, y, cx + side * ex, ey, er + 2); },
                       dark);
                c.Fill([&](double x, double y) { return Circle(x, y, cx + side * ex, ey, er); },
                       glow);
                c.Fill(
                    [&](double x, double y) {
                        return Circle(x, y, cx + side * ex + er * 0.3, ey - er * 0.3, er * 0.3);
                    },
                    Rgb{1, 1, 1});
            }
            break;
        case 1:
            for (double side : {-1.0, 1.0}) {
                c.Fill(
                    [&](double x, double y) {
                        return RoundBox(x, y, cx + side * ex, ey, er, er * 0.8, 2);
                    },
                    glow);
            }
            break;
        default:
            c.Fill([&](double x,
                       double y) { return RoundBox(x, y, cx, ey, hw * 0.8, er * 0.9, er * 0.9); },
                   dark);
            c.Fill(
                [&](double x, double y) {
                    return RoundBox(x, y, cx + rng.Range(-0.2, 0.2) * 0, ey, hw * 0.7, er * 0.45,
                                    er * 0.45);
                },
                glow);
            break;
    }
    // Mouth: a grille, a smile or a slot.
    const double my = cy + hh * 0.5;
    switch (rng.Below(3)) {
        case 0:
            c.Fill(
                [&](double x, double y) { return RoundBox(x, y, cx, my, hw * 0.5, hh * 0.16, 3); },
                dark);
            for (int k = -2; k <= 2; ++k) {
                c.Fill(
                    [&](double x, double y) {
                        return Segment(x, y, cx + k * hw * 0.18, my - hh * 0.1, cx + k * hw * 0.18,
                                       my + hh * 0.1, 1.0);
                    },
                    body);
            }
            break;
        case 1:
            c.Fill(
                [&](double x, double y) {
                    // A ring cut down to its lower part. Above the cut line the distance is at
                    // least the height over that line, so coverage fades out within half a pixel
                    // and only the smile remains.
                    double d = std::fabs(Circle(x, y, cx, my - hh * 0.35, hw * 0.45)) - n * 0.014;
                    return y < my - hh * 0.05 ? std::max(d, (my - hh * 0.05) - y) : d;
                },
                dark);
            break;
        default:
            c.Fill([&](double x,
                       double y) { return RoundBox(x, y, cx, my, hw * 0.35, n * 0.02, n * 0.02); },
                   dark);
            break;
    }
    return c.Jpeg(85);
}

}  // namespace contentgen
