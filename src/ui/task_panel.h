#pragma once
// The task screen (TASK): two tabs, daily tasks and achievements, each row showing progress
// towards its target and a claim button. The rules (what counts, the daily reset, the growing
// achievement targets) are TaskManager's; a row is a view over the manager's record of its task
// and a claim goes through TaskManager::Claim, which saves at once.
//
//   UIManager::Instance()->ShowPanel(UIType::TASK, true);   // opens on the daily tab, sorted
#include <string>

#include "data/task_manager.h"
#include "engine/ui/graphic.h"
#include "ui/loop_scroll_content.h"
#include "ui/ui_base.h"

namespace tavorix {

// One row of the task list ("UIPanel/Items/TaskItem").
class TaskItem : public engine::Component, public ListRowWidget {
public:
    // Task icons in type order (UNLOCKSONG 1 … CROWN 6).
    static constexpr const char* iconSp[6] = {"icon_lock",  "icon_music", "icon_video",
                                              "icon_heart", "icon_star",  "icon_crown"};
    static constexpr const char* progressSp[2] = {"progress_fill", "progress_fill_gold"};
    static constexpr const char* rewardSp[2] = {"icon_coin", "icon_energy"};
    static constexpr const char* btnSp[2] = {"btn_gray", "btn_green"};

    engine::Ref<engine::ui::Image> icon, progress, rewardIcon, getBtn;
    engine::Ref<engine::GameObject> compeletIcon;
    engine::Ref<engine::ui::Text> desText, progressText, valueText, btnText;
    TaskData curData;
    int index = -1;

    void Awake() override;
    void BindRow(int row) override;
    void InitData(const TaskData& data, int row);
    void RefreshData();
    void BtnGetClick();
};

class TaskPanel : public UIBase {
public:
    static constexpr const char* btnSp[2] = {"tab_off", "tab_on"};

    engine::Ref<engine::GameObject> achiveBtn, dailyBtn, acRed, daRed;
    TaskListView* taskView = nullptr;
    int curType = 1;

    void RefreshUI() override;
    // 1 daily tasks, 0 achievements.
    void ShowType(int type);
    void CloseClick() override;
    void RefreshRed();

protected:
    void OnCreate() override;
};

}  // namespace tavorix
