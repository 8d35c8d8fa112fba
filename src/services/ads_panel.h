#pragma once
// The house-ad player: a full-screen overlay playing the house video (engine video player), as a
// rewarded video (VIDEO: watched to the end earns the reward; a skip button from 5 s asks first)
// or as an interstitial (INTER: a close button from 5 s). From 5 s a banner for the promoted app
// slides in; its link opens the app's store page. Lives on its own persistent canvas, hidden
// until OurAdsManager shows it.
//
// The clip is the resource "Video/HouseAd" (the content build makes it); tests may set another.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"

namespace engine {
class GameObject;
class VideoClip;
class VideoPlayer;
namespace ui {
class Image;
class Text;
}  // namespace ui
}  // namespace engine

namespace VintrelTools {

class AdsPanel : public engine::Component {
public:
    enum class AdType { INTER = 0, VIDEO = 1 };
    static constexpr const char* layoutPath = "UIPanel/AdsPanel";
    static constexpr const char* clipPath = "Video/HouseAd";
    static constexpr int sortingOrder = 950;
    static constexpr float bannerSlide = 400.0f;

    engine::Ref<engine::ui::Image> videoImage;
    engine::Ref<engine::GameObject> closeBtn, skipBtn, banner, endPic, tip;
    engine::Ref<engine::VideoPlayer> video;
    engine::Ref<engine::ui::Text> textTime;
    engine::Ref<engine::ui::Image> imageTime;
    std::function<void(bool)> ShowVideoRewardFun;
    AdType adType = AdType::VIDEO;
    bool pause = false;
    std::string pkgName = "app.vintrel.cue";

    // Builds the player hidden on its own canvas. Throws nothing: a missing layout or clip is
    // logged and the player answers false to every show.
    static AdsPanel* Create(std::shared_ptr<engine::VideoClip> clip = nullptr);

    void Show();
    bool IsVisible() const;
    void RefreshPanel(AdType type, std::function<void(bool)> callback);
    void CloseBtn();
    void SkipBtn();
    void GiveUpBtn();
    void ContinueBtn();
    void LinkApp();

    void Update() override;

private:
    void Hide();
    void SlideBannerIn();
    void Answer(bool ok);
    engine::Vec2 bannerRest_{0.0f};
    bool ready_ = false;
};

}  // namespace VintrelTools
