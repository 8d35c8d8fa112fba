/*
 * Runs the small widgets that panels carry and makes them available to layouts by type name.
 * RegisterPanelWidgets has to run before a layout names one of these types. The factories with
 * settings refuse unknown keys, set the plain values at once and leave references to other objects
 * to a deferred step. From then on the widgets drive themselves through Start, OnEnable and
 * Update: the hint card follows the player's input device, the highlight moves by frame time and
 * the overlay averages frames over an interval. Objects are held through Ref and looked up on use,
 * so an absent one is skipped.
 */
#include "ui/panel_widgets.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/json_number.h"
#include "engine/ui/canvas.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/layout.h"
#include "events/delay_to_invoke.h"
#include "services/promo_manager.h"
#include "ui/store_button.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::ui::LayoutContext;

// ----- GameTipPanel --------------------------------------------------------------------------

std::string GameTipPanel::CardText(bool touchScreen) {
    return touchScreen ? "Keep your finger on the screen and slide left and right to land on the "
                         "tiles of the ball's colour."
                       : "Hold the mouse button down and drag with the mouse left and right to "
                         "land on the tiles of the ball's colour.";
}

std::string GameTipPanel::StartText(bool touchScreen) {
    return touchScreen ? "Hold and drag to start" : "Hold the button and drag with the mouse";
}

// Only a pointer depends on touchScreen: a keyboard or controller player gets the key or button
// words even on a device with a touch screen.
std::string GameTipPanel::CardText(engine::InputDevice last, bool touchScreen) {
    switch (last) {
        case engine::InputDevice::Keyboard:
            return "Press Space to start and steer with the arrow keys to land on the tiles of "
                   "the ball's colour.";
        case engine::InputDevice::Controller:
            return "Press A to start and steer with the d-pad or the left stick to land on the "
                   "tiles of the ball's colour.";
        case engine::InputDevice::Pointer:
            // Leaves the switch for the finger-or-mouse wording below.
            break;
    }
    return CardText(touchScreen);
}

std::string GameTipPanel::StartText(engine::InputDevice last, bool touchScreen) {
    switch (last) {
        case engine::InputDevice::Keyboard:
            return "Press Space to start";
        case engine::InputDevice::Controller:
            return "Press A to start";
        case engine::InputDevice::Pointer:
            break;
    }
    return StartText(touchScreen);
}

// Writes both texts and records in worded_ the device they were written for, which is what Update
// compares with. An object without a "Text" child, or whose child has no Text component, is passed
// over.
void GameTipPanel::Word() {
    const bool touch = engine::Input::hasTouchScreen();
    worded_ = engine::Input::lastDevice();
    auto word = [](GameObject* at, const std::string& text) {
        if (GameObject* t = at ? at->Find("Text") : nullptr)
            if (auto* label = t->GetComponent<engine::ui::Text>()) label->SetText(text);
    };
    word(gameObject(), CardText(worded_, touch));
    word(StartTips.Get(), StartText(worded_, touch));
}

void GameTipPanel::Update() {
    // Rewording only on a change of device keeps the texts from being set again on every frame.
    if (engine::Input::lastDevice() != worded_) Word();
}

void GameTipPanel::OnEnable() {
    Word();
    GameObject* close = btnClose.Get();
    if (!close) return;
    // The close button stays hidden for the first two seconds each time the card is enabled, so
    // the card cannot be dismissed at once by that button.
    close->SetActive(false);
    // The delayed call holds a Ref instead of the raw pointer, because the button may be gone when
    // the two seconds are over.
    engine::Ref<GameObject> ref(close);
    StartRoutine(DelayToInvoke::DelayToInvokeDo(
        [ref] {
            if (GameObject* c = ref.Get()) c->SetActive(true);
        },
        2.0f));
}

void GameTipPanel::CloseClick() {
    // The start hint is optional; the card hides itself either way.
    if (GameObject* s = StartTips.Get()) s->SetActive(true);
    gameObject()->SetActive(false);
}

// ----- UIShiny -------------------------------------------------------------------------------

void UIShiny::Start() {
    if (auto* root = rootImage.Get()) {
        // The size is read once here, so the sweep keeps this range even if the image is resized
        // later.
        Vec2 s = root->rectTransform()->size();
        width = s.x;
        height = s.y;
    }
    if (auto* hi = rightImage.Get()) {
        // The highlight starts one full width (or height) before the centre position, the same
        // place Update sends it back to after a sweep.
        Vec3 p = hi->transform().localPosition();
        if (moveMethod == MoveMethod::Horizontal)
            p.x = -width;
        else
            p.y = -height;
        hi->rectTransform()->SetLocalPosition(p);
    }
}

