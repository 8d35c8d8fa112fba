/*
 * Turns a fixed table of simple flag designs into a numbered country list, its JSON text and PNG
 * flag images. The table order is the shared key: the list numbers its entries from 1 in that
 * order, and drawing a flag uses the id minus 1 to find the design again. Names live in a second
 * table and are joined by country code when the list is first built. A flag is painted pixel by
 * pixel, first the band colour and then the emblem over it, and is encoded in memory, so no file
 * is written here.
 */
#include "contentgen/countries.h"

#include <stb_image_write.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace contentgen {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kRed{206, 17, 38}, kWhite{255, 255, 255}, kBlue{0, 56, 147}, kGreen{0, 146, 70},
    kYellow{252, 209, 22}, kBlack{20, 20, 20}, kOrange{255, 136, 62}, kSky{117, 170, 219},
    kNavy{0, 36, 125}, kMaroon{141, 27, 61}, kDarkGreen{0, 106, 68};

// How a flag is drawn: bands across or down, an emblem on top.
enum class Bands { Horizontal, Vertical };
// MakeFlag has one case for each kind and no default, so a kind added here without a case there
// would draw the bands alone.
enum class Emblem { None, Disc, Star, NordicCross, Canton, Cross, Triangle, Crescent };

struct Design {
    const char* code;
    Bands bands;
    // Needs at least one colour, because MakeFlag indexes it for every pixel. Repeating a colour
    // makes a wider band: red, yellow, yellow, red gives a yellow band half the height of the
    // flag.
    std::vector<Rgb> colours;  // equal bands in order (top to bottom, left to right)
    Emblem emblem = Emblem::None;
    Rgb emblemColour = kWhite;
    Rgb emblemInner = kWhite;  // second colour of an emblem (the inner cross, the canton star)
};

