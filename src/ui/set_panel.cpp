/*
 * Connects the settings rows to the stored settings and runs the tap calibration for the two
 * offsets. OnCreate finds the widgets and wires the touch zones; a press or drag becomes a value
 * from 0 to 1, which the matching Set method applies at once, and RefreshUI reads the stored
 * values back into the rows. The flag isGameing chooses between the two forms and decides on
 * closing who is told: the run or the main view. Calibration shares one start time between Update,
 * which gives the beat, and CalibTap, which times the taps against it.
 */
#include "ui/set_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/game_config.h"
#include "data/music_name.h"
#include "data/player_keys.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/tween/tween.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "player/audio_manager.h"
#include "player/game_quality.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "player/tile_palette.h"
#include "services/ad_controller.h"
#include "services/fb_manager.h"
#include "services/platform_tool.h"
#include "ui/login_panel.h"
#include "ui/menu_links.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::Vec2;
using engine::Vec4;
using engine::ui::PointerEventData;
using engine::ui::PointerEvents;

namespace {
constexpr float kFixLift = 100.0f;  // how far the lower rows move up in the in-game form
// The knob's x when a switch is on; off is the mirror image, -40.
constexpr float kQualityOnX = 40.0f;
constexpr int kOffsetStepMs = 5;
}  // namespace

// ---- calibration ------------------------------------------------------------------------------

void OffsetCalibration::AddTap(double t) {
    if (t < 0.5 * kInterval) return;  // before the first beat could be heard
    // The nearest beat is the one the tap is held against. With beats every 0.5 s, a tap at 1.04 s
    // belongs to the beat at 1.0 and is 0.04 late; one at 0.96 s is 0.04 early. The lateness
    // therefore stays within a quarter of a second either way, and a tap 0.3 s after a beat counts
    // as 0.2 s before the next.
    const double beat = std::round(t / kInterval) * kInterval;
    taps_.push_back(t - beat);
}

std::optional<OffsetCalibration::Result> OffsetCalibration::Measure() const {
    if (!Complete()) return std::nullopt;
    // Works on a copy of the last kTaps taps, since sorting would destroy the order they came in.
    std::vector<double> v(taps_.end() - kTaps, taps_.end());
    std::sort(v.begin(), v.end());
    // With an even count the median is the mean of the two middle values, here the 4th and 5th of
    // eight. Sorted taps of 20, 25, 30, 30, 34, 36, 38 and 44 ms give (30 + 34) / 2 = 32 ms.
    const double median = (v[kTaps / 2 - 1] + v[kTaps / 2]) / 2.0;
    Result r;
    r.medianMs = int(std::lround(median * 1000.0));
    r.spreadMs = int(std::lround((v.back() - v.front()) * 1000.0));
    // The spread limit is strict: the 24 ms between 20 and 44 agree, exactly 30 ms do not.
    r.agree = r.spreadMs < kMaxSpreadMs && std::abs(r.medianMs) <= kMaxOffsetMs;
    return r;
}

// ---- panel ----------------------------------------------------------------------------------

