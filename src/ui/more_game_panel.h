#pragma once
// The more-games screen (MOREGAME, stacked): the maker's other apps in a grid of three columns,
// each an icon with its animated GIF, its name and a "new" badge until the player opened its
// store page; the app of the rotation on a banner above the grid. A tap on an icon or the banner
// opens that app's store page. Icons appear one every 0.2 s.
//
//   UIManager::Instance()->ShowPanel(UIType::MOREGAME, true);   // the main view's button
//
// The layout's "panel" block names the grid's "content", the "iconTemplate" layout and the
// "iconHeight" (default 200). The grid is the promotion list as it stood when the screen was
// first opened; closing it refreshes the main view's badges.
#include <string>
#include <vector>

#include "engine/ui/rect_transform.h"
#include "services/promo_manager.h"
#include "ui/ui_base.h"

namespace tavorix {

class MoreGamePanel : public UIBase {
public:
    static constexpr int col = VintrelTools::MoreGameLayout::col;
    static constexpr float iconEvery = 0.2f;  // s between two icons appearing

    std::vector<VintrelTools::AppData> appList;
    std::string iconTemplate = "UIPanel/Items/MoreGameIcon";
    engine::Ref<engine::ui::RectTransform> content;
    engine::Ref<engine::GameObject> emptyText;
    float iconHeight = 200.0f;
    int index = 0;  // the next app to add
    float delayTime = 0.0f;
    int page = 1;

    void AddIcon();
    // The icons added so far, in order.
    std::vector<VintrelTools::AppIcon*> Icons() const;

    void OnHide(bool animation) override;
    void Update() override;

protected:
    void OnCreate() override;
};

}  // namespace tavorix
