#pragma once
// The canvas (the root of a widget tree, mapped onto the screen), its reference-resolution
// scaler, group faders and masks.
//
// A canvas object carries Canvas, RectTransform and usually CanvasScaler. Its rectangle is the
// screen divided by the scale factor, centred on the screen: with the portrait reference
// 720 x 1280 matched on width, a 540 x 960 window gives a 720 x 1280 canvas at scale 0.75.
// With keepReferenceFrame a screen wider than the reference keeps the whole portrait frame:
// 1280 x 720 gives a 720 x 1280 canvas at scale 0.5625, centred, and the sides show the scene.
//
// bottomInset keeps a strip at the bottom of the screen out of the canvas (a docked banner's
// place, as phone layouts keep a safe area): the rectangle loses that many canvas units of height
// at the bottom, so whatever is anchored to the bottom edge sits above the strip.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

class CanvasScaler : public Component {
public:
    enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
    enum class ScreenMatchMode { MatchWidthOrHeight, Expand, Shrink };

    ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
    Vec2 referenceResolution{720.0f, 1280.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    // 0: follow the width, 1: follow the height; between: a weighted (logarithmic) blend.
    float matchWidthOrHeight = 0.0f;
    float scaleFactor = 1.0f;  // ConstantPixelSize
    // On a screen wider than the reference (landscape), follow the height and keep the canvas
    // the reference's width, so nothing anchored to the top or the sides falls off the screen.
    bool keepReferenceFrame = false;

    float ComputeScale(float screenWidth, float screenHeight) const;
    // The canvas rectangle's size in canvas units on that screen.
    Vec2 CanvasSize(float screenWidth, float screenHeight) const;

private:
    bool WiderThanReference(float screenWidth, float screenHeight) const;
};

class Canvas : public Component {
public:
    Canvas();
    ~Canvas() override;

    int sortingOrder = 0;
    // Canvas units kept free at the bottom of the screen (0: the canvas reaches the bottom).
    float bottomInset = 0.0f;
    // The camera object that renders this canvas (the scene's "UICamera"), when it has one.
    Ref<GameObject> worldCamera;

    float scaleFactor() const;
    // The canvas rectangle's size in canvas units.
    Vec2 size() const;
    // Canvas local space (origin at the centre, y up) to screen pixels.
    Mat4 CanvasToScreen() const;
    bool isRootCanvas() const;

    // Active root canvases in draw order (sorting order, then creation order).
    static std::vector<Canvas*> All();
    // The same into out (its room kept: a per-frame caller allocates nothing).
    static void All(std::vector<Canvas*>& out);

    void Awake() override;

private:
    float Inset() const;
    uint64_t serial_;
};

// Fades a whole subtree and decides whether it takes input.
class CanvasGroup : public Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

// Clips the widgets below it to its rectangle (drawing and input alike).
class Mask : public Component {
public:
    bool showMaskGraphic = true;
};

// What the groups above (and on) an object say, up to its canvas.
float GroupAlpha(const GameObject* go);
bool GroupsBlockRaycasts(const GameObject* go);
bool GroupsInteractable(const GameObject* go);

// Fader tweens (target &group, linked to its object).
TweenPtr DOFade(CanvasGroup& group, float alpha, float duration);

}  // namespace engine::ui