void SetPanel::OnCreate() {
    // Finds a widget or throws, so the rest of the class can use these references without testing
    // them for null.
    auto need = [this](const char* path) {
        engine::GameObject* g = FindWidget(path);
        if (!g) throw engine::ui::LayoutError(std::string("SetPanel: missing '") + path + "'");
        return g;
    };
    auto slider = [&](const char* path) {
        auto* s = need(path)->GetComponent<engine::ui::Slider>();
        if (!s) throw engine::ui::LayoutError(std::string("SetPanel: '") + path + "' is no slider");
        s->interactable = false;  // the row's touch zone sets it
        return s;
    };
    auto text = [&](const char* path) {
        auto* t = need(path)->GetComponent<engine::ui::Text>();
        if (!t) throw engine::ui::LayoutError(std::string("SetPanel: '") + path + "' is no text");
        return t;
    };
    bgmSlider = slider("frame/rows/bgm/slider");
    soundSlider = slider("frame/rows/sound/slider");
    shakeSlider = slider("frame/rows/vibr/slider");
    bgmTouch = need("frame/rows/bgm/touch");
    soundTouch = need("frame/rows/sound/touch");
    vibrTouch = need("frame/rows/vibr/touch");
    sensiTouch = need("frame/rows/sensi/touch");
    sensitivityBtn = need("frame/rows/sensi/touch/knob");
    sensitivityText = text("frame/rows/sensi/value");
    restartBtn = need("frame/btnRestart");
    homeBtn = need("frame/btnHome");
    qualityItem = need("frame/rows/quality");
    qualityIcon = need("frame/rows/quality/switch/icon");
    paletteItem = need("frame/rows/palette");
    paletteIcon = need("frame/rows/palette/switch/icon");
    offsetText = text("frame/rows/offset/value");
    visualText = text("frame/rows/visual/value");
    visualItem = need("frame/rows/visual");
    calibNode = need("calib");
    calibBeat = need("calib/box/beat");
    calibText = text("calib/box/info");
    FbImage = need("frame/rows/FbImage");
    addCoinText = text("frame/rows/FbImage/Text_num");
    // The results of these three lookups are dropped on purpose: they prove that the children
    // exist, because RefreshFacebook finds them again by name and uses them unchecked.
    text("frame/rows/FbImage/Text");
    need("frame/rows/FbImage/icon");
    need("frame/rows/FbImage/icon_coin");
    addCoinText->SetText("+" + std::to_string(GameConfig::facebookCoin));
    shooterTouch = need("frame/rows/shooter/touch");
    shoter = need("frame/rows/shooter/shoter");
    moveMin = need("frame/rows/shooter/moveMin");
    moveMax = need("frame/rows/shooter/moveMax");
    minX = engine::ui::RectOf(moveMin.Get())->anchoredPosition().x;
    maxX = engine::ui::RectOf(moveMax.Get())->anchoredPosition().x;
    // std::clamp needs its lower bound first, so the pad's markers may stand in either order in
    // the layout.
    if (minX > maxX) std::swap(minX, maxX);
    fixItems.clear();
    fixItemPos.clear();
    for (const char* p : {"frame/rows/sensi", "frame/rows/shooter", "frame/rows/offset"}) {
        fixItems.emplace_back(need(p));
        // The resting positions are kept by the same index as fixItems; SetIsGameing works from
        // them.
        fixItemPos.push_back(engine::ui::RectOf(need(p))->anchoredPosition());
    }

    // Gives a zone one handler for press, drag start and drag. Its second argument is true for the
    // first two and false while the finger moves, which lets the vibration row tell a fresh touch
    // from a small move.
    auto zone = [&](engine::GameObject* z, std::function<void(float, bool)> fn) {
        auto* pe = z->GetComponent<PointerEvents>();
        if (!pe) throw engine::ui::LayoutError("SetPanel: a row's touch zone takes no drag");
        pe->onPointerDown = [this, z, fn](PointerEventData& e) { fn(Touch(z, e), true); };
        pe->onBeginDrag = pe->onPointerDown;
        pe->onDrag = [this, z, fn](PointerEventData& e) { fn(Touch(z, e), false); };
    };
    zone(bgmTouch.Get(), [this](float v, bool) {
        // SetBGMValue takes its number from the slider, so the slider must be set first; the
        // effect and vibration rows work the same way.
        bgmSlider->SetValue(v);
        SetBGMValue();
    });
    zone(soundTouch.Get(), [this](float v, bool) {
        soundSlider->SetValue(v);
        SetSoundsValue();
    });
    zone(vibrTouch.Get(), [this](float v, bool begin) {
        // Small moves would buzz the phone on every frame of a drag.
        if (!begin && std::abs(v - shakeSlider->value()) <= 0.1f) return;
        shakeSlider->SetValue(v);
        SetShakeValue();
    });
    zone(sensiTouch.Get(), [this](float v, bool) { SetSensitivity(v); });
    auto* shooter = shooterTouch->GetComponent<PointerEvents>();
    if (!shooter) throw engine::ui::LayoutError("SetPanel: the test pad takes no drag");
    // A drag begins a few pixels from the press; counting from the press keeps the marker under
    // the whole of the finger's move.
    shooter->onPointerDown = [this](PointerEventData& e) { touchPoint = PadPoint(e.position); };
    shooter->onBeginDrag = [this](PointerEventData& e) { touchPoint = PadPoint(e.pressPosition); };
    shooter->onDrag = [this](PointerEventData& e) {
        const Vec2 p = PadPoint(e.position);
        auto* rt = engine::ui::RectOf(shoter.Get());
        Vec2 at = rt->anchoredPosition();
        // With a stored sensitivity of 0.5, a move of 20 units shifts the marker by 20 * 1.5 = 30.
        at.x += (p.x - touchPoint.x) * (1.0f + PlayerLocalData::Sensitivity());
        at.x = std::clamp(at.x, minX, maxX);
        rt->SetAnchoredPosition(at);
        // Each event counts from the one before, so a marker held at the edge of its range turns
        // back as soon as the finger does.
        touchPoint = p;
    };
    auto* pad = need("calib/box/pad")->GetComponent<PointerEvents>();
    if (!pad) throw engine::ui::LayoutError("SetPanel: the calibration pad takes no touch");
    pad->onPointerDown = [this](PointerEventData&) { CalibTap(); };

    BindAction("RestartGame", [this] { RestartGame(); });
    BindAction("GoHome", [this] { GoHome(); });
    BindAction("SetQuality", [this] { SetQuality(); });
    BindAction("FacebookTouch", [this] { FacebookTouch(); });
    BindAction("SetPalette", [this] { SetPalette(); });
    BindAction("CalibrateClick", [this] { CalibrateClick(); });
    BindAction("CalibBack", [this] { CalibBack(); });
    // The step is counted from the stored value: at 40 ms a dir of 1 gives 45. SetOffsetMs keeps
    // the result in range.
    BindActionInt("OffsetStep", [this](int dir) { SetOffsetMs(OffsetMs() + dir * kOffsetStepMs); });
    BindAction("VisualCalibrateClick", [this] { VisualCalibrateClick(); });
    BindActionInt("VisualStep",
                  [this](int dir) { SetVisualOffsetMs(VisualOffsetMs() + dir * kOffsetStepMs); });
    calibNode->SetActive(false);
}

