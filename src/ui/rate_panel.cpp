/*
 * Runs one panel as either the rating prompt or the exit dialog. OnCreate checks the layout and
 * SetIsExit then picks the mode, so it has to be called before the stars can respond. It switches
 * the nodes, collects the stars of the node shown and starts their wave if the player has not
 * rated. A star tap stops the wave, stores that the player has rated and closes the panel, while
 * the ways of closing differ in whether they put the prompt off.
 */
#include "ui/rate_panel.h"

#include <nlohmann/json.hpp>

#include "data/date_time.h"
#include "data/game_config.h"
#include "data/music_name.h"
#include "engine/app/app.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "player/player_local_data.h"
#include "services/platform_tool.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;

void RatePanel::Register() {
    UIManager::RegisterPanelClass<RatePanel>(UIType::RATE);
}

// A faulty layout fails here with a LayoutError. The rest of the class relies on that and uses
// titleText, both star sprites and the star buttons without checking them.
void RatePanel::OnCreate() {
    rateNode = PanelObject("rateNode", true);
    adExitNode = PanelObject("adExitNode", true);
    adNode = PanelObject("adNode", true);
    closeBtn = PanelObject("closeBtn", true);
    exitText = PanelObject("exitText", true);
    notText = PanelObject("notText", true);
    GameObject* title = PanelObject("titleText", true);
    titleText = title->GetComponent<engine::ui::Text>();
    if (!titleText) throw engine::ui::LayoutError("RatePanel: 'titleText' is not a text");
    const nlohmann::json* sp = PanelField("starsSp");
    if (!sp || !sp->is_array() || sp->size() != 2 || !(*sp)[0].is_string() || !(*sp)[1].is_string())
        throw engine::ui::LayoutError("RatePanel: 'starsSp' must name the empty and the full star");
    for (size_t i = 0; i < 2; ++i) {
        starsSp[i] = engine::ui::SpriteCatalog::Get((*sp)[i].get<std::string>());
        if (!starsSp[i])
            throw engine::ui::LayoutError("RatePanel: no sprite " + (*sp)[i].get<std::string>());
    }
    // Both star rows must be whole: a missing star would leave the wave and the rating short.
    for (GameObject* node : {rateNode.Get(), adExitNode.Get()})
        for (int i = 1; i <= 5; ++i) {
            GameObject* b = node->Find("Button" + std::to_string(i));
            if (!b || !b->GetComponent<engine::ui::Image>())
                throw engine::ui::LayoutError("RatePanel: " + node->name() + " lacks star Button" +
                                              std::to_string(i));
        }
    BindActionInt("StarTouch", [this](int n) { StarTouch(n); });
    BindAction("CloseClick", [this] { CloseClick(); });
    BindAction("NoNowClick", [this] { NoNowClick(); });
    BindAction("Exit", [this] { Exit(); });
}

void RatePanel::SetIsExit(bool exit) {
    isExit = exit;
    // The panel may be switched from one mode to the other, so whatever the last mode left running
    // ends first. An old fade would otherwise turn on the "not now" choice over the exit dialog.
    KillStarWave();
    if (notFade_) notFade_->Kill();
    notFade_.reset();
    GameObject* shown = nullptr;
    if (exit) {
        SetActiveOf(exitText.Get(), true);
        SetActiveOf(notText.Get(), false);
        titleText->SetText(exitTitle);
        SetActiveOf(closeBtn.Get(), true);
        SetActiveOf(rateNode.Get(), false);
        const bool rated = PlayerLocalData::IsRate();
        SetActiveOf(adNode.Get(), rated);
        SetActiveOf(adExitNode.Get(), !rated);
        // A rated player sees the farewell, which has no stars, so starsBtn ends up empty.
        shown = rated ? nullptr : adExitNode.Get();
    } else {
        SetActiveOf(closeBtn.Get(), false);
        SetActiveOf(exitText.Get(), false);
        SetActiveOf(notText.Get(), false);
        // The way out is held back a moment, so the stars are seen first.
        if (auto* t = notText->GetComponentInChildren<engine::ui::Text>(true)) {
            engine::Vec4 c = t->color();
            c.w = 0.0f;
            t->SetColor(c);
            engine::Ref<GameObject> node = notText;
            // The node stays inactive while its text fades in, so the choice appears only when the
            // tween completes after 3 s. The callback holds a Ref, which comes back null if the
            // node has gone by then.
            notFade_ = engine::DOFade(*t, 1.0f, notNowAfter)->OnComplete([node] {
                if (GameObject* g = node.Get()) g->SetActive(true);
            });
        } else {
            engine::Ref<GameObject> node = notText;
            // Without a text there is nothing to fade, so a plain delay of the same length does
            // the job.
            notFade_ = engine::Tweens::DelayedCall(notNowAfter, [node] {
                if (GameObject* g = node.Get()) g->SetActive(true);
            });
            notFade_->SetLink(gameObject());
        }
        titleText->SetText(rateTitle);
        SetActiveOf(rateNode.Get(), true);
        SetActiveOf(adNode.Get(), false);
        SetActiveOf(adExitNode.Get(), false);
        shown = rateNode.Get();
    }
    // These are raw pointers into the node shown, so they are collected anew at each mode change.
    // The lookups cannot miss, as OnCreate has found all five stars in both nodes.
    starsBtn.clear();
    if (shown)
        for (int i = 1; i <= 5; ++i)
            starsBtn.push_back(
                shown->Find("Button" + std::to_string(i))->GetComponent<engine::ui::Image>());
    if (!PlayerLocalData::IsRate()) PlayStarWave();
}

