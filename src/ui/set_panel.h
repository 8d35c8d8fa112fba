#pragma once
// The settings panel, opened from the main view (menu form) or from a run's pause button
// (in-game form, SetIsGameing(true) right after showing it). Every row applies at once: music
// and effect volume go to the sound players, vibration strength is stored and felt as a short
// preview, sensitivity is what the steering uses, quality switches the render preset, the palette
// switch paints the next run's tiles and ball in the colour-blind palette (TilePalette). Closing
// the in-game form hands the touch back to the run (ResumeTouch, repeated posts count as one);
// closing the menu form lets the main view play its show animation (MainShow).
//
// The audio offset row moves the run's music clock (milliseconds, positive: the sound reaches
// the ear late) in steps, or by calibration: the player taps along to a steady beat, and the
// median lateness of the taps is proposed and applied, but only when the taps agree (their
// spread below OffsetCalibration::kMaxSpreadMs); uneven taps change nothing. The visual offset
// row beside it moves the picture instead (tiles and ball drawn earlier or later, judging
// unchanged), calibrated the same way with the sound off, tapping as a ball lands.
//
// Both forms end a run's pause the same way: Restart and Home show an interstitial first (the
// kit's AdController), and Home opens the main view 0.2 s after the panel goes.
//
// Layout (UIPanel/SetPanel): each setting row has a touch zone ("dragArea") over a slider that
// only shows the value; a press or drag anywhere on the zone sets it. Widget paths are fixed in
// set_panel.cpp (kPaths) and checked when the panel is made.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/transform.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "ui/ui_base.h"

namespace tavorix {

// Taps against a steady beat (beats at interval, 2 interval, ... from the start).
class OffsetCalibration {
public:
    static constexpr double kInterval = 0.5;  // seconds between beats (120 per minute)
    static constexpr int kTaps = 8;           // taps that make one measurement
    static constexpr int kMaxSpreadMs = 30;   // taps further apart than this do not agree
    static constexpr int kMaxOffsetMs = 300;  // the range of the offset setting

    struct Result {
        int medianMs = 0;  // proposed offset: the median lateness, rounded
        int spreadMs = 0;  // latest minus earliest tap, rounded
        bool agree = false;
    };

    void Start() { taps_.clear(); }
    // A tap at t seconds from the start; taps before the first half beat count for nothing.
    void AddTap(double t);
    size_t TapCount() const { return taps_.size(); }
    bool Complete() const { return taps_.size() >= size_t(kTaps); }
    // The measurement once kTaps taps are in.
    std::optional<Result> Measure() const;

private:
    std::vector<double> taps_;  // lateness of each tap, seconds (negative: early)
};

class SetPanel : public UIBase {
public:
    bool isGameing = false;
    float sensitivity = 0.0f;
    engine::Ref<engine::ui::Slider> bgmSlider, soundSlider, shakeSlider;
    engine::Ref<engine::GameObject> bgmTouch, soundTouch, vibrTouch, sensiTouch;
    engine::Ref<engine::GameObject> sensitivityBtn;
    engine::Ref<engine::ui::Text> sensitivityText;
    engine::Ref<engine::GameObject> restartBtn, homeBtn, qualityItem, qualityIcon;
    engine::Ref<engine::GameObject> paletteItem, paletteIcon;  // menu form only, as quality
    // An on/off switch's track in each state (its knob moves to the right when on).
    static constexpr const char* kSwitchOnSprite = "toggle_bg_on";
    static constexpr const char* kSwitchOffSprite = "toggle_bg";
    static constexpr int kOffsetFontSize = 30;  // the offset's value, smaller when it is long
    std::vector<engine::Ref<engine::GameObject>> fixItems;
    std::vector<engine::Vec2> fixItemPos;
    engine::Ref<engine::ui::Text> offsetText;
    engine::Ref<engine::ui::Text> visualText;
    engine::Ref<engine::GameObject> visualItem;  // menu form only, as quality
    engine::Ref<engine::GameObject> calibNode, calibBeat;
    engine::Ref<engine::ui::Text> calibText;
    // The sign-in row: "icon", "Text", "icon_coin", "Text_num"; the reward it pays once.
    engine::Ref<engine::GameObject> FbImage;
    engine::Ref<engine::ui::Text> addCoinText;
    // The sensitivity test pad: a drag on shooterTouch moves the marker shoter by the drag times
    // (1 + the stored sensitivity), the steering's own factor, between the x of moveMin and
    // moveMax (minX, maxX).
    engine::Ref<engine::GameObject> shooterTouch, shoter, moveMin, moveMax;
    float minX = -300.0f, maxX = 300.0f;
    engine::Vec2 touchPoint;
    static constexpr float homeDelay = 0.2f;  // s between leaving a run and the main view

    void SetIsGameing(bool v);
    bool IsGameing() const { return isGameing; }
    // Every opening starts as the menu form; the run's pause button switches it after showing.
    void OnShow(bool animation) override;
    void RefreshUI() override;
    void OnHide(bool animation) override;
    // The manager has hidden the panel already (and OnHide gave the touch back to a run).
    void KeyBackAction() override;
    void CloseClick() override;
    void RestartGame();
    void GoHome();
    void SetQuality();
    // Signs in through the title screen's flow (100 coins once, the save fetched); nothing when
    // signed in already.
    void FacebookTouch();
    void RefreshFacebook();
    void SetPalette();
    void SetBGMValue();
    void SetSoundsValue();
    void SetShakeValue();
    void SetSensitivity(float value);
    // The offset setting, clamped to +-kMaxOffsetMs: stored and shown; the next run uses it.
    void SetOffsetMs(int ms);
    static int OffsetMs();
    // The visual offset (milliseconds, positive: the picture reaches the eye late, so the ball
    // is drawn that much ahead), clamped the same way; judging never moves with it.
    void SetVisualOffsetMs(int ms);
    static int VisualOffsetMs();

    // Calibration screen: opening starts the beat; the pad takes the taps.
    void CalibrateClick();
    // The visual tap test: the same screen with the sound off and a ball that hops on the beat;
    // the player taps as it lands.
    void VisualCalibrateClick();
    bool calibratingVisual() const { return calibVisual_; }
    void CalibBack();
    void CalibTap();
    bool calibrating() const { return calibrating_; }
    const OffsetCalibration& calibration() const { return calib_; }

    // The value a touch gives on a row: 0 at its left edge, 1 at its right; within 0.001 of an
    // edge it snaps there.
    static float ValueFromTouch(engine::GameObject* zone, const engine::Vec2& screen);

    void Update() override;

protected:
    void OnCreate() override;

private:
    void ShowOffset();
    void ShowQuality(bool animate);
    void ShowPalette();
    // A switch (the parent of its knob) shown on or off.
    void ShowSwitch(engine::GameObject* knob, bool on);
    float Touch(engine::GameObject* zone, engine::ui::PointerEventData& e);
    engine::Vec2 PadPoint(const engine::Vec2& screen) const;

    bool calibrating_ = false;
    bool calibVisual_ = false;
    bool closedFromRun_ = false;  // the last hide closed the in-game form
    double calibStart_ = 0.0;
    int beatsPlayed_ = 0;
    OffsetCalibration calib_;
};

}  // namespace tavorix
