#pragma once
// The difficulty chooser (GRADE, stacked): a song's levels, each with its stars (or, for the
// endless level, its best score) and a play button that is locked or open like the song row's.
//
//   auto* p = UIManager::Instance()->ShowPanel(UIType::GRADE, true);
//   static_cast<GradePanel*>(p)->InitData(song);
#include "data/song_data.h"
#include "engine/ui/rect_transform.h"
#include "ui/ui_base.h"

namespace tavorix {

class GradePanel : public UIBase {
public:
    static constexpr const char* starSp[2] = {"icon_star_empty", "icon_star"};

    SongDataPtr curSong;
    std::vector<SongDataPtr> levels;
    engine::Vec2 defaultSize{0.0f};
    bool isSetSize = true;
    float minH = 344.0f;
    float perH = 190.0f;
    engine::Ref<engine::GameObject> items[4];  // normal, hard, online, endless
    engine::Ref<engine::ui::RectTransform> bg;

    void InitData(const SongDataPtr& song);
    void PlayGame(int index);
    void CloseClick() override;
    // The row a difficulty takes ("normal" 0, "hard" 1, "online" 2, "endless" 3, else 0).
    static int RowOf(const std::string& difficulty);

protected:
    void OnCreate() override;

private:
    void RefreshButtons();
};

}  // namespace tavorix