// One entry per country, in table order.
const std::vector<Design>& Designs() {
    // The position in this table becomes the country id, so inserting or moving an entry renumbers
    // those after it. Each code also needs an entry in NameOf.
    static const std::vector<Design> d = {
        {"US",
         Bands::Horizontal,
         {kRed, kWhite, kRed, kWhite, kRed, kWhite, kRed},
         Emblem::Canton,
         kNavy,
         kWhite},
        {"GB", Bands::Horizontal, {kNavy}, Emblem::Cross, kWhite, kRed},
        {"FR", Bands::Vertical, {kBlue, kWhite, kRed}},
        {"DE", Bands::Horizontal, {kBlack, kRed, kYellow}},
        {"IT", Bands::Vertical, {kGreen, kWhite, kRed}},
        {"ES", Bands::Horizontal, {kRed, kYellow, kYellow, kRed}},
        {"JP", Bands::Horizontal, {kWhite}, Emblem::Disc, kRed},
        {"CN", Bands::Horizontal, {kRed}, Emblem::Canton, kRed, kYellow},
        {"KR", Bands::Horizontal, {kWhite}, Emblem::Disc, kBlue},
        {"IN", Bands::Horizontal, {kOrange, kWhite, kGreen}, Emblem::Disc, kNavy},
        {"BR", Bands::Horizontal, {kGreen}, Emblem::Disc, kBlue},
        {"CA", Bands::Vertical, {kRed, kWhite, kWhite, kRed}, Emblem::Star, kRed},
        {"MX", Bands::Vertical, {kDarkGreen, kWhite, kRed}, Emblem::Disc, {140, 90, 40}},
        {"AR", Bands::Horizontal, {kSky, kWhite, kSky}, Emblem::Disc, kYellow},
        {"RU", Bands::Horizontal, {kWhite, kBlue, kRed}},
        {"UA", Bands::Horizontal, {{0, 87, 183}, {255, 215, 0}}},
        {"PL", Bands::Horizontal, {kWhite, kRed}},
        {"NL", Bands::Horizontal, {kRed, kWhite, kBlue}},
        {"BE", Bands::Vertical, {kBlack, kYellow, kRed}},
        {"SE",
         Bands::Horizontal,
         {{0, 106, 167}},
         Emblem::NordicCross,
         {254, 204, 0},
         {254, 204, 0}},
        {"NO", Bands::Horizontal, {kRed}, Emblem::NordicCross, kWhite, kNavy},
        {"DK", Bands::Horizontal, {kRed}, Emblem::NordicCross, kWhite, kWhite},
        {"FI", Bands::Horizontal, {kWhite}, Emblem::NordicCross, {0, 47, 108}, {0, 47, 108}},
        {"IE", Bands::Vertical, {{22, 155, 98}, kWhite, kOrange}},
        {"AT", Bands::Horizontal, {kRed, kWhite, kRed}},
        {"CH", Bands::Horizontal, {kRed}, Emblem::Cross, kWhite, kWhite},
        {"TR", Bands::Horizontal, {kRed}, Emblem::Crescent, kWhite},
        {"ID", Bands::Horizontal, {kRed, kWhite}},
        {"TH", Bands::Horizontal, {kRed, kWhite, kNavy, kNavy, kWhite, kRed}},
        {"VN", Bands::Horizontal, {kRed}, Emblem::Star, kYellow},
        {"PH", Bands::Horizontal, {kBlue, kRed}, Emblem::Triangle, kWhite},
        {"NG", Bands::Vertical, {{0, 135, 81}, kWhite, {0, 135, 81}}},
        {"ZA", Bands::Horizontal, {kRed, kWhite, kBlue}, Emblem::Triangle, kGreen},
        {"EG", Bands::Horizontal, {kRed, kWhite, kBlack}},
        {"AU", Bands::Horizontal, {kNavy}, Emblem::Star, kWhite},
        {"NZ", Bands::Horizontal, {kNavy}, Emblem::Star, kRed},
        {"PT", Bands::Vertical, {{0, 102, 0}, kRed, kRed}, Emblem::Disc, kYellow},
        {"GR",
         Bands::Horizontal,
         {kBlue, kWhite, kBlue, kWhite, kBlue, kWhite, kBlue, kWhite, kBlue},
         Emblem::Canton,
         kBlue,
         kWhite},
        {"CO", Bands::Horizontal, {kYellow, kYellow, kBlue, kRed}},
        {"CL", Bands::Horizontal, {kWhite, kRed}, Emblem::Canton, kBlue, kWhite},
        {"SA", Bands::Horizontal, {kDarkGreen}, Emblem::Crescent, kWhite},
        {"MY",
         Bands::Horizontal,
         {kRed, kWhite, kRed, kWhite, kRed, kWhite},
         Emblem::Canton,
         kNavy,
         kYellow},
        {"PK",
         Bands::Vertical,
         {kWhite, kDarkGreen, kDarkGreen, kDarkGreen},
         Emblem::Crescent,
         kWhite},
        {"QA", Bands::Vertical, {kWhite, kMaroon, kMaroon}},
    };
    return d;
}

const char* NameOf(const std::string& code) {
    static const std::pair<const char*, const char*> names[] = {
        {"US", "United States"}, {"GB", "United Kingdom"}, {"FR", "France"},
        {"DE", "Germany"},       {"IT", "Italy"},          {"ES", "Spain"},
        {"JP", "Japan"},         {"CN", "China"},          {"KR", "South Korea"},
        {"IN", "India"},         {"BR", "Brazil"},         {"CA", "Canada"},
        {"MX", "Mexico"},        {"AR", "Argentina"},      {"RU", "Russia"},
        {"UA", "Ukraine"},       {"PL", "Poland"},         {"NL", "Netherlands"},
        {"BE", "Belgium"},       {"SE", "Sweden"},         {"NO", "Norway"},
        {"DK", "Denmark"},       {"FI", "Finland"},        {"IE", "Ireland"},
        {"AT", "Austria"},       {"CH", "Switzerland"},    {"TR", "Turkey"},
        {"ID", "Indonesia"},     {"TH", "Thailand"},       {"VN", "Vietnam"},
        {"PH", "Philippines"},   {"NG", "Nigeria"},        {"ZA", "South Africa"},
        {"EG", "Egypt"},         {"AU", "Australia"},      {"NZ", "New Zealand"},
        {"PT", "Portugal"},      {"GR", "Greece"},         {"CO", "Colombia"},
        {"CL", "Chile"},         {"SA", "Saudi Arabia"},   {"MY", "Malaysia"},
        {"PK", "Pakistan"},      {"QA", "Qatar"},
    };
    // Matched by code, so the order of the names does not have to follow the designs.
    for (const auto& [c, n] : names)
        if (code == c) return n;
    // A design without a name stops the first call of Countries(), before a list or flag can be
    // made from it.
    throw std::logic_error("no name for country " + code);
}

