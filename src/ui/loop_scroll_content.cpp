/*
 * Shows long lists with a small pool of row widgets that are moved and refilled as the player
 * scrolls. A list view's ReloadData fetches its data and sets listCount, then calls InitView,
 * which sizes the content, fills the first rows and returns to the top. Scroll events reach
 * OnDrag, which takes the row at one end of the sibling order, gives it new data through
 * SetItemData and puts it at the other end with Place. That only works while sibling order matches
 * row order and topIndex stays one above bottomIndex.
 */
#include "ui/loop_scroll_content.h"

#include <algorithm>
#include <cmath>

#include "data/data_manager.h"
#include "engine/input/input.h"
#include "engine/tween/tween.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "services/promo_manager.h"
#include "ui/my_music_panel.h"
#include "ui/song_item.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::ui::RectOf;

void LoopScrollContent::Awake() {
    if (!scrollView && gameObject()->parent()) scrollView = engine::Ref(gameObject()->parent());
}

void LoopScrollContent::Start() {
    if (auto* sr = scrollRect()) {
        // The listener holds a Ref rather than a bare pointer, so a scroll event after this
        // component is gone does nothing.
        engine::Ref<LoopScrollContent> self(this);
        listenerId_ = sr->onValueChanged.AddListener([self](Vec2) {
            if (self) self->OnDrag();
        });
    }
    // A list builds itself once with what it has; the song list stays empty until a tab loads.
    if (!built_) InitView();
}

void LoopScrollContent::Update() {
    const float notches = engine::Input::mouseScrollDelta();
    if (notches == 0.0f) return;
    auto* sr = scrollRect();
    if (!sr) return;
    // Only when the pointer is over this list and no panel covers it there.
    engine::GameObject* hit = engine::ui::EventSystem::RaycastTop(engine::Input::mousePosition());
    if (!hit || !(hit == sr->gameObject() || hit->IsChildOf(sr->gameObject()))) return;
    // The sign is turned round because ScrollBy counts towards the end of the list as positive,
    // while a positive wheel value goes back to the top.
    ScrollBy(-notches * wheelStep);
}

// Expects the content exactly two levels below the ScrollRect; in a shallower hierarchy the result
// is null, and callers must test for it.
engine::ui::ScrollRect* LoopScrollContent::scrollRect() const {
    GameObject* p = gameObject()->parent();
    GameObject* gp = p ? p->parent() : nullptr;
    return gp ? gp->GetComponent<engine::ui::ScrollRect>() : nullptr;
}

void LoopScrollContent::Place(GameObject* item, int index) {
    auto* rt = RectOf(item);
    if (!rt) return;
    Vec3 p = rt->localPosition();
    // Rows hang down from the content's top edge, where InitView puts the pivot. With H() at 100,
    // index 0 sits at -50 and index 3 at -350, the middle of each slot.
    p.y = -0.5f * H() - H() * float(index);
    rt->SetLocalPosition(p);
}

void LoopScrollContent::InitView() {
    built_ = true;
    // Kept at 1 or more so that the division below cannot be by zero.
    const float h = std::max(H(), 1.0f);
    float viewH = 0.0f;
    if (scrollView)
        if (auto* vr = RectOf(scrollView.Get())) viewH = vr->size().y;
    // One more than the whole rows that fit: a 1000 high view with rows of 150 gives 6 + 1 = 7. A
    // longer list gets yet another widget, 8 here, so a row is ready before the edge comes into
    // view.
    itemShowMaxNum = int(std::floor(viewH / h)) + 1;
    contentPos = Vec2(0.0f);
    // bottomIndex is the data index of the first widget in the pool, and topIndex the row whose
    // upper edge must be passed before that widget is moved to the end.
    topIndex = 1;
    bottomIndex = 0;
    auto* rt = RectOf(gameObject());
    if (rt) {
        rt->SetPivot(Vec2(0.5f, 1.0f));
        rt->SetSizeDelta(Vec2(0.0f, h * float(listCount + 1)));
        contenSizeDelta = rt->sizeDelta();
    }
    // Hides the whole pool first, so widgets left from a longer list stay hidden when fewer rows
    // are needed.
    for (size_t i = 0; i < gameObject()->childCount(); ++i)
        gameObject()->GetChild(i)->SetActive(false);
    const int n = itemShowMaxNum < listCount ? itemShowMaxNum + 1 : listCount;
    for (int index = 0; index < n; ++index) {
        GameObject* item = nullptr;
        // Reuse goes by sibling order, so a pool rotated by earlier scrolling is again in step
        // with the indices from 0.
        if (size_t(index) < gameObject()->childCount()) {
            item = gameObject()->GetChild(size_t(index));
        } else {
            item = engine::ui::LoadLayout(itemTemplate, gameObject());
            // Each widget gets a name of its own, so scripts can reach one.
            item->SetName(item->name() + std::to_string(ListItmes.size()));
            ListItmes.emplace_back(item);
        }
        item->SetActive(true);
        // Place changes only y, so a sideways offset left on a reused row has to be cleared here.
        if (auto* ir = RectOf(item)) ir->SetLocalPosition(Vec3(0.0f, 0.0f, 0.0f));
        Place(item, index);
        SetItemData(item, index);
    }
    if (auto* sr = scrollRect()) {
        sr->StopMovement();
        sr->SetVerticalNormalizedPosition(1.0f);
    }
}

