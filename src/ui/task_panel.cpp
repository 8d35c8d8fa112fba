/*
 * Fills the task screen and its rows. TaskPanel finds its widgets by path, puts a TaskListView on
 * the scroll content and reloads that list when a tab is shown. A TaskItem takes its data from the
 * list by row number, then prefers the record TaskManager holds under the same id. A claim goes
 * from the row to TaskManager; the row then redraws and posts TaskRedRefresh, which the panel
 * answers by setting its red marks again. The row component is registered before the list view is
 * set up.
 */
#include "ui/task_panel.h"

#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "events/event_manager.h"
#include "player/player_local_data.h"
#include "ui/panel_support.h"
#include "player/sound_player.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;
using engine::ui::Image;
using engine::ui::Text;

namespace {

void RegisterTaskItem() {
    // A second panel finds the name taken and leaves the first registration in place.
    if (engine::ui::IsLayoutComponentRegistered("TaskItem")) return;
    engine::ui::RegisterLayoutComponent(
        "TaskItem", [](GameObject* go, const nlohmann::json&, engine::ui::LayoutContext&) {
            return go->AddComponent<TaskItem>();
        });
}

}  // namespace

// ----- TaskItem -------------------------------------------------------------------------------

void TaskItem::Awake() {
    GameObject* g = gameObject();
    icon = Child<Image>(g, "icon");
    progress = Child<Image>(g, "progressBg/progress");
    progressText = Child<Text>(g, "progressBg/progressText");
    rewardIcon = Child<Image>(g, "rewardIcon");
    valueText = Child<Text>(g, "valueText");
    desText = Child<Text>(g, "desText");
    getBtn = Child<Image>(g, "getBtn");
    btnText = Child<Text>(g, "getBtn/Text");
    compeletIcon = g->Find("compeletIcon");
    if (auto* b = Child<engine::ui::Button>(g, "getBtn")) {
        // The listener holds a Ref and looks the row up at each click, so a click after the row is
        // gone does nothing. Clearing the listeners first keeps one tap to one claim.
        engine::Ref<TaskItem> self(this);
        b->onClick.RemoveAllListeners();
        b->onClick.AddListener([self] {
            if (TaskItem* t = self.Get()) t->BtnGetClick();
        });
    }
}

// The list is looked for on the direct parent, so a row must sit right under the object that
// carries the TaskListView. A row number outside taskList leaves the row as it was.
void TaskItem::BindRow(int row) {
    GameObject* parent = gameObject()->parent();
    auto* list = parent ? parent->GetComponent<TaskListView>() : nullptr;
    if (!list || row < 0 || size_t(row) >= list->taskList.size()) return;
    InitData(list->taskList[size_t(row)], row);
}

void TaskItem::InitData(const TaskData& data, int row) {
    // The list holds copies; the manager's record is the one that counts and is saved.
    const TaskData* live = TaskManager::Instance()->FindTask(data.id);
    // The list's copy is the fallback for an id the manager does not find.
    curData = live ? *live : data;
    index = row;
    RefreshData();
}

void TaskItem::RefreshData() {
    // A claimed daily task swaps its button for the tick; an achievement keeps the button however
    // often it was claimed.
    const bool claimedToday = !curData.isAchievement && curData.completeCount > 0;
    if (getBtn) getBtn->gameObject()->SetActive(!claimedToday);
    if (GameObject* c = compeletIcon.Get()) c->SetActive(claimedToday);
    // A target of zero or less counts as 1 here, which keeps the division below defined. At 3 of 5
    // the bar fills to 0.6; at 7 of 5 it stays at 1.0 while the text still reads 7/5.
    const int target = curData.taskNum > 0 ? curData.taskNum : 1;
    if (progress)
        progress->SetFillAmount(std::min(1.0f, float(curData.completeValue) / float(target)));
    if (progressText)
        progressText->SetText(std::to_string(curData.completeValue) + "/" +
                              std::to_string(curData.taskNum));
    if (desText) desText->SetText(curData.Describe());
    if (valueText) valueText->SetText(std::to_string(curData.rewardNum));
    const bool reached = curData.completeValue >= curData.taskNum;
    if (getBtn) getBtn->SetSprite(btnSp[reached ? 1 : 0]);
    if (progress) progress->SetSprite(progressSp[reached ? 1 : 0]);
    if (rewardIcon) {
        const bool energy = curData.rewardType == RewardType::POWER;
        rewardIcon->SetSprite(rewardSp[energy ? 1 : 0]);
        const float s = energy ? 0.8f : 1.0f;
        // The coin case sets the scale back to 1, since the same row may have shown energy before.
        rewardIcon->transform().SetLocalScale(Vec3(s, s, 1.0f));
    }
    const int t = int(curData.taskType);
    // Types count from 1 and the array from 0: type 6 takes iconSp[5]. Any other type keeps the
    // present icon.
    if (icon && t >= 1 && t <= 6) icon->SetSprite(iconSp[t - 1]);
}