// Maps a screen point to its share of the zone's width. In a zone 400 wide whose left edge is at
// -200, a local x of 100 gives (100 + 200) / 400 = 0.75. A drag that runs past an end stays at 0
// or 1, and a point that cannot be converted, or a zone without width, gives 0.
float SetPanel::ValueFromTouch(engine::GameObject* zone, const Vec2& screen) {
    auto* rt = engine::ui::RectOf(zone);
    Vec2 local;
    if (!rt || !rt->ScreenPointToLocal(screen, local)) return 0.0f;
    const engine::ui::Rect r = rt->rect();
    if (r.width <= 0.0f) return 0.0f;
    float v = (local.x - r.x) / r.width;
    if (v > 0.999f) v = 1.0f;
    if (v < 0.001f) v = 0.0f;
    return v;
}

Vec2 SetPanel::PadPoint(const Vec2& screen) const {
    Vec2 local;
    auto* rt = engine::ui::RectOf(shooterTouch.Get());
    // Handing back the previous point makes the drag's move zero, so the marker stays where it is.
    if (!rt || !rt->ScreenPointToLocal(screen, local)) return touchPoint;
    return local;
}

float SetPanel::Touch(engine::GameObject* zone, PointerEventData& e) {
    return ValueFromTouch(zone, e.position);
}

void SetPanel::OnShow(bool animation) {
    // The form is reset before the base class runs, so whatever showing sets off already sees the
    // menu form.
    SetIsGameing(false);
    UIBase::OnShow(animation);
}

