#pragma once
// Long vertical lists drawn with a few recycled item widgets: LoopScrollContent sits on the
// content object of a scroll view (content -> viewport -> scroll view) and keeps at most
// itemShowMaxNum + 1 items alive, re-binding one of them per scroll notification as rows leave
// the top or the bottom. The list views below give it their data.
//
//   auto* list = content->AddComponent<tavorix::SongListView>();
//   list->itemTemplate = "UIPanel/Items/SongItem";
//   list->itemSizeDelta = {0, 180};
//   list->ReloadData(1);            // the "all songs" tab
//
// The scroll view's position changes (drag, fling, wheel, code) all reach OnDrag().
#include <functional>
#include <string>
#include <vector>

#include "data/rank_manager.h"
#include "data/song_data.h"
#include "data/task_manager.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/ui/widgets.h"

namespace tavorix {

class MainView;
class SongItem;

class LoopScrollContent : public engine::Component {
public:
    std::string itemTemplate;                    // layout resource copied for each created item
    engine::Ref<engine::GameObject> scrollView;  // the viewport (default: the content's parent)
    engine::Vec2 itemSizeDelta{0.0f, 100.0f};    // only the height is used
    int itemShowMaxNum = 0;
    int listCount = 0;
    std::vector<engine::Ref<engine::GameObject>> ListItmes;  // every item made so far
    int topIndex = 1;
    int bottomIndex = 0;
    engine::Vec2 contentPos{0.0f};
    engine::Vec2 contenSizeDelta{0.0f};

    // Rebuilds the visible items for listCount rows, scrolled to the top.
    void InitView();
    // Recycles at most one item; called on every change of the content's position.
    virtual void OnDrag();
    virtual void SetItemData(engine::GameObject* item, int index) {
        (void)item;
        (void)index;
    }
    virtual void ReloadData(int index) { (void)index; }

    // The scroll view around the content (its grandparent), or null.
    engine::ui::ScrollRect* scrollRect() const;
    // Scrolls by layout units (positive: towards the end), as the mouse wheel does.
    void ScrollBy(float units);
    // How many item widgets were created since the content was made (never shrinks).
    size_t createdItems() const { return ListItmes.size(); }

    void Awake() override;
    void Start() override;
    // The mouse wheel over the list scrolls it (when nothing else lies over it there).
    void Update() override;
    static constexpr float wheelStep = 120.0f;  // layout units per notch

protected:
    float H() const { return itemSizeDelta.y; }
    void Place(engine::GameObject* item, int index);

private:
    int listenerId_ = 0;
    bool built_ = false;
};

class SongListView : public LoopScrollContent {
public:
    std::vector<SongDataPtr> songList;
    MainView* mainView = nullptr;
    // How many promotion entries the full list takes; null asks the promotion manager.
    std::function<int()> promoAppCount;

    // 0 new, 1 all (with promotion entries), 2 hot, 3 favourites; other values keep the list.
    void ReloadData(int tab) override;
    // The same list again, changed, without the rows sliding in (a list that fills as it is
    // looked at).
    void Refill(int tab);
    void SetItemData(engine::GameObject* item, int index) override;
    void StopAllItemListen();
    void RefreshItems();
    // The item widget of the created items, in creation order.
    std::vector<SongItem*> Items() const;

    // The full list with its promotion entries: one at 2, then one at every multiple of 16 from
    // 16 on while it is below the growing size.
    static std::vector<SongDataPtr> WithPromotions(std::vector<SongDataPtr> songs, bool promos);

private:
    void SlideIn();
    bool refilling_ = false;
};

// A leaderboard row widget (the rank screen's rows).
class ListRowWidget {
public:
    virtual ~ListRowWidget() = default;
    virtual void BindRow(int index) = 0;
};

class RankListView : public LoopScrollContent {
public:
    std::vector<RankData> rankList;
    // "normal", "hard", "online": scores 15000 to 30000; "endless": 35000 to 65000; other
    // difficulties keep the generator's list.
    void ReloadData(const std::string& difficulty, int32_t songID);
    void SetItemData(engine::GameObject* item, int index) override;
};

class TaskListView : public LoopScrollContent {
public:
    std::vector<TaskData> taskList;
    // 0 achievements, 1 daily tasks; other values keep the list.
    void ReloadData(int type) override;
    void SetItemData(engine::GameObject* item, int index) override;
};

}  // namespace tavorix
