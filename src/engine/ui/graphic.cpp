/*
 * Implements the drawn widgets: colour and sprite state, text layout, and tweens on widget
 * properties. Text measuring and text drawing share one path, LayoutAt, which splits the string
 * into paragraphs, wraps them with Wrap, measures the lines and, when given a rectangle, places
 * every glyph. Because the preferred sizes come from the same code, they agree with what Layout
 * places. Nothing is cached, so each call lays the text out afresh.
 */
#include "engine/ui/graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"

namespace engine::ui {

RectTransform* Graphic::rectTransform() const {
    return EnsureRect(gameObject());
}

Vec4 Graphic::EffectiveColor() const {
    Vec4 c = color_;
    c.a *= GroupAlpha(gameObject());
    return c;
}

void Image::SetSprite(const std::string& name) {
    if (name.empty()) {
        sprite_.reset();
        return;
    }
    // Require throws for an unknown name before the assignment, so the old sprite stays in place.
    sprite_ = SpriteCatalog::Require(name);
}

void Image::SetNativeSize() {
    // An override sprite wins here, so the size follows the sprite being shown.
    const SpritePtr& s = activeSprite();
    if (!s) return;
    rectTransform()->SetSize(Vec2(float(s->width), float(s->height)));
}

void Image::SetFillAmount(float f) {
    fillAmount_ = std::clamp(f, 0.0f, 1.0f);
}

void Text::SetFont(const std::string& name) {
    // The font is loaded for its check alone; font_ changes after that succeeds, so a failed call
    // leaves the text usable.
    Font::Get(name);  // throws for a missing font
    font_ = name;
}

namespace {

bool IsSpace(uint32_t c) {
    return c == ' ' || c == '\t';
}

// Width of the code points in [from, to). Kerning is added between neighbours inside the range and
// not after the last one, which matches how LayoutAt moves its pen.
float Measure(const Font& f, const std::vector<uint32_t>& cps, size_t from, size_t to, float size) {
    float w = 0;
    for (size_t i = from; i < to; ++i) {
        w += f.Advance(cps[i], size);
        if (i + 1 < to) w += f.Kerning(cps[i], cps[i + 1], size);
    }
    return w;
}

// Greedy word wrap of one paragraph; returns [begin, end) ranges of code points. A word longer
// than the line is cut where it stops fitting (at least one character per line).
std::vector<std::pair<size_t, size_t>> Wrap(const Font& f, const std::vector<uint32_t>& cps,
                                            float size, float width) {
    std::vector<std::pair<size_t, size_t>> lines;
    const size_t n = cps.size();
    size_t start = 0;
    while (true) {
        // With 10 units per character and a width of 30, "ab cd" keeps "ab" (20), finds "ab cd"
        // (50) too wide and yields [0, 2) and [3, 5). An empty paragraph yields [0, 0), which
        // keeps blank lines in the text.
        size_t end = start;
        size_t i = start;
        bool full = false;
        while (i < n) {
            size_t j = i;
            while (j < n && IsSpace(cps[j])) ++j;
            size_t k = j;
            while (k < n && !IsSpace(cps[k])) ++k;
            if (k == j) {  // only spaces remain
                i = n;
                break;
            }
            if (Measure(f, cps, start, k, size) <= width) {
                end = k;
                i = k;
                continue;
            }
            // No word has fitted on this line yet, so this one is cut. At 10 units per character
            // and width 25, "abcdef" becomes [0, 2), [2, 4), [4, 6).
            if (end == start) {
                size_t m = j;
                while (m < k && Measure(f, cps, start, m + 1, size) <= width) ++m;
                // When not even the first character fits, it is taken regardless; otherwise start
                // would not move and the loop would not end.
                end = std::max(m, j + (m == j ? 1 : 0));
            }
            full = true;
            break;
        }
        lines.emplace_back(start, end);
        if (!full) break;
        start = end;
        while (start < n && IsSpace(cps[start])) ++start;
        // Reached when a cut took the last character of the paragraph; going on would add an empty
        // line.
        if (start >= n) break;
    }
    return lines;
}

}  // namespace

// A wrapWidth of 0 or less means no wrapping. Without a place, just the sizes are filled in, and
// lines and glyphs stay empty.
TextLayout Text::LayoutAt(float wrapWidth, const Rect* place) const {
    auto font = Font::Get(font_);
    const float size = float(fontSize);
    TextLayout L;
    L.font = font_;
    L.fontSize = size;
    L.lineHeight = font->LineHeight(size) * lineSpacing;
    L.ascent = font->Ascent(size);
    std::vector<uint32_t> all = DecodeUtf8(text_);
    std::vector<std::vector<uint32_t>> paragraphs(1);
    for (uint32_t c : all) {
        if (c == '\r') continue;
        if (c == '\n')
            paragraphs.emplace_back();
        else
            paragraphs.back().push_back(c);
    }
    // Points into paragraphs, which must not grow once the lines are made.
    struct Line {
        const std::vector<uint32_t>* cps;
        size_t a, b;
        float width;
    };
    std::vector<Line> lines;
    for (const auto& p : paragraphs) {
        if (wrapWidth > 0) {
            for (auto [a, b] : Wrap(*font, p, size, wrapWidth)) {
                size_t e = b;
                while (e > a && IsSpace(p[e - 1])) --e;
                // Trailing spaces are trimmed before measuring, or centred and right-aligned lines
                // would sit too far left.
                lines.push_back(Line{&p, a, e, Measure(*font, p, a, e, size)});
            }
        } else {
            size_t e = p.size();
            while (e > 0 && IsSpace(p[e - 1])) --e;
            lines.push_back(Line{&p, 0, e, Measure(*font, p, 0, e, size)});
        }
    }
    // paragraphs starts with one entry, so an empty text would otherwise count as one line high.
    if (all.empty()) lines.clear();
    for (const Line& l : lines) L.width = std::max(L.width, l.width);
    L.height = float(lines.size()) * L.lineHeight;
    if (!place) return L;

    const Rect& r = *place;
    // The enum's order is relied on: MiddleRight is 5, giving column 2 and row 1. With y up, a
    // rectangle at y 0 of height 100 and two lines of 30 put top at 50 + 30 = 80 in the middle
    // row.
    int col = int(alignment) % 3, row = int(alignment) / 3;
    float top;  // top of the text block
    if (row == 0)
        top = r.y + r.height;
    else if (row == 1)
        top = r.y + r.height * 0.5f + L.height * 0.5f;
    else
        top = r.y + L.height;
    // Centre the font's own line box within each line's slot.
    float inner = font->LineHeight(size);
    // With a font line of 30, spacing 1.2 and ascent 24, the slot is 36 and the baseline lies 3 +
    // 24 = 27 below its top.
    float baselineOffset = (L.lineHeight - inner) * 0.5f + L.ascent;
    for (size_t k = 0; k < lines.size(); ++k) {
        const Line& l = lines[k];
        float baseline = top - float(k) * L.lineHeight - baselineOffset;
        // The 0.01 keeps a line that fits exactly from being lost to rounding. Later lines lie
        // lower when the line height is positive, so the loop stops; width and height still count
        // the dropped lines.
        if (truncateVertical && top - float(k + 1) * L.lineHeight < r.y - 0.01f) break;
        float x = col == 0   ? r.x
                  : col == 1 ? r.x + (r.width - l.width) * 0.5f
                             : r.x + r.width - l.width;
        TextLine tl;
        tl.width = l.width;
        tl.origin = Vec2(x, baseline);
        float pen = x;
        for (size_t i = l.a; i < l.b; ++i) {
            uint32_t c = (*l.cps)[i];
            AppendUtf8(tl.text, c);
            float adv = font->Advance(c, size);
            // The stored advance leaves out kerning, which goes into the pen position of the next
            // glyph.
            L.glyphs.push_back(PlacedGlyph{c, Vec2(pen, baseline), adv});
            pen += adv;
            if (i + 1 < l.b) pen += font->Kerning(c, (*l.cps)[i + 1], size);
        }
        L.lines.push_back(std::move(tl));
    }
    return L;
}

float Text::preferredWidth() const {
    return LayoutAt(0, nullptr).width;
}

float Text::PreferredHeightAt(float width) const {
    // 0 would switch wrapping off in LayoutAt, so a collapsed rectangle is given a tiny positive
    // width instead.
    return LayoutAt(wrap ? std::max(width, 1e-3f) : 0.0f, nullptr).height;
}

float Text::preferredHeight() const {
    return PreferredHeightAt(rectTransform()->rect().width);
}

TextLayout Text::Layout() const {
    Rect r = rectTransform()->rect();
    return LayoutAt(wrap ? std::max(r.width, 1e-3f) : 0.0f, &r);
}

TweenPtr DOColor(Graphic& g, const Vec4& to, float duration) {
    // The cast and the engine:: prefix pick the general ColorTarget tween instead of this
    // overload.
    return engine::DOColor(static_cast<ColorTarget&>(g), to, duration);
}
TweenPtr DOFade(Graphic& g, float alpha, float duration) {
    return engine::DOFade(static_cast<ColorTarget&>(g), alpha, duration);
}

TweenPtr DOFillAmount(Image& image, float to, float duration) {
    Image* im = &image;
    // The lambdas hold a bare pointer to the image; SetLink ties the tween to that image. Values
    // outside 0 to 1 are clamped by SetFillAmount.
    auto t = To<float>([im] { return im->fillAmount(); },
                       [im](const float& v) { im->SetFillAmount(v); }, to, duration);
    t->SetTarget(im);
    return t->SetLink(im);
}

TweenPtr DOAnchorPos(RectTransform& rect, const Vec2& to, float duration) {
    RectTransform* r = &rect;
    auto t = To<Vec2>([r] { return r->anchoredPosition(); },
                      [r](const Vec2& v) { r->SetAnchoredPosition(v); }, to, duration);
    t->SetTarget(r);
    return t->SetLink(r);
}

TweenPtr DOSizeDelta(RectTransform& rect, const Vec2& to, float duration) {
    RectTransform* r = &rect;
    auto t = To<Vec2>([r] { return r->sizeDelta(); }, [r](const Vec2& v) { r->SetSizeDelta(v); },
                      to, duration);
    t->SetTarget(r);
    return t->SetLink(r);
}

}  // namespace engine::ui