void SetPanel::RefreshUI() {
    restartBtn->SetActive(isGameing);
    homeBtn->SetActive(isGameing);
    bgmSlider->SetValueWithoutNotify(PlayerLocalData::BgmVolume());
    soundSlider->SetValueWithoutNotify(PlayerLocalData::SoundsVolume());
    // The inverse of SetShakeValue: a stored 35 puts the slider at 0.35.
    shakeSlider->SetValueWithoutNotify(float(PlayerLocalData::Vibration()) / 100.0f);
    sensitivity = PlayerLocalData::Sensitivity();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", double(sensitivity));
    sensitivityText->SetText(buf);
    auto* knob = engine::ui::RectOf(sensitivityBtn.Get());
    const float w = engine::ui::RectOf(sensiTouch.Get())->rect().width;
    // The knob's x runs from minus to plus half the zone's width: with a width of 300, a
    // sensitivity of 0.25 gives 75 - 150 = -75. SetSensitivity uses the same formula.
    knob->SetAnchoredPosition(Vec2(w * sensitivity - w / 2, knob->anchoredPosition().y));
    RefreshFacebook();
    ShowQuality(true);
    ShowPalette();
    ShowOffset();
    // A refresh drops a calibration in progress; its taps are not stored.
    calibrating_ = false;
    calibNode->SetActive(false);
}

// Switches between the two forms. The in-game form hides the quality, palette and visual rows and
// lifts the rows in fixItems. Each position is worked out from the resting one and not from where
// the row stands now, so calling this twice with true lifts the rows by 100 once, and false puts
// them back exactly.
void SetPanel::SetIsGameing(bool v) {
    isGameing = v;
    restartBtn->SetActive(v);
    homeBtn->SetActive(v);
    qualityItem->SetActive(!v);
    paletteItem->SetActive(!v);
    visualItem->SetActive(!v);
    for (size_t i = 0; i < fixItems.size(); ++i) {
        Vec2 p = fixItemPos[i];
        if (v) p.y += kFixLift;
        engine::ui::RectOf(fixItems[i].Get())->SetAnchoredPosition(p);
    }
}

void SetPanel::OnHide(bool animation) {
    // Taken before the base class runs, because hiding can change what activeSelf answers.
    const bool wasOpen = gameObject()->activeSelf();
    calibrating_ = false;
    UIBase::OnHide(animation);
    // The back key asks after the form once the hide has cleared it.
    closedFromRun_ = wasOpen && isGameing;
    // Only the in-game form that was up gives the touch back: a hide of a closed panel, or of
    // the menus' form, leaves the run alone.
    if (wasOpen && isGameing) {
        // Cleared before the post, so a listener that asks for the form no longer finds the
        // in-game one.
        isGameing = false;
        GameSceneBus::Instance().PostNotification(GameSceneEvent::ResumeTouch, this);
    }
}

void SetPanel::CloseClick() {
    // Copied first: hiding runs OnHide, which clears isGameing, and the test below would then take
    // every close for one from the menu form.
    const bool gameing = isGameing;
    UIManager::Instance()->HidePanel(UIType::SETTING, true);
    if (!gameing) MainSceneBus::Instance().PostNotification(MainSceneEvent::MainShow, this);
}

// Runs after the hide, when isGameing is already false, so it relies on closedFromRun_ to know
// which form was closed.
void SetPanel::KeyBackAction() {
    if (!closedFromRun_) MainSceneBus::Instance().PostNotification(MainSceneEvent::MainShow, this);
}

void SetPanel::RefreshFacebook() {
    auto* fb = VintrelTools::FBManager::GetInstance();
    // False too when there is no manager, so the code past the early return below can use fb
    // freely.
    const bool signedIn = fb && fb->IsLoggedIn();
    auto* label = FbImage->Find("Text")->GetComponent<engine::ui::Text>();
    FbImage->Find("icon_coin")->SetActive(!signedIn);
    addCoinText->gameObject()->SetActive(!signedIn);
    auto* icon = FbImage->Find("icon")->GetComponent<engine::ui::Image>();
    if (!signedIn) {
        label->SetText("Sign in");
        if (icon) icon->SetSprite("icon_avatar");
        return;
    }
    const std::string& name = fb->GetUserInfo().name;
    // An account without a name still gets a label, and one without a picture keeps the sprite the
    // icon has now.
    label->SetText(name.empty() ? "Signed in" : name);
    if (icon)
        if (engine::ui::SpritePtr sp = fb->GetAvatarSp()) icon->SetSprite(sp);
}

