#include "contentgen/icon.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace contentgen {

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Straight-alpha canvas; shapes are composited "over" with coverage from a signed distance.
class IconCanvas {
public:
    explicit IconCanvas(int n) : n_(n), px_(static_cast<size_t>(n) * static_cast<size_t>(n)) {}

    template <class Sdf, class Colour>
    void Fill(const Sdf& sdf, const Colour& colour) {
        // Distances are in pixels of this canvas, so the edge is one pixel wide at every size.
        for (int y = 0; y < n_; ++y) {
            for (int x = 0; x < n_; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double cov = std::clamp(0.5 - sdf(px, py), 0.0, 1.0);
                if (cov <= 0) continue;
                Rgba c = colour(px / n_, py / n_);
                Over(px_[static_cast<size_t>(y) * n_ + x], c, cov * c.a);
            }
        }
    }

    std::vector<uint8_t> Png() const {
        std::vector<uint8_t> rgba(px_.size() * 4);
        auto byte = [](double v) {
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        };
        for (size_t i = 0; i < px_.size(); ++i) {
            rgba[i * 4 + 0] = byte(px_[i].r);
            rgba[i * 4 + 1] = byte(px_[i].g);
            rgba[i * 4 + 2] = byte(px_[i].b);
            rgba[i * 4 + 3] = byte(px_[i].a);
        }
        std::vector<uint8_t> out;
        auto sink = [](void* ctx, void* data, int size) {
            auto* v = static_cast<std::vector<uint8_t>*>(ctx);
            auto* p = static_cast<uint8_t*>(data);
            v->insert(v->end(), p, p + size);
        };
        if (!stbi_write_png_to_func(sink, &out, n_, n_, 4, rgba.data(), n_ * 4)) {
            throw std::runtime_error("PNG encoding of the icon failed");
        }
        return out;
    }

private:
    static void Over(Rgba& dst, const Rgba& src, double a) {
        const double outA = a + dst.a * (1 - a);
        if (outA <= 0) return;
        auto mix = [&](double s, double d) { return (s * a + d * dst.a * (1 - a)) / outA; };
        dst = {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), outA};
    }

    int n_;
    std::vector<Rgba> px_;
};

double RoundBox(double x, double y, double cx, double cy, double hw, double hh, double r) {
    const double qx = std::fabs(x - cx) - hw + r, qy = std::fabs(y - cy) - hh + r;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - r;
}

// A convex quad (corners in order) as a signed distance: the largest of the edge distances,
// good enough for the one-pixel anti-aliased edge.
double Quad(double x, double y, const double (&p)[4][2]) {
    double d = -1e9;
    for (int i = 0; i < 4; ++i) {
        const double ax = p[i][0], ay = p[i][1];
        const double bx = p[(i + 1) % 4][0], by = p[(i + 1) % 4][1];
        const double ex = bx - ax, ey = by - ay, len = std::hypot(ex, ey);
        // Corners run clockwise on screen (y down), so the cross product is negative inside.
        d = std::max(d, ((x - ax) * ey - (y - ay) * ex) / len);
    }
    return d;
}

Rgba Lerp(const Rgba& a, const Rgba& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

}  // namespace

const std::vector<int>& AppIconSizes() {
    static const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

std::vector<uint8_t> MakeAppIcon(int size) {
    if (size < 8 || size > 1024) throw std::runtime_error("icon size out of range");
    IconCanvas c(size);
    const double n = size;

    // Background: rounded square, deep blue at the top to violet at the bottom.
    const Rgba top{0.07, 0.09, 0.26, 1}, bottom{0.36, 0.12, 0.48, 1};
    c.Fill([&](double x,
               double y) { return RoundBox(x, y, n / 2, n / 2, n * 0.47, n * 0.47, n * 0.2); },
           [&](double, double v) { return Lerp(top, bottom, v); });

    // Three tiles in perspective along the path the ball takes: far on the right lane, then the
    // left, then the near one in the middle that the ball is about to land on.
    const double horizon = 0.26, nearY = 0.93;
    auto yAt = [&](double t) { return (horizon + (nearY - horizon) * t * t) * n; };
    auto laneX = [&](double lane, double t) { return n / 2 + lane * (0.07 + 0.2 * t) * n; };
    auto halfW = [&](double t) { return (0.035 + 0.12 * t) * n; };
    struct Tile {
        double t0, t1, lane;
    };
    for (const Tile& tile :
         {Tile{0.18, 0.32, 1.0}, Tile{0.45, 0.62, -1.0}, Tile{0.74, 0.97, 0.0}}) {
        const double ya = yAt(tile.t0), yb = yAt(tile.t1);
        const double xa = laneX(tile.lane, tile.t0), xb = laneX(tile.lane, tile.t1);
        const double quad[4][2] = {{xa - halfW(tile.t0), ya},
                                   {xa + halfW(tile.t0), ya},
                                   {xb + halfW(tile.t1), yb},
                                   {xb - halfW(tile.t1), yb}};
        const Rgba colour = Lerp({0.3, 0.75, 1.0, 0.8}, {0.55, 1.0, 0.95, 1.0}, tile.t1);
        c.Fill([&](double x, double y) { return Quad(x, y, quad); },
               [&](double, double) { return colour; });
    }

    // The ball in mid-hop above the near tile: its shadow on the tile, a soft glow, then the
    // ball with a highlight.
    const double bx = n * 0.5, by = n * 0.5, br = n * 0.12;
    const double sy = yAt(0.86);
    c.Fill([&](double x, double y) { return std::hypot((x - bx) / 1.9, y - sy) - br * 0.35; },
           [&](double, double) {
               return Rgba{0.05, 0.1, 0.25, 0.45};
           });
    c.Fill([&](double x, double y) { return std::hypot(x - bx, y - by) - br * 1.7; },
           [&](double u, double v) {
               const double d = std::hypot(u * n - bx, v * n - by) / (br * 1.7);
               return Rgba{1.0, 0.8, 0.35, 0.45 * (1 - d) * (1 - d)};
           });
    c.Fill([&](double x, double y) { return std::hypot(x - bx, y - by) - br; },
           [&](double u, double v) {
               const double d = std::hypot(u * n - (bx - br * 0.35), v * n - (by - br * 0.35)) / br;
               return Lerp({1.0, 0.98, 0.85, 1}, {1.0, 0.55, 0.2, 1}, d * 0.8);
           });
    return c.Png();
}

}  // namespace contentgen