void TaskItem::BtnGetClick() {
    TaskManager* tm = TaskManager::Instance();
    TaskData* live = tm->FindTask(curData.id);
    // The tests run left to right, so Claim is tried only on a task that exists and has reached
    // its target. A refusal at any step changes nothing on the row.
    if (!live || live->completeValue < live->taskNum || !tm->Claim(*live)) {
        SoundPlayer::Play("tap");
        return;
    }
    const int n = live->rewardNum;
    if (live->rewardType == RewardType::POWER) {
        SoundPlayer::Play("getEnergy");
        UIManager::Instance()->ShowTip("Got " + std::to_string(n) + " energy.", 1.5f);
    } else {
        SoundPlayer::Play("getgold");
        UIManager::Instance()->ShowTip("Got " + std::to_string(n) + " coins.", 1.5f);
    }
    // Claim worked on the manager's record, so the row copies it again before drawing; RefreshData
    // reads curData alone.
    curData = *live;
    RefreshData();
    MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, this);
    MainSceneBus::Instance().PostNotification(MainSceneEvent::TaskRedRefresh, this);
}

// ----- TaskPanel ------------------------------------------------------------------------------

void TaskPanel::OnCreate() {
    RegisterTaskItem();
    achiveBtn = FindWidget("frame/tabs/achiveBtn");
    dailyBtn = FindWidget("frame/tabs/dailyBtn");
    acRed = FindWidget("frame/tabs/achiveBtn/red");
    daRed = FindWidget("frame/tabs/dailyBtn/red");
    if (GameObject* content = FindWidget("frame/scrollView/viewport/content")) {
        taskView = content->AddComponent<TaskListView>();
        taskView->itemTemplate = "UIPanel/Items/TaskItem";
        taskView->itemSizeDelta = engine::Vec2(0.0f, 150.0f);
    }
    BindActionInt("ShowType", [this](int t) { ShowType(t); });
    BindAction("CloseClick", [this] { CloseClick(); });
    MainSceneBus::Instance().AddListener(MainSceneEvent::TaskRedRefresh, this,
                                         [this](engine::Component*) { RefreshRed(); });
}

void TaskPanel::RefreshRed() {
    TaskManager* tm = TaskManager::Instance();
    if (GameObject* a = acRed.Get()) a->SetActive(tm->GetCanAchiveTaskReward());
    if (GameObject* d = daRed.Get()) d->SetActive(tm->GetCanDailyTaskReward());
}

void TaskPanel::RefreshUI() {
    RefreshRed();
    // Sorting comes before ShowType, which reloads the list in the order it finds.
    TaskManager::Instance()->SortDailyTaskList();
    ShowType(1);
}

void TaskPanel::ShowType(int type) {
    SoundPlayer::Play("tap");
    if (type != 0 && type != 1) return;
    curType = type;
    // The two tab graphics are one mirrored pair; the titles are mirrored back with them.
    const float sx = type == 1 ? 1.0f : -1.0f;
    for (GameObject* tab : {achiveBtn.Get(), dailyBtn.Get()}) {
        if (!tab) continue;
        tab->transform().SetLocalScale(Vec3(sx, 1.0f, 1.0f));
        // The title inherits the tab's scale: -1 times -1 gives 1, so the text stays readable on a
        // mirrored tab.
        if (GameObject* t = tab->Find("Text_title"))
            t->transform().SetLocalScale(Vec3(sx, 1.0f, 1.0f));
    }
    if (auto* a = achiveBtn ? achiveBtn->GetComponent<Image>() : nullptr)
        a->SetSprite(btnSp[type == 1 ? 0 : 1]);
    if (auto* d = dailyBtn ? dailyBtn->GetComponent<Image>() : nullptr)
        d->SetSprite(btnSp[type == 1 ? 1 : 0]);
    if (taskView) taskView->ReloadData(type);
}

void TaskPanel::CloseClick() {
    UIManager::Instance()->HidePanel(UIType::TASK, true);
}

}  // namespace tavorix