void SetPanel::FacebookTouch() {
    auto* fb = VintrelTools::FBManager::GetInstance();
    if (fb && fb->IsLoggedIn()) return;
    // The panel may be gone when the answer comes.
    SocialSignInWithReward([](bool ok) {
        if (!ok) return;
        if (auto* p = UIManager::Instance()->GetPanel<SetPanel>(UIType::SETTING))
            p->RefreshFacebook();
    });
}

namespace {
// The ad's result is ignored and a missing ad service is passed over, so restarting or leaving a
// run never depends on an ad.
void ShowInterstitial() {
    if (auto* ads = VintrelTools::AdController::Instance())
        ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
}
}  // namespace

// The run hears Restart before the hide, and hiding the in-game form posts ResumeTouch, so touch
// comes back to a run that has already been told to start over.
void SetPanel::RestartGame() {
    ShowInterstitial();
    GameSceneBus::Instance().PostNotification(GameSceneEvent::Restart, this);
    UIManager::Instance()->HidePanel(UIType::SETTING, false);
}

void SetPanel::GoHome() {
    ShowInterstitial();
    UIManager::Instance()->HidePanel(UIType::SETTING, false);
    // The panel is hidden by now, so the wait must not be one of its own routines.
    engine::Tweens::DelayedCall(homeDelay, [] {
        GameSceneBus::Instance().PostNotification(GameSceneEvent::OverGame, nullptr);
        MainSceneBus::Instance().PostNotification(MainSceneEvent::ReScene, nullptr);
        UIManager::Instance()->ShowPanel(UIType::MAIN, true);
        if (PlayerLocalData::IsFirstPlay()) PlayerLocalData::SetIsFirstPlay(false);
    });
}

void SetPanel::ShowSwitch(engine::GameObject* knob, bool on) {
    auto* icon = engine::ui::RectOf(knob);
    // The word sits on the side the knob leaves free: on puts the knob at 40 and the word at -34,
    // off puts them at -40 and 34.
    icon->SetAnchoredPosition(Vec2(on ? kQualityOnX : -kQualityOnX, icon->anchoredPosition().y));
    // On and off differ by more than where the knob is: a green track and the word.
    engine::GameObject* sw = knob->parent();
    if (auto* track = sw->GetComponent<engine::ui::Image>())
        track->SetSprite(on ? kSwitchOnSprite : kSwitchOffSprite);
    if (engine::GameObject* st = sw->Find("state"))
        if (auto* t = st->GetComponent<engine::ui::Text>()) {
            t->SetText(on ? "ON" : "OFF");
            t->SetColor(on ? Vec4(1.0f) : Vec4(1.0f, 1.0f, 1.0f, 0.69f));
            if (auto* rt = t->rectTransform())
                rt->SetAnchoredPosition(Vec2(on ? -kQualityOnX + 6.0f : kQualityOnX - 6.0f, 0.0f));
        }
}

void SetPanel::ShowQuality(bool) {
    ShowSwitch(qualityIcon.Get(), GameQuality::Level() == QualityLevel::High);
}

// A level other than High goes to High. The switch is then drawn from what GameQuality reports,
// not from what was asked for.
void SetPanel::SetQuality() {
    GameQuality::SetLevel(GameQuality::Level() == QualityLevel::High ? QualityLevel::Low
                                                                     : QualityLevel::High);
    ShowQuality(true);
}

void SetPanel::ShowPalette() {
    ShowSwitch(paletteIcon.Get(), TilePalette::ColourBlind());
}

void SetPanel::SetPalette() {
    TilePalette::SetColourBlind(!TilePalette::ColourBlind());
    ShowPalette();
}

// Sets the playing volume and stores it before posting BgmVolume, so a listener that reads the
// stored volume gets the new one.
void SetPanel::SetBGMValue() {
    const float v = bgmSlider->value();
    AudioManager::Instance()->SetBgmVolume(v);
    PlayerLocalData::SetBgmVolume(v);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::BgmVolume, this);
}

void SetPanel::SetSoundsValue() {
    const float v = soundSlider->value();
    AudioManager::Instance()->SetSoundVolume(v);
    PlayerLocalData::SetSoundsVolume(v);
}