void LoopScrollContent::OnDrag() {
    auto* rt = RectOf(gameObject());
    GameObject* content = gameObject();
    if (!rt || content->childCount() == 0) return;
    float y = rt->anchoredPosition().y;
    // With rows of 150 and itemShowMaxNum 7, passing y = 150 moves the widget of row 0 to row 8.
    // One call moves at most one row in this direction.
    if (y > contentPos.y + H() * float(topIndex)) {
        const int index = topIndex + itemShowMaxNum;
        if (index >= listCount) return;  // end of the data: the upward test waits too
        bottomIndex = topIndex;
        ++topIndex;
        GameObject* first = content->GetChild(0);
        first->SetAsLastSibling();
        SetItemData(first, index);
        Place(first, index);
    }
    y = rt->anchoredPosition().y;
    // After a forward step bottomIndex equals the old topIndex, whose edge y has just passed, so
    // this test cannot undo that step in the same call. Row 0 has nothing before it, hence the
    // test for bottomIndex above 0.
    if (bottomIndex > 0 && y < contentPos.y + H() * float(bottomIndex)) {
        topIndex = bottomIndex;
        --bottomIndex;
        if (itemShowMaxNum + bottomIndex >= listCount) return;
        GameObject* last = content->GetChild(content->childCount() - 1);
        last->SetAsFirstSibling();
        SetItemData(last, bottomIndex);
        Place(last, bottomIndex);
    }
}

void LoopScrollContent::ScrollBy(float units) {
    auto* rt = RectOf(gameObject());
    auto* sr = scrollRect();
    if (!rt || !sr || !sr->viewport) return;
    const float viewH = sr->viewport->size().y;
    const float room = rt->size().y - viewH;
    if (room <= 0.0f) return;
    sr->StopMovement();
    const float y = std::clamp(rt->anchoredPosition().y + units, 0.0f, room);
    // Normalized position runs from 1 at the top to 0 at the end. Content of 1650 in a view of
    // 1000 leaves 650 of room, so y = 130 becomes 1 - 0.2 = 0.8.
    sr->SetVerticalNormalizedPosition(1.0f - y / room);
}

// --- songs ---

std::vector<SongDataPtr> SongListView::WithPromotions(std::vector<SongDataPtr> songs, bool promos) {
    if (!promos) return songs;
    auto entry = [] {
        auto ad = std::make_shared<SongData>();
        ad->isAd = true;
        return ad;
    };
    // The min puts the entry at the end of a list shorter than two, so even an empty list gets
    // one.
    songs.insert(songs.begin() + std::min<size_t>(2, songs.size()), entry());
    // Positions count in the growing list, entries included: 40 songs end up with entries at 2, 16
    // and 32. The song pushed from 16 to 17 is not a multiple of 16, so an insertion does not set
    // off another.
    for (size_t p = 0; p < songs.size(); ++p)
        if (p >= 3 && p % 16 == 0) songs.insert(songs.begin() + long(p), entry());
    return songs;
}