void UIShiny::Update() {
    auto* hi = rightImage.Get();
    if (!hi) return;
    Vec3 p = hi->transform().localPosition();
    // The step scales with frame time, so the sweep's pace does not depend on the frame rate:
    // speed 5 gives 500 units a second, about 8.3 units in a frame of 1/60 s.
    float step = speed * 100.0f * engine::Time::deltaTime();
    if (moveMethod == MoveMethod::Horizontal) {
        p.x += step;
        // A sweep runs from -width to width and then jumps back. With a width of 200 and speed 5
        // that is 400 units, or about 0.8 s. Any overshoot past the end is dropped.
        if (p.x >= width) p.x = -width;
    } else {
        p.y += step;
        if (p.y >= height) p.y = -height;
    }
    hi->rectTransform()->SetLocalPosition(p);
}

// ----- ShowFPS -------------------------------------------------------------------------------

std::string ShowFPS::label() const {
    char buf[32];
    // to_chars writes the shortest form that reads back as the same float, such as "29.5", and
    // adds no terminator, so the string is cut at res.ptr. 32 characters are ample for a float.
    auto res = std::to_chars(buf, buf + sizeof buf, m_FPS);
    return "FPS: " + std::string(buf, res.ptr);
}

void ShowFPS::Start() {
    // The target frame rate is applied even when the object is on no canvas and no label gets
    // made.
    engine::Time::SetTargetFrameRate(TargetFrame);
    engine::ui::RectTransform* rt = engine::ui::RectOf(gameObject());
    engine::ui::Canvas* canvas = rt ? rt->rootCanvas() : nullptr;
    if (!canvas) return;
    GameObject* go = GameObject::Create("FPSLabel", canvas->gameObject());
    auto* r = go->AddComponent<engine::ui::RectTransform>();
    // Anchors and pivot all sit at the top-left corner, so the offset set in PlaceLabel counts
    // from there, with negative y going down.
    r->SetAnchors(Vec2(0, 1), Vec2(0, 1));
    r->SetPivot(Vec2(0, 1));
    auto* t = go->AddComponent<engine::ui::Text>();
    t->alignment = engine::ui::TextAnchor::UpperLeft;
    t->SetColor(engine::Vec4(1.0f, 0.5f, 0.0f, 1.0f));
    // PlaceLabel works through text_, so it has to be set before the call.
    text_ = t;
    PlaceLabel();
}

void ShowFPS::PlaceLabel() {
    auto* t = text_.Get();
    if (!t) return;
    // The label is placed in screen pixels: (50, 20) from the top-left, a 300 x 300 box.
    float s = 1.0f;
    // Sizes on a canvas are multiplied by its scale factor, so dividing by it keeps the label the
    // same size in pixels. At a factor of 2 the box becomes 150 x 150, the offset (25, -10) and
    // the font 20.
    if (auto* c = t->rectTransform()->rootCanvas()) s = c->scaleFactor();
    auto* r = t->rectTransform();
    r->SetSizeDelta(Vec2(300.0f, 300.0f) / s);
    r->SetAnchoredPosition(Vec2(50.0f, -20.0f) / s);
    // A large scale factor could round the font size to 0, so 1 is the floor.
    t->fontSize = std::max(1, int(std::lround(40.0f / s)));
    t->SetText(label());
}

void ShowFPS::Update() {
    m_FrameCount += 1;
    timePassed += engine::Time::deltaTime();
    // The rate is an average over the interval, not a single frame's value: 61 frames in 2.03 s
    // give about 30. Until the first interval has passed the label shows 0.
    if (timePassed > fpsMeasuringDelta) {
        m_FPS = float(m_FrameCount) / timePassed;
        timePassed = 0.0f;
        m_FrameCount = 0;
    }
    // Placing the label on every frame also follows a change of the canvas scale, not just a new
    // value.
    PlaceLabel();
}

// ----- layout types --------------------------------------------------------------------------

namespace {

// Reports each key of a component block that is neither in keys nor one of "type" and "comment",
// which every block may have. A misspelt setting is thus reported instead of silently leaving the
// default in place.
void OnlyKeys(const nlohmann::json& props, GameObject* go, LayoutContext& ctx,
              std::initializer_list<const char*> keys) {
    for (auto it = props.begin(); it != props.end(); ++it) {
        bool ok = it.key() == "type" || it.key() == "comment";
        for (const char* k : keys) ok = ok || it.key() == k;
        if (!ok)
            ctx.Fail(
                go, "'" + props.value("type", std::string()) + "': unknown key '" + it.key() + "'");
    }
}

std::string PathProp(const nlohmann::json& props, const char* key, GameObject* go,
                     LayoutContext& ctx, const std::string& def) {
    if (!props.contains(key)) return def;
    // The type is checked before the get below, which throws a JSON type error of its own on a
    // value that is not a string.
    if (!props[key].is_string()) ctx.Fail(go, std::string("'") + key + "' must be a path");
    return props[key].get<std::string>();
}

float NumProp(const nlohmann::json& props, const char* key, GameObject* go, LayoutContext& ctx,
              float def) {
    // A missing key means the default; a key that is present but is no usable number is reported.
    if (!props.contains(key)) return def;
    float v = 0.0f;
    if (!engine::JsonFloat(props[key], v))
        ctx.Fail(go, std::string("'") + key + "' must be a number within range");
    return v;
}

}  // namespace