void SetPanel::SetShakeValue() {
    // The slider's 0 to 1 becomes a whole number from 0 to 100: 0.356 is stored as 36.
    const int ms = int(std::lround(shakeSlider->value() * 100.0f));
    PlayerLocalData::SetVibration(ms);
    VintrelTools::PlatformTool::Vibrate(ms);  // a taste of the new strength; 0 is still
}

// Moves the knob, shows the value and stores it. The value is not clamped here: the touch zone
// delivers 0 to 1. The text alone is rounded, so 0.333 reads "0.33" but is stored in full.
void SetPanel::SetSensitivity(float value) {
    auto* knob = engine::ui::RectOf(sensitivityBtn.Get());
    const float w = engine::ui::RectOf(sensiTouch.Get())->rect().width;
    knob->SetAnchoredPosition(Vec2(w * value - w / 2, knob->anchoredPosition().y));
    sensitivity = value;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", double(value));
    sensitivityText->SetText(buf);
    PlayerLocalData::SetSensitivity(value);
}

int SetPanel::OffsetMs() {
    const int ms = engine::Prefs::GetInt(PlayerPrefsKeys::audioOffsetMs, 0);
    // Clamped on reading as well as on writing, so a stored 450 still comes out as 300. A player
    // who never set it gets 0.
    return std::clamp(ms, -OffsetCalibration::kMaxOffsetMs, OffsetCalibration::kMaxOffsetMs);
}

void SetPanel::SetOffsetMs(int ms) {
    ms = std::clamp(ms, -OffsetCalibration::kMaxOffsetMs, OffsetCalibration::kMaxOffsetMs);
    engine::Prefs::SetInt(PlayerPrefsKeys::audioOffsetMs, ms);
    ShowOffset();
}

// Kept under its own key, so the two offsets change independently of each other.
int SetPanel::VisualOffsetMs() {
    const int ms = engine::Prefs::GetInt(PlayerPrefsKeys::visualOffsetMs, 0);
    return std::clamp(ms, -OffsetCalibration::kMaxOffsetMs, OffsetCalibration::kMaxOffsetMs);
}

void SetPanel::SetVisualOffsetMs(int ms) {
    ms = std::clamp(ms, -OffsetCalibration::kMaxOffsetMs, OffsetCalibration::kMaxOffsetMs);
    engine::Prefs::SetInt(PlayerPrefsKeys::visualOffsetMs, ms);
    ShowOffset();
}

void SetPanel::ShowOffset() {
    const int ms = OffsetMs();
    // Negative numbers bring their own sign, so a plus is added above zero alone: "+15 ms", "0
    // ms", "-10 ms".
    offsetText->SetText((ms > 0 ? "+" : "") + std::to_string(ms) + " ms");
    const int vis = VisualOffsetMs();
    visualText->SetText((vis > 0 ? "+" : "") + std::to_string(vis) + " ms");
    // One line between the two buttons: a long value gets a smaller type, never a second line.
    for (engine::ui::Text* t : {offsetText.Get(), visualText.Get()}) {
        if (!t) continue;
        t->wrap = false;
        // Starts from the full size each time, so a short value grows back after a long one. The
        // loop below takes off one size at a time until the text fits and stops at 16, even if it
        // is still too wide.
        t->fontSize = kOffsetFontSize;
        const float room = t->rectTransform()->size().x;
        while (t->fontSize > 16 && t->preferredWidth() > room) --t->fontSize;
    }
}

void SetPanel::VisualCalibrateClick() {
    // Must come first: it resets the clock, the taps and the title, and it clears calibVisual_,
    // which is set again right after.
    CalibrateClick();
    calibVisual_ = true;
    if (auto* t = FindWidget<engine::ui::Text>("calib/box/title")) t->SetText("Visual offset");
    if (auto* t = FindWidget<engine::ui::Text>("calib/box/help"))
        t->SetText("Sound off: tap as the ball lands.");
    // The visual branch of Update moves the mark but never shows or hides it, so it has to be made
    // visible here.
    calibBeat->SetActive(true);
}