void SongListView::ReloadData(int tab) {
    DataManager* dm = DataManager::Instance();
    switch (tab) {
        case 0:
            songList = dm->GetNewSongList();
            break;
        case 1: {
            auto* promo = VintrelTools::PromoManager::GetInstance();
            // promoAppCount, when set, takes precedence over the manager; with neither there are
            // no apps and no entries.
            const int apps = promoAppCount ? promoAppCount()
                             : promo       ? int(promo->appList.size())
                                           : 0;
            songList = WithPromotions(dm->GetAllSongList(SongDifficulty::Normal), apps > 0);
            break;
        }
        case 2:
            songList = dm->GetHotSongList();
            break;
        case 3:
            songList = dm->GetFavoriteSongList();
            break;
        case 4:
            songList = MyMusicPanel::ListRows();
            break;
        default:
            break;
    }
    // Must come before InitView, which binds the same widgets to other songs.
    StopAllItemListen();
    listCount = int(songList.size());
    InitView();
    if (!refilling_) SlideIn();
}

void SongListView::Refill(int tab) {
    // The flag makes ReloadData skip SlideIn, so the rows are rebuilt in place.
    refilling_ = true;
    ReloadData(tab);
    refilling_ = false;
}

void SongListView::SlideIn() {
    std::vector<std::pair<int, GameObject*>> order;
    for (auto& r : ListItmes) {
        if (!r) continue;
        // ListItmes is in creation order, which recycling no longer matches, so the rows are
        // sorted by the data index each one shows.
        auto* si = r->GetComponent<SongItem>();
        order.emplace_back(si ? si->idx : 0, r.Get());
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < order.size(); ++k) {
        GameObject* go = order[k].second;
        // A slide still running from an earlier reload would go on writing x against the new start
        // position.
        engine::Tweens::Kill(&go->transform());
        Vec3 p = go->transform().localPosition();
        p.x = 720.0f;
        go->transform().SetLocalPosition(p);
        // Each row starts 0.1 s after the one before: the third waits 0.2 s and arrives at 0.6 s.
        engine::DOLocalMoveX(go->transform(), 0.0f, 0.4f)
            ->SetEase(engine::Ease::OutBack)
            ->SetDelay(0.1f * float(k))
            ->SetLink(go);
    }
}

void SongListView::SetItemData(GameObject* item, int index) {
    if (songList.empty() || index < 0 || size_t(index) >= songList.size()) return;
    auto* si = item->GetComponent<SongItem>();
    if (!si) return;
    // Both owners are set before InitData, so they are already in place while the row fills
    // itself.
    si->songView = this;
    si->mainView = mainView;
    si->InitData(songList[size_t(index)], index);
}

std::vector<SongItem*> SongListView::Items() const {
    std::vector<SongItem*> out;
    for (auto& r : ListItmes)
        if (r)
            if (auto* si = r->GetComponent<SongItem>()) out.push_back(si);
    return out;
}

void SongListView::StopAllItemListen() {
    for (SongItem* si : Items()) si->StopMusic();
}

void SongListView::RefreshItems() {
    for (SongItem* si : Items()) si->PlayBtnRefresh();
}

// --- leaderboard and tasks: their rows bind themselves ---

namespace {
// Passes only the index: the row widget looks up its own entry, so the manager's list must be
// ready before InitView binds rows.
void BindRowWidget(GameObject* item, int index) {
    for (auto& c : item->components())
        if (auto* w = dynamic_cast<ListRowWidget*>(c.get())) w->BindRow(index);
}
}  // namespace

// The random list is drawn before it is read back. A difficulty outside the four named ones draws
// nothing and shows the list RankManager already has.
void RankListView::ReloadData(const std::string& difficulty, int32_t songID) {
    RankManager* rm = RankManager::Instance();
    if (difficulty == SongDifficulty::Normal || difficulty == SongDifficulty::Hard ||
        difficulty == SongDifficulty::Online)
        rm->RandomListData(15000, 30000, songID);
    else if (difficulty == SongDifficulty::Endless)
        rm->RandomListData(35000, 65000, songID);
    rankList = rm->RankDataList();
    listCount = int(rankList.size());
    InitView();
}

void RankListView::SetItemData(GameObject* item, int index) {
    if (!rankList.empty()) BindRowWidget(item, index);
}

// A type other than 0 or 1 keeps the current taskList and just rebuilds the rows from it.
void TaskListView::ReloadData(int type) {
    TaskManager* tm = TaskManager::Instance();
    if (type == 0) taskList = tm->AchiveTaskList();
    if (type == 1) taskList = tm->DailyTaskList();
    listCount = int(taskList.size());
    InitView();
}

void TaskListView::SetItemData(GameObject* item, int index) {
    if (!taskList.empty()) BindRowWidget(item, index);
}

}  // namespace tavorix
