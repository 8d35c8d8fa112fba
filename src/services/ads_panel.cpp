/*
 * Plays the house video over the game and answers one callback with whether the show counts as
 * completed. Create builds the hidden canvas once; RefreshPanel takes the callback and rewinds the
 * clip; Update then reads the video's clock to bring up the buttons, the banner and the end
 * picture. A started show ends in CloseBtn, which hides the panel and answers. All of this hangs
 * on ready_, set only once the whole layout and the clip are in place: without it RefreshPanel
 * answers false at once.
 */
#include "services/ads_panel.h"

#include <cmath>
#include <cstdio>

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/tween/tween.h"
#include "engine/ui/focus_ring.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "engine/video/video_player.h"
#include "services/our_ads_manager.h"
#include "services/our_game_analysis.h"
#include "services/overlay_canvas.h"
#include "services/platform_tool.h"

namespace VintrelTools {

namespace {

// Rounds to the nearest whole number: 24.8 gives "25", and 0.4 gives "0".
std::string F0(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

}  // namespace

AdsPanel* AdsPanel::Create(std::shared_ptr<engine::VideoClip> clip) {
    engine::GameObject* canvas = CreateOverlayCanvas("AdsPanel", sortingOrder);
    auto* p = canvas->AddComponent<AdsPanel>();
    canvas->AddComponent<engine::ui::FocusScope>();  // keys and a controller reach its buttons
    try {
        engine::GameObject* root = engine::ui::LoadLayout(layoutPath, canvas);
        // Throws with the path of the missing object, so the one catch below deals with an
        // incomplete layout too.
        auto need = [&](const char* path) {
            engine::GameObject* go = root->Find(path);
            if (!go) throw std::runtime_error(std::string("no '") + path + "' in " + layoutPath);
            return go;
        };
        p->videoImage = need("videoImage")->GetComponent<engine::ui::Image>();
        p->closeBtn = need("closeBtn");
        p->skipBtn = need("skipBtn");
        p->banner = need("banner");
        p->endPic = need("endPic");
        p->tip = need("tip");
        p->imageTime = need("imageTime")->GetComponent<engine::ui::Image>();
        p->textTime = need("imageTime/textTime")->GetComponent<engine::ui::Text>();
        // The resting place is read once, before any slide has moved the banner; reading it in the
        // middle of a slide would shift the banner for good.
        if (auto* r = p->banner->GetComponent<engine::ui::RectTransform>())
            p->bannerRest_ = r->anchoredPosition();
        // The listeners hold a Ref, not p: a click that arrives after the panel is gone finds null
        // and does nothing.
        engine::Ref<AdsPanel> self(p);
        auto bind = [&](const char* path, void (AdsPanel::*fn)()) {
            if (auto* b = need(path)->GetComponent<engine::ui::Button>())
                b->onClick.AddListener([self, fn] {
                    if (auto* s = self.Get()) (s->*fn)();
                });
        };
        bind("closeBtn", &AdsPanel::CloseBtn);
        bind("skipBtn", &AdsPanel::SkipBtn);
        bind("tip/Image/btnGiveUp", &AdsPanel::GiveUpBtn);
        bind("tip/Image/btnContinue", &AdsPanel::ContinueBtn);
        bind("banner/touchArea", &AdsPanel::LinkApp);
        p->video = canvas->AddComponent<engine::VideoPlayer>();
        p->video->target = p->videoImage;
        if (!clip) clip = engine::VideoClip::Load(clipPath);
        p->video->SetClip(clip);
        // Must stay the last step: anything that throws above leaves it false, and Update and
        // RefreshPanel then keep away from the unset fields.
        p->ready_ = true;
    } catch (const std::exception& e) {
        engine::LogErrorF("house-ad player unavailable: ", e.what());
    }
    canvas->SetActive(false);
    return p;
}

void AdsPanel::Show() {
    gameObject()->SetActive(true);
}

void AdsPanel::Hide() {
    gameObject()->SetActive(false);
}

bool AdsPanel::IsVisible() const {
    return gameObject()->activeSelf();
}

void AdsPanel::Answer(bool ok) {
    // The callback is taken out before it runs, so it is called once per show and may itself start
    // the next show without its new callback being wiped here.
    auto fn = std::move(ShowVideoRewardFun);
    ShowVideoRewardFun = nullptr;
    if (fn) fn(ok);
}

void AdsPanel::RefreshPanel(AdType type, std::function<void(bool)> callback) {
    adType = type;
    ShowVideoRewardFun = std::move(callback);
    pause = false;
    // Hiding also undoes a Show made before this call, so a player that cannot play does not cover
    // the game.
    if (!ready_) {
        Hide();
        Answer(false);
        return;
    }
    video->SetTime(0);
    video->Play();
    closeBtn->SetActive(false);
    skipBtn->SetActive(false);
    banner->SetActive(false);
    endPic->SetActive(false);
    tip->SetActive(false);
    imageTime->gameObject()->SetActive(true);
    imageTime->SetColor(engine::Vec4(1.0f, 1.0f, 1.0f, 1.0f));
}

void AdsPanel::SlideBannerIn() {
    auto* r = banner->GetComponent<engine::ui::RectTransform>();
    if (!r) return;
    // Starts 400 units above the resting place (bannerSlide) and moves down to it in 0.3 s.
    r->SetAnchoredPosition(bannerRest_ + engine::Vec2(0.0f, bannerSlide));
    engine::ui::DOAnchorPos(*r, bannerRest_, 0.3f)->SetUpdate(true);
}

void AdsPanel::Update() {
    if (!ready_) return;
    if (engine::Input::GetKeyDown(engine::Key::B) ||
        engine::Input::GetKeyDown(engine::Key::Escape)) {
        // With the question open, the key means "continue", not "give up", so a stray press cannot
        // lose the reward. With neither the question nor the close button up, it does nothing.
        if (pause)
            ContinueBtn();
        else if (closeBtn->activeSelf())
            CloseBtn();
        // CloseBtn may have hidden the panel and answered; the rest of this frame must not bring
        // its parts back up.
        if (!IsVisible()) return;
    }
    if (pause) return;
    const double t = video->time(), len = video->length();
    // The end is taken 0.1 s early, so it does not depend on the clock reaching the exact length:
    // a 30 s clip ends at 29.9.
    const bool ended = t >= len - 0.1;
    if (adType == AdType::VIDEO) {
        if (ended) {
            endPic->SetActive(true);
            closeBtn->SetActive(true);
            skipBtn->SetActive(false);
            imageTime->gameObject()->SetActive(false);
            return;
        }
        // The skip button's own state marks this step as done, so the banner slides in once and
        // not on each frame after 5 s.
        if (t >= 5.0 && !skipBtn->activeSelf()) {
            skipBtn->SetActive(true);
            banner->SetActive(true);
            imageTime->SetColor(engine::Vec4(1.0f, 1.0f, 1.0f, 0.0f));
            SlideBannerIn();
        }
        // Counts down to the end of the clip, while the interstitial below counts down to its
        // close button: at 2 s of a 30 s clip this shows "28s", the other "3s".
        textTime->SetText(F0(len - t) + "s");
    } else {
        if (ended) {
            endPic->SetActive(true);
            return;
        }
        if (t >= 5.0 && !closeBtn->activeSelf()) {
            closeBtn->SetActive(true);
            banner->SetActive(true);
            imageTime->gameObject()->SetActive(false);
            SlideBannerIn();
        }
        textTime->SetText(F0(5.0 - t) + "s");
    }
}

void AdsPanel::CloseBtn() {
    OurAdsManager* m = OurAdsManager::InstanceIfExists();
    // The margin is wider than Update's 0.1 s, so a close button brought up by the end of the clip
    // always lands here: for 30 s, Update ends at 29.9 and this accepts from 29.8.
    if (ready_ && video->time() >= video->length() - 0.2) {
        if (adType == AdType::VIDEO && m) m->UpdateDailyWatchOurAdsCount();
        // Hidden before answering, here and below: a callback that opens another show would
        // otherwise have it hidden again.
        Hide();
        Answer(true);
        return;
    }
    if (adType == AdType::VIDEO) {
        Hide();
        Answer(false);
    } else {
        // Closed early: counted. An interstitial watched to its end is not.
        if (m) m->UpdateDailyInterstitialOurAdsCount();
        Hide();
        Answer(true);
    }
}

void AdsPanel::SkipBtn() {
    if (!ready_) return;
    // pause stops Update as well as the video, so the countdown and the end of the clip wait for
    // the player's choice.
    pause = true;
    video->Pause();
    tip->SetActive(true);
    if (auto* img = tip->Find("Image")) {
        img->transform().SetLocalScale(engine::Vec3(0.5f));
        engine::DOScale(img->transform(), 1.0f, 0.35f)
            ->SetEase(engine::Ease::OutBack)
            ->SetUpdate(true);
    }
}

void AdsPanel::GiveUpBtn() {
    // The outcome is still judged by the clock: giving up mid-clip answers false, but within the
    // last 0.2 s it counts as watched.
    CloseBtn();
}

void AdsPanel::ContinueBtn() {
    if (!ready_) return;
    tip->SetActive(false);
    pause = false;
    video->Play();
}

void AdsPanel::LinkApp() {
    // The second argument is the package name of the Play Store app. The player is neither paused
    // nor closed here.
    PlatformTool::Application_link(pkgName, "com.android.vending");
    OurGameAnalysis::Event("click_ourvideo");
}

}  // namespace VintrelTools