// Opens the screen in its audio form. The title, the help text and the mark's position are set on
// every opening, because a visual test before it leaves its own behind.
void SetPanel::CalibrateClick() {
    calibVisual_ = false;
    if (auto* t = FindWidget<engine::ui::Text>("calib/box/title")) t->SetText("Audio offset");
    if (auto* t = FindWidget<engine::ui::Text>("calib/box/help"))
        t->SetText("Tap the pad on every beat you hear.");
    if (auto* rt = engine::ui::RectOf(calibBeat.Get())) rt->SetAnchoredPosition(Vec2(0.0f, 140.0f));
    calibNode->SetActive(true);
    calibrating_ = true;
    // The unscaled clock keeps the beat steady whatever the game's time scale is. CalibTap and
    // Update must read the same clock, or the lateness would mean nothing.
    calibStart_ = engine::Time::unscaledTimeAsDouble();
    // Beat 0 is the moment of opening and makes no sound; the first one comes at 0.5 s.
    beatsPlayed_ = 0;
    calib_.Start();
    calibText->SetText("Tap with the beat: 0 / " + std::to_string(OffsetCalibration::kTaps));
}

// Leaves the screen without touching the offsets: a result already applied stays, and unfinished
// taps are cleared by the next start.
void SetPanel::CalibBack() {
    calibrating_ = false;
    calibNode->SetActive(false);
}

void SetPanel::CalibTap() {
    if (!calibrating_) return;
    calib_.AddTap(engine::Time::unscaledTimeAsDouble() - calibStart_);
    const auto r = calib_.Measure();
    // No result until kTaps taps are in. A tap too early to count leaves the number shown as it
    // was.
    if (!r) {
        calibText->SetText("Tap with the beat: " + std::to_string(calib_.TapCount()) + " / " +
                           std::to_string(OffsetCalibration::kTaps));
        return;
    }
    // The measurement ends the beat, but the screen stays up with its result until the player goes
    // back or starts again.
    calibrating_ = false;
    if (r->agree && calibVisual_) {
        // Stored first, because the message takes its wording from visualText, which this call has
        // just rewritten; the audio case below does the same with offsetText.
        SetVisualOffsetMs(r->medianMs);
        calibText->SetText("Visual offset set to " + visualText->text());
    } else if (r->agree) {
        SetOffsetMs(r->medianMs);
        calibText->SetText("Offset set to " + offsetText->text());
    } else {
        calibText->SetText("Taps too uneven (" + std::to_string(r->spreadMs) +
                           " ms apart): nothing changed. Try again.");
    }
}

void SetPanel::Update() {
    if (!calibrating_) return;
    // One beat sound per interval, the beat mark lit for the first fifth of it.
    const double t = engine::Time::unscaledTimeAsDouble() - calibStart_;
    // At 1.3 s this is beat 2, with a phase of 0.3 s.
    const int beat = int(std::floor(t / OffsetCalibration::kInterval));
    const double phase = t - beat * OffsetCalibration::kInterval;
    if (calibVisual_) {
        // Silent: the ball comes down on every beat, as a run's ball lands on its note, and
        // is drawn with no offset (what is measured is how late it is seen).
        const double p = phase / OffsetCalibration::kInterval;
        // A parabola that is 0 on the beat and 1 halfway between beats. With a phase of 0.3 s, p
        // is 0.6 and h is 4 * 0.6 * 0.4 = 0.96, which puts the ball at 80 + 153.6 = 233.6. Before
        // the first beat it rests at 80.
        const float h = beat >= 1 ? float(4.0 * p * (1.0 - p)) : 0.0f;
        if (auto* rt = engine::ui::RectOf(calibBeat.Get()))
            rt->SetAnchoredPosition(Vec2(0.0f, 80.0f + 160.0f * h));
        beatsPlayed_ = beat;
        return;
    }
    // Compared with the last beat played and not with the phase, so a beat sounds once however
    // many frames it spans, and a long frame that skips several beats plays a single sound.
    if (beat > beatsPlayed_) {
        beatsPlayed_ = beat;
        SoundPlayer::Play(MusicName::btn);
    }
    calibBeat->SetActive(beat >= 1 && phase < OffsetCalibration::kInterval / 5);
}

}  // namespace tavorix