// Works in polar form: the edge of the star lies at a distance from the centre that depends on the
// angle, r at the points and 0.382 r in the notches. The vertical difference is taken as cy - y
// because image rows grow downwards, and this keeps the star upright.
bool InStar(double x, double y, double cx, double cy, double r) {
    // A five-pointed star as the union of its five triangles around the centre.
    const double dx = x - cx, dy = cy - y;
    const double dist = std::hypot(dx, dy);
    if (dist > r) return false;
    const double pi = 3.14159265358979323846;
    // Measures the angle from straight up, so that one point faces the top.
    double a = std::atan2(dy, dx) - pi / 2;
    const double sector = 2 * pi / 5;
    // Folds all five points onto one sector. The inner fmod can be negative, and adding a sector
    // before the second one brings the angle into 0 up to sector.
    a = std::fmod(std::fmod(a, sector) + sector, sector);
    const double off = std::abs(a - sector / 2) / (sector / 2);  // 0 between points, 1 at a point
    const double inner = r * 0.382;
    // The limit runs linearly from notch to point. With r = 10 it is 3.82 in a notch, 6.91 halfway
    // and 10 at a point.
    return dist <= inner + (r - inner) * off;
}

}  // namespace

const std::vector<Country>& Countries() {
    // Built once, on the first call. If a name is missing the exception leaves the static unset,
    // and the next call tries again.
    static const std::vector<Country> list = [] {
        std::vector<Country> out;
        int id = 1;
        for (const Design& d : Designs()) out.push_back({id++, d.code, NameOf(d.code)});
        return out;
    }();
    return list;
}

std::string CountryJson() {
    // The ordered type writes the keys as id, code, name; the default json type would sort them by
    // name.
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const Country& c : Countries())
        all.push_back({{"id", c.id}, {"code", c.code}, {"name", c.name}});
    return all.dump(2) + "\n";
}