void RegisterPanelWidgets() {
    using engine::ui::RegisterLayoutComponent;
    RegisterStoreButtons();
    // The promotion widgets of the kit stand in the song list's rows and the more-games screen.
    VintrelTools::RegisterPromotionWidgets();
    // "MyButton" stands for the whole set registered below, so a repeated call stops here. The two
    // calls above run every time.
    if (engine::ui::IsLayoutComponentRegistered("MyButton")) return;

    RegisterLayoutComponent("MyButton", [](GameObject* go, const nlohmann::json&, LayoutContext&) {
        return go->AddComponent<MyButton>();
    });

    RegisterLayoutComponent(
        "UIShiny",
        [](GameObject* go, const nlohmann::json& p, LayoutContext& ctx) -> engine::Component* {
            OnlyKeys(p, go, ctx, {"rootImage", "rightImage", "moveMethod", "speed"});
            auto* s = go->AddComponent<UIShiny>();
            s->speed = NumProp(p, "speed", go, ctx, 5.0f);
            std::string method = p.value("moveMethod", std::string("Horizontal"));
            if (method == "Horizontal")
                s->moveMethod = UIShiny::MoveMethod::Horizontal;
            else if (method == "Vertical")
                s->moveMethod = UIShiny::MoveMethod::Vertical;
            else
                ctx.Fail(go, "UIShiny: 'moveMethod' must be \"Horizontal\" or \"Vertical\"");
            // The root path defaults to ".", while the highlight has no default and has to be
            // named.
            std::string root = PathProp(p, "rootImage", go, ctx, ".");
            std::string right = PathProp(p, "rightImage", go, ctx, "");
            if (right.empty()) ctx.Fail(go, "UIShiny needs 'rightImage'");
            engine::Ref<UIShiny> ref(s);
            // The paths are resolved in the deferred step. It reaches the component through a Ref
            // in case that is gone by then, and it uses ctx by reference, so the context has to
            // outlive it.
            ctx.Defer([ref, go, root, right, &ctx] {
                UIShiny* sh = ref.Get();
                if (!sh) return;
                auto* ri = ctx.Resolve(go, root)->GetComponent<engine::ui::Image>();
                auto* hi = ctx.Resolve(go, right)->GetComponent<engine::ui::Image>();
                if (!ri || !hi)
                    ctx.Fail(go, "UIShiny: 'rootImage' and 'rightImage' must be images");
                sh->rootImage = ri;
                sh->rightImage = hi;
            });
            return s;
        });

    RegisterLayoutComponent(
        "GameTipPanel",
        [](GameObject* go, const nlohmann::json& p, LayoutContext& ctx) -> engine::Component* {
            OnlyKeys(p, go, ctx, {"btnClose", "StartTips"});
            auto* card = go->AddComponent<GameTipPanel>();
            // Keys and a controller reach the card's close button through the focus ring.
            go->AddComponent<engine::ui::FocusScope>();
            std::string close = PathProp(p, "btnClose", go, ctx, "");
            std::string tips = PathProp(p, "StartTips", go, ctx, "");
            engine::Ref<GameTipPanel> ref(card);
            ctx.Defer([ref, go, close, tips, &ctx] {
                GameTipPanel* c = ref.Get();
                if (!c) return;
                // Both references are optional: an empty path leaves the Ref unset, and the card's
                // methods check for that.
                if (!close.empty()) {
                    GameObject* b = ctx.Resolve(go, close);
                    c->btnClose = b;
                    if (auto* btn = b->GetComponent<engine::ui::Button>()) {
                        // Listeners already on the button are removed first, so a click runs
                        // CloseClick and nothing else added before.
                        btn->onClick.RemoveAllListeners();
                        btn->onClick.AddListener([ref] {
                            if (GameTipPanel* card = ref.Get()) card->CloseClick();
                        });
                    }
                }
                if (!tips.empty()) c->StartTips = ctx.Resolve(go, tips);
            });
            return card;
        });

    RegisterLayoutComponent(
        "ShowFPS",
        [](GameObject* go, const nlohmann::json& p, LayoutContext& ctx) -> engine::Component* {
            OnlyKeys(p, go, ctx, {"fpsMeasuringDelta", "TargetFrame"});
            auto* f = go->AddComponent<ShowFPS>();
            f->fpsMeasuringDelta = NumProp(p, "fpsMeasuringDelta", go, ctx, 2.0f);
            // The number is read as a float and cut to an integer, so 59.9 becomes 59.
            f->TargetFrame = int(NumProp(p, "TargetFrame", go, ctx, 30.0f));
            return f;
        });
}

}  // namespace tavorix