void RatePanel::PlayStarWave() {
    for (size_t i = 0; i < starsBtn.size(); ++i) {
        engine::ui::Image* star = starsBtn[i];
        engine::Transform& tr = star->gameObject()->transform();
        tr.SetLocalScale(engine::Vec3(1.0f));
        star->SetSprite(starsSp[0]);
        engine::Ref<engine::ui::Image> ref(star);
        const float fi = float(i);
        auto seq = engine::Sequence::Create();
        // Star i lights 0.1 s after the star to its left: the first at 0.6 s, the last at 1.0 s,
        // counting the 0.1 s it takes to grow.
        seq->AppendInterval(0.5f + 0.1f * fi);
        seq->Append(engine::DOScale(tr, 1.2f, 0.1f)->SetEase(engine::Ease::OutBack));
        seq->AppendCallback([this, ref] {
            if (engine::ui::Image* s = ref.Get()) s->SetSprite(starsSp[1]);
        });
        // The wait shrinks as the start gets later, so the two cancel out: for every star 0.5 +
        // 0.1i + 0.1 + 0.3 + 0.1(4 - i) comes to 1.3 s. All five shrink together and go dark at
        // 1.38 s.
        seq->AppendInterval(0.3f + 0.1f * (4.0f - fi));
        seq->Append(engine::DOScale(tr, 1.0f, 0.08f));
        seq->AppendCallback([this, ref] {
            if (engine::ui::Image* s = ref.Get()) s->SetSprite(starsSp[0]);
        });
        seq->SetLink(star->gameObject());
        wave_.push_back(seq);
    }
}

void RatePanel::KillStarWave() {
    for (auto& t : wave_)
        if (t) t->Kill();
    wave_.clear();
}

// Finished sequences stay in wave_ until KillStarWave clears it, so a list with entries does not
// by itself mean the wave is running.
bool RatePanel::StarWavePlaying() const {
    for (const auto& t : wave_)
        if (t && t->IsActive()) return true;
    return false;
}

void RatePanel::ShowStars(int lit) {
    for (size_t i = 0; i < starsBtn.size(); ++i) {
        // A wave stopped halfway can leave a star enlarged, so the scale is reset along with the
        // sprite. With lit = 3, stars 0 to 2 are full and 3 and 4 empty.
        starsBtn[i]->gameObject()->transform().SetLocalScale(engine::Vec3(1.0f));
        starsBtn[i]->SetSprite(starsSp[int(i) < lit ? 1 : 0]);
    }
}

void RatePanel::StarTouch(int stars) {
    if (stars < 1 || stars > 5) {
        engine::LogErrorF("RatePanel: no star ", stars);
        return;
    }
    SoundPlayer::Play(MusicName::btn);
    starNum = stars;
    // Stopped before the rating is drawn, or the wave's callbacks would go on swapping the sprites
    // over it.
    KillStarWave();
    ShowStars(stars);
    if (stars < 5)
        UIManager::Instance()->ShowTip(thanksTip, 1.5f);
    else
        VintrelTools::PlatformTool::Application_link(GameConfig::packName, storeApp);
    // Stored for any number of stars, and from the exit dialog too. The CloseClick that follows
    // also records the time when this is the prompt.
    PlayerLocalData::SetRate(1);
    CloseClick();
}

void RatePanel::CloseClick() {
    // Closing the exit dialog is no answer to the rating prompt: it keeps its own schedule.
    if (!isExit) PlayerLocalData::SetShowRateTime(Clock::Now());
    UIManager::Instance()->HidePanel(UIType::RATE, true);
}

// Unlike CloseClick, this records the time in either mode, so BackClose calls it only for the
// prompt.
void RatePanel::NoNowClick() {
    PlayerLocalData::SetShowRateTime(Clock::Now());
    UIManager::Instance()->HidePanel(UIType::RATE, true);
}

bool RatePanel::BackClose() {
    if (isExit)
        CloseClick();
    else
        NoNowClick();
    return true;
}

void RatePanel::Exit() {
    engine::LogInfo("exit dialog: the player leaves the game");
    engine::App::Quit();
}

}  // namespace tavorix