std::vector<uint8_t> MakeFlag(const Country& c, int w, int h) {
    // The id is the table position plus 1. at() throws std::out_of_range for an id outside the
    // table, including 0, which wraps to a huge index.
    const Design& d = Designs().at(static_cast<size_t>(c.id - 1));
    // Three bytes per pixel, rows from top to bottom without padding. The size is multiplied as
    // int, so w * h * 3 must fit in one.
    std::vector<uint8_t> px(static_cast<size_t>(w * h * 3));
    auto put = [&](int x, int y, Rgb col) {
        uint8_t* p = &px[static_cast<size_t>((y * w + x) * 3)];
        p[0] = col.r;
        p[1] = col.g;
        p[2] = col.b;
    };
    const int n = static_cast<int>(d.colours.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Since y < h and x < w, the integer division stays below n. With 3 bands and a height
            // of 100, row 33 gives 99 / 100 = 0 and row 34 gives 102 / 100 = 1.
            const int band = d.bands == Bands::Horizontal ? y * n / h : x * n / w;
            Rgb col = d.colours[static_cast<size_t>(band)];
            // Shapes are tested at the pixel centre, hence the 0.5. The fractions fx and fy serve
            // shapes that stretch with the flag; the pixel distances below keep discs and stars
            // round when the flag is wider than high.
            const double fx = (x + 0.5) / w, fy = (y + 0.5) / h;  // 0..1
            const double cx = w / 2.0, cy = h / 2.0, px_ = x + 0.5, py = y + 0.5;
            switch (d.emblem) {
                case Emblem::None:
                    break;
                case Emblem::Disc:
                    if (std::hypot(px_ - cx, py - cy) < h * 0.3) col = d.emblemColour;
                    break;
                case Emblem::Star:
                    if (InStar(px_, py, cx, cy, h * 0.34)) col = d.emblemColour;
                    break;
                case Emblem::NordicCross: {
                    // The upright stands left of the middle, at 37 percent of the width. The inner
                    // cross is tested second so that it covers the outer one; designs with equal
                    // colours show a single plain cross.
                    const double bar = h * 0.2, inner = h * 0.08, vx = w * 0.37;
                    if (std::abs(px_ - vx) < bar / 2 || std::abs(py - cy) < bar / 2)
                        col = d.emblemColour;
                    if (std::abs(px_ - vx) < inner / 2 || std::abs(py - cy) < inner / 2)
                        col = d.emblemInner;
                    break;
                }
                case Emblem::Cross: {
                    const double bar = h * 0.22, inner = h * 0.12;
                    // Emblem colours with equal red and green values select a short cross with
                    // arms of equal length, as for CH. At a height of 100 its arms are 22 wide and
                    // reach 32 from the centre. Otherwise, as for GB, the arms run to the edges
                    // and a narrower inner cross is drawn over them.
                    const bool square =
                        d.emblemColour.r == d.emblemInner.r && d.emblemColour.g == d.emblemInner.g;
                    const double reach = square ? h * 0.32 : 1e9;
                    const bool arm = (std::abs(px_ - cx) < bar / 2 && std::abs(py - cy) < reach) ||
                                     (std::abs(py - cy) < bar / 2 && std::abs(px_ - cx) < reach);
                    if (arm) col = d.emblemColour;
                    if (!square &&
                        (std::abs(px_ - cx) < inner / 2 || std::abs(py - cy) < inner / 2))
                        col = d.emblemInner;
                    break;
                }
                case Emblem::Canton:
                    // The star is centred in the corner box, at half of 0.42 and half of 0.54.
                    // When the box has the colour of the field, as for CN, only the star is seen.
                    if (fx < 0.42 && fy < 0.54) {
                        col = d.emblemColour;
                        if (InStar(px_, py, w * 0.21, h * 0.27, h * 0.16)) col = d.emblemInner;
                    }
                    break;
                case Emblem::Triangle:
                    // The base is the whole left edge and the tip lies at 45 percent of the width
                    // at half height. A quarter of the way down the limit is 0.225.
                    if (fx < 0.45 * (1.0 - std::abs(fy - 0.5) * 2.0)) col = d.emblemColour;
                    break;
                case Emblem::Crescent: {
                    const double r = h * 0.28;
                    const bool outer = std::hypot(px_ - cx * 0.9, py - cy) < r;
                    // A smaller disc shifted right is cut out of the first. Its left edge is at
                    // -0.45 r, which leaves a body 0.55 r thick, and its right edge at 1.15 r lies
                    // beyond the outer disc, so the crescent opens to the right.
                    const bool cut = std::hypot(px_ - (cx * 0.9 + r * 0.35), py - cy) < r * 0.8;
                    if (outer && !cut) col = d.emblemColour;
                    break;
                }
            }
            put(x, y, col);
        }
    }
    std::vector<uint8_t> out;
    // The encoder takes a plain function pointer, so the lambda captures nothing and reaches the
    // output vector through the context argument. It appends, so data arriving in several pieces
    // would still be joined in order.
    auto sink = [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        const auto* b = static_cast<const uint8_t*>(data);
        o->insert(o->end(), b, b + size);
    };
    // The last argument is the length of a row in bytes and must match the unpadded layout of px.
    // A zero result means that encoding failed, and it is turned into an exception so that no
    // partial image is returned.
    if (!stbi_write_png_to_func(sink, &out, w, h, 3, px.data(), w * 3))
        throw std::runtime_error(std::string("cannot encode the flag of ") + c.code);
    return out;
}

}  // namespace contentgen
