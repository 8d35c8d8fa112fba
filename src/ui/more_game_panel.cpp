/*
 * Fills a grid with app icons one at a time. OnCreate copies the promotion list, sizes the grid
 * for all of it and adds the first icon; Update then adds the others at intervals through AddIcon.
 * The field index ties these together: it is both the next app to add and the number of apps dealt
 * with, and once it reaches the list's size Update has nothing left to do.
 */
#include "ui/more_game_panel.h"

#include <nlohmann/json.hpp>

#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/ui/layout.h"
#include "events/event_manager.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using VintrelTools::MoreGameLayout;

void MoreGamePanel::OnCreate() {
    // A missing, mistyped or non-positive value leaves the default from the header in place.
    if (const nlohmann::json* h = PanelField("iconHeight"); h && h->is_number() && *h > 0)
        iconHeight = h->get<float>();
    if (const nlohmann::json* t = PanelField("iconTemplate"); t && t->is_string())
        iconTemplate = t->get<std::string>();
    if (GameObject* c = PanelObject("content", true)) content = engine::ui::RectOf(c);
    emptyText = PanelObject("empty", false);
    if (auto* promo = VintrelTools::PromoManager::GetInstance()) appList = promo->appList;
    // The full height is set before the icons exist, so the content does not grow while they
    // appear.
    if (auto* rt = content.Get())
        rt->SetSizeDelta(Vec2(rt->sizeDelta().x,
                              MoreGameLayout::ContentHeight(int(appList.size()), iconHeight)));
    if (GameObject* e = emptyText.Get()) e->SetActive(appList.empty());
    // No app to put on the banner: no empty frame for the player (or the focus ring) to find.
    if (GameObject* b = FindWidget("frame/banner")) b->SetActive(!appList.empty());
    BindAction("CloseClick", [this] { CloseClick(); });
    AddIcon();
}

void MoreGamePanel::AddIcon() {
    auto* rt = content.Get();
    if (!rt || index >= int(appList.size())) return;
    GameObject* go = nullptr;
    try {
        go = engine::ui::LoadLayout(iconTemplate, rt->gameObject());
    } catch (const std::exception& e) {
        // Without its template the grid stays empty rather than taking the screen down.
        engine::LogErrorF("more games: ", e.what());
        // Moving index to the end keeps Update from trying the failing template again.
        index = int(appList.size());
        return;
    }
    go->SetActive(true);
    if (auto* icon = go->GetComponent<VintrelTools::AppIcon>()) {
        icon->isDefault = false;
        icon->index = index;
        icon->isShowName = true;
    }
    // Icons() looks the children up by this number, so the two must stay in step.
    go->SetName(std::to_string(index));
    if (auto* irt = engine::ui::RectOf(go)) {
        irt->SetLocalPosition(
            Vec3(MoreGameLayout::IconX(index), MoreGameLayout::IconY(index, iconHeight), 0.0f));
        irt->SetLocalScale(Vec3(1.2f));
    }
    ++index;
}

std::vector<VintrelTools::AppIcon*> MoreGamePanel::Icons() const {
    std::vector<VintrelTools::AppIcon*> out;
    if (auto* rt = content.Get())
        for (int i = 0; i < index; ++i)
            if (GameObject* g = rt->gameObject()->Find(std::to_string(i)))
                if (auto* icon = g->GetComponent<VintrelTools::AppIcon>()) out.push_back(icon);
    return out;
}

void MoreGamePanel::Update() {
    if (index >= int(appList.size())) return;
    delayTime += engine::Time::deltaTime();
    if (delayTime > iconEvery) {
        // The rest of a long frame is dropped: a frame of 0.5 s adds one icon, not two.
        delayTime = 0.0f;
        AddIcon();
    }
}

void MoreGamePanel::OnHide(bool animation) {
    UIBase::OnHide(animation);
    // A store page opened here clears that app's badge: the main view counts again.
    MainSceneBus::Instance().PostNotification(MainSceneEvent::TaskRedRefresh, this);
}

}  // namespace tavorix
