#pragma once
// Drawn widgets: images and texts (and the invisible raycast area). Each is a component on an
// object with a RectTransform; the renderer reads what they expose through the draw list
// (engine/ui/draw_list.h).
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/tween/tween.h"
#include "engine/ui/font.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/sprite.h"

namespace engine::ui {

class Graphic : public Component, public ColorTarget {
public:
    const Vec4& color() const { return color_; }
    void SetColor(const Vec4& c) { color_ = c; }
    // Colour with the alpha of the canvas groups above multiplied in.
    Vec4 EffectiveColor() const;

    // Takes pointer input (the topmost such widget under the pointer receives it).
    bool raycastTarget = true;
    // Whether this graphic is drawn at all (the raycast area is not).
    virtual bool Draws() const { return true; }

    RectTransform* rectTransform() const;

    Vec4 GetTweenColor() const override { return color_; }
    void SetTweenColor(const Vec4& c) override { color_ = c; }
    const Object* TweenOwner() const override { return this; }
    Kind colorKind() const override { return Kind::Widget; }

private:
    Vec4 color_{1.0f};
};

// Receives pointer input without drawing: full-screen drag areas, row touch zones.
class RaycastArea : public Graphic {
public:
    bool Draws() const override { return false; }
};

class Image : public Graphic {
public:
    enum class Type { Simple, Sliced, Filled };
    // Horizontal origin 0 = left, 1 = right; vertical 0 = bottom, 1 = top; radial 0 = bottom,
    // 1 = right, 2 = top, 3 = left.
    enum class FillMethod { Horizontal, Vertical, Radial360 };

    // A catalogue sprite by name ("" shows a plain rectangle of the colour). Throws SpriteError
    // for a name the catalogue does not know.
    void SetSprite(const std::string& name);
    void SetSprite(SpritePtr sprite) { sprite_ = std::move(sprite); }
    const SpritePtr& sprite() const { return sprite_; }
    std::string spriteName() const { return sprite_ ? sprite_->name : std::string(); }
    // Shown instead of sprite() while set (a button's pressed or disabled look).
    void SetOverrideSprite(SpritePtr sprite) { override_ = std::move(sprite); }
    const SpritePtr& overrideSprite() const { return override_; }
    const SpritePtr& activeSprite() const { return override_ ? override_ : sprite_; }

    // The rectangle takes the sprite's native size.
    void SetNativeSize();

    Type type = Type::Simple;
    FillMethod fillMethod = FillMethod::Horizontal;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool preserveAspect = false;
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float f);

private:
    SpritePtr sprite_, override_;
    float fillAmount_ = 1.0f;
};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

// One glyph placed by the layout: its pen position on the baseline, in the text's local space.
struct PlacedGlyph {
    uint32_t codepoint;
    Vec2 pen;
    float advance;
};
struct TextLine {
    std::string text;
    float width = 0;
    Vec2 origin{0.0f};  // pen position of the first glyph on the baseline (local space)
};
struct TextLayout {
    std::string font;
    float fontSize = 0;
    float lineHeight = 0;
    float ascent = 0;
    std::vector<TextLine> lines;
    std::vector<PlacedGlyph> glyphs;
    float width = 0;   // widest line
    float height = 0;  // all lines
};

class Text : public Graphic {
public:
    Text() { raycastTarget = false; }

    const std::string& text() const { return text_; }
    void SetText(std::string t) { text_ = std::move(t); }
    const std::string& font() const { return font_; }
    // Throws FontError when the font does not exist.
    void SetFont(const std::string& name);
    int fontSize = 28;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wrap = true;               // wrap at the rectangle's width
    bool truncateVertical = false;  // drop lines that fall below the rectangle
    float lineSpacing = 1.0f;
    // A dark ring drawn under the glyphs (canvas units; 0: none), so a text reads over any
    // theme's sky, bright snow or busy planet rings alike. It takes the text's alpha as well.
    float outlineWidth = 0.0f;
    Vec4 outlineColor{0.0f, 0.0f, 0.0f, 0.85f};

    // The width the text needs on one line per paragraph, and the height it needs wrapped at
    // the rectangle's current width; measured from the font.
    float preferredWidth() const;
    float preferredHeight() const;
    float PreferredHeightAt(float width) const;

    // Lines and glyphs placed in the rectangle, as the renderer draws them.
    TextLayout Layout() const;

private:
    TextLayout LayoutAt(float wrapWidth, const Rect* place) const;
    std::string text_;
    std::string font_ = kDefaultFont;
};

// Widget colour and fill tweens (target the widget, linked to it).
TweenPtr DOColor(Graphic& g, const Vec4& to, float duration);
TweenPtr DOFade(Graphic& g, float alpha, float duration);
TweenPtr DOFillAmount(Image& image, float to, float duration);
TweenPtr DOAnchorPos(RectTransform& rect, const Vec2& to, float duration);
TweenPtr DOSizeDelta(RectTransform& rect, const Vec2& to, float duration);

}  // namespace engine::ui
