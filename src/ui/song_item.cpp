/*
 * Runs one row of a song list, which can show a catalogue song, one of the player's own songs, an
 * import entry or an ad. Awake looks up the child nodes and wires the buttons, so it must run
 * before InitData, which binds the row to a song and may be called again with another one.
 * PlayBtnRefresh then draws the lock state, TapLocked performs unlocks through the ledger, and
 * Update drives the preview, the progress bar and the best score line. Song download progress is
 * shared by all rows through one map keyed by song name.
 */
#include "ui/song_item.h"

#include <cmath>
#include <filesystem>

#include "data/data_manager.h"
#include "data/game_config.h"
#include "data/task_manager.h"
#include "download/file_tool.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/net/miss_cache.h"
#include "engine/paths.h"
#include "engine/resources.h"
#include "engine/ui/rect_transform.h"
#include "events/event_manager.h"
#include "events/loom.h"
#include "player/player_local_data.h"
#include "player/sound_player.h"
#include "rules/ledger.h"
#include "services/ad_controller.h"
#include "services/our_game_analysis.h"
#include "services/promo_manager.h"
#include "ui/game_over_panel.h"
#include "ui/grade_panel.h"
#include "ui/loop_scroll_content.h"
#include "ui/main_view.h"
#include "ui/menu_links.h"
#include "ui/my_music_panel.h"
#include "ui/number_format.h"
#include "ui/practice_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {

using engine::GameObject;
using engine::Vec3;
using engine::Vec4;
using engine::ui::Image;
using engine::ui::Text;
namespace fs = std::filesystem;

namespace {

// The map is a local static, so it exists from the first call on, whatever order other statics are
// built in.
std::map<std::string, float>& DownloadProgress() {
    static std::map<std::string, float> m;
    return m;
}

// Gives null when the root, the child or its Image is missing, so callers test the result instead
// of the path.
Image* ImageAt(GameObject* root, const char* path) {
    GameObject* g = root ? root->Find(path) : nullptr;
    return g ? g->GetComponent<Image>() : nullptr;
}
Text* TextAt(GameObject* root, const char* path) {
    GameObject* g = root ? root->Find(path) : nullptr;
    return g ? g->GetComponent<Text>() : nullptr;
}
void Show(const engine::Ref<GameObject>& g, bool on) {
    if (g) g->SetActive(on);
}
// Switches the whole object that carries the component, so children of that object disappear with
// it.
void Show(engine::Component* c, bool on) {
    if (c) c->gameObject()->SetActive(on);
}

// Pictures of 8 pixels a side are what a failed picture request leaves behind.
bool Placeholder(const engine::ui::SpritePtr& s) {
    // One side of 8 pixels is enough: an 8 by 200 picture counts as a placeholder too, and so does
    // a null sprite.
    return !s || s->width == 8 || s->height == 8;
}

}  // namespace

// A negative fraction removes the entry, which is how a finished or dropped download leaves the
// bar. Values above one are capped, so 1.3 is stored as 1.0.
void SongItem::SetSongDownloadProgress(const std::string& songName, float fraction) {
    if (fraction < 0.0f)
        DownloadProgress().erase(songName);
    else
        DownloadProgress()[songName] = std::min(fraction, 1.0f);
}

void SongItem::ClearSongDownloadProgress() {
    DownloadProgress().clear();
}

// Returns -1 when nothing is recorded. Zero is a real value, a download that has just begun, so
// callers must compare with >= 0.
float SongItem::SongDownloadProgress(const std::string& songName) {
    auto it = DownloadProgress().find(songName);
    return it == DownloadProgress().end() ? -1.0f : it->second;
}

// Caches every child the row touches later. A missing child stays null, which is why the other
// methods test nearly every node before use.
void SongItem::Awake() {
    GameObject* root = gameObject();
    songItemNode = root->Find("songItemNode");
    adItemNode = root->Find("adItemNode");
    // Without a songItemNode the children are looked up directly under the row's own object.
    GameObject* n = songItemNode ? songItemNode.Get() : root;
    imBg = ImageAt(n, "imBg");
    songPic = ImageAt(n, "songPic");
    jiaoBiao = ImageAt(n, "jiaoBiao");
    imMode = ImageAt(n, "imMode");
    for (int i = 0; i < 3; ++i)
        gradeObj[i] = ImageAt(n, ("gradeObj/star" + std::to_string(i + 1)).c_str());
    songNameText = TextAt(n, "songNameText");
    // The size is kept because InitData shrinks long names; each new song has to start from this
    // size, not from the last shrunken one.
    if (songNameText) nameFontSize_ = songNameText->fontSize;
    textSinger = TextAt(n, "textSinger");
    textBest = TextAt(n, "textBest");
    favBtn = n->Find("favBtn");
    rankBtn = n->Find("rankBtn");
    btnPlay = n->Find("btnPlay");
    unlockStarNode = n->Find("unlockStarNode");
    btnListenPlay = n->Find("btnListenPlay");
    favSkeleton = n->Find("favSkeleton");
    menuBtn = n->Find("menuBtn");
    menuNode = n->Find("menu");
    downloadBar = n->Find("downloadBar");
    removeBtn = n->Find("removeBtn");
    // The order of these paths matters: LayOwn pairs each saved place with its ownY and ownFont
    // tables by index.
    for (const char* path : {"songNameText", "textSinger", "imMode", "gradeObj", "textBest"})
        if (GameObject* g = n->Find(path)) {
            // A font size of 0 marks a node without a Text, and LayOwn then leaves fonts alone.
            Text* t = g->GetComponent<Text>();
            places_.push_back({g, engine::ui::RectOf(g)->anchoredPosition(), t ? t->fontSize : 0});
        }
    downloadFill = ImageAt(n, "downloadBar/fill");
    // An audio source already set or already on the object is reused; one is added only when there
    // is none.
    if (!audioSoure) {
        audioSoure = root->GetComponent<engine::AudioSource>();
        if (!audioSoure) audioSoure = root->AddComponent<engine::AudioSource>();
    }
    // The listeners hold this Ref and test it on each call, rather than keeping a bare pointer to
    // the row.
    engine::Ref<SongItem> self(this);
    auto on = [&](const engine::Ref<GameObject>& g, void (SongItem::*fn)()) {
        if (!g) return;
        if (auto* b = g->GetComponent<engine::ui::Button>()) {
            // Old listeners go first, so wiring the same button twice cannot make one tap fire
            // twice.
            b->onClick.RemoveAllListeners();
            b->onClick.AddListener([self, fn] {
                if (SongItem* s = self.Get()) (s->*fn)();
            });
        }
    };
    on(btnPlay, &SongItem::BtnPlayClick);
    // The star button takes the same path as the play button; BtnPlayClick works out from the song
    // whether to play or to unlock.
    on(unlockStarNode, &SongItem::BtnPlayClick);
    on(favBtn, &SongItem::BtnFavClick);
    on(rankBtn, &SongItem::BtnRankClick);
    on(removeBtn, &SongItem::BtnRemoveClick);
    on(btnListenPlay, &SongItem::PlayMusic);
    on(menuBtn, &SongItem::MenuClick);
    if (menuNode) {
        on(menuNode->Find("practice"), &SongItem::PracticeClick);
        on(menuNode->Find("levels"), &SongItem::LevelsClick);
    }
    // The row's background, if it has a Button, also acts as a play button, so a tap beside the
    // small buttons starts the song.
    if (GameObject* row = n->Find("imBg"))
        if (auto* b = row->GetComponent<engine::ui::Button>()) {
            b->onClick.RemoveAllListeners();
            b->onClick.AddListener([self] {
                if (SongItem* s = self.Get()) s->BtnPlayClick();
            });
        }
}

// Falls back to the song itself when no levels are listed for it, so the result is null only for a
// null song or a null first entry.
SongDataPtr SongItem::FirstLevel(const SongDataPtr& song) {
    if (!song) return nullptr;
    const auto& levels = DataManager::Instance()->GetLevelListBySongID(song->SongID);
    return levels.empty() ? song : levels.front();
}

// Three stars on the first level move the player on to the Endless level. With two stars, or with
// no Endless level in the list, the first level is returned.
SongDataPtr SongItem::LevelToPlay(const SongDataPtr& song) {
    SongDataPtr sd = FirstLevel(song);
    if (!sd || sd->LevelStar() < 3) return sd;
    for (const SongDataPtr& l : DataManager::Instance()->GetLevelListBySongID(song->SongID))
        if (l && l->Difficulty == SongDifficulty::Endless) return l;
    return sd;
}

// The unlocked test comes first, so the unlock type no longer matters once the song is owned. For
// an unknown type the returned Star is only a filler: callers must check otherType before they use
// the look.
SongLockLook SongItem::LockLook(const SongData& level, bool& otherType) {
    otherType = false;
    if (PlayerLocalData::IsSongUnlock(level)) return SongLockLook::Unlocked;
    if (level.UnlockType == SongUnlockType::Star) return SongLockLook::Star;
    if (level.UnlockType == SongUnlockType::Coin) return SongLockLook::Coin;
    if (level.UnlockType == SongUnlockType::Video) return SongLockLook::Video;
    otherType = true;
    return SongLockLook::Star;
}

// Dresses any button that has an "Image" and a "Text_value" child; PlayBtnRefresh uses it for both
// the play button and the star button.
void SongItem::RefreshPlayButton(GameObject* button, const SongData& level) {
    if (!button) return;
    bool other = false;
    const SongLockLook look = LockLook(level, other);
    if (other) return;  // an unknown lock keeps the looks it had
    // The look is used directly as an index, so btnTypeSp and unlockTypeSp must be in the order of
    // SongLockLook.
    const int i = int(look);
    if (auto* img = button->GetComponent<Image>()) img->SetSprite(btnTypeSp[i]);
    Image* icon = ImageAt(button, "Image");
    Text* value = TextAt(button, "Text_value");
    if (icon) {
        icon->SetSprite(unlockTypeSp[i]);
    }
    auto* irt = icon ? icon->rectTransform() : nullptr;
    // A price or a star count stands to the right of its icon, never under it, in a colour
    // that reads on its button (dark on the yellow star button, white edged in dark on the
    // orange coin one, as the shops' orange buttons are white).
    auto iconBesideValue = [&](float iconScale, const Vec4& colour, float outline, int size) {
        if (irt) {
            irt->SetLocalScale(Vec3(iconScale, iconScale, 1.0f));
            irt->SetLocalPosition(Vec3(-46.0f, 0.0f, 0.0f));
        }
        if (!value) return;
        Show(value, true);
        value->SetText(std::to_string(level.UnlockNum));
        // The size is set afresh on every call, since the loop below may have shrunk it for an
        // earlier, longer price.
        value->fontSize = size;
        value->SetColor(colour);
        value->outlineWidth = outline;
        value->outlineColor = Vec4(0.3f, 0.13f, 0.0f, 0.9f);
        if (auto* vrt = value->rectTransform()) {
            vrt->SetAnchors(engine::Vec2(0.5f), engine::Vec2(0.5f));
            vrt->SetSizeDelta(engine::Vec2(104.0f, 44.0f));
            // With a centred pivot the 104 wide box at x = 22 runs from -30 to 74, leaving the
            // left side to the icon at -46.
            vrt->SetAnchoredPosition(engine::Vec2(22.0f, 0.0f));
        }
        // A long price gets a smaller type rather than running past the button's edge.
        while (value->fontSize > 18 && value->preferredWidth() > 104.0f) --value->fontSize;
    };
    switch (look) {
        case SongLockLook::Unlocked:
            Show(value, false);
            // Scale and position are put back because the same button may have shown a price
            // before, with its icon shifted left.
            if (irt) {
                irt->SetLocalScale(Vec3(1.0f));
                irt->SetLocalPosition(Vec3(0.0f));
            }
            break;
        case SongLockLook::Star:
            iconBesideValue(1.0f, kStarValueColour, 0.0f, 32);
            break;
        case SongLockLook::Coin:
            iconBesideValue(0.8f, Vec4(1.0f), 2.0f, 32);
            break;
        case SongLockLook::Video:
            Show(value, false);
            if (irt) {
                irt->SetLocalScale(Vec3(0.9f));
                irt->SetLocalPosition(Vec3(0.0f));
            }
            break;
    }
}

// Binds the row to a new entry and resets what the previous one left behind: lock look, cover
// angle, bar text, fonts and preview. A null entry changes nothing.
void SongItem::InitData(const SongDataPtr& data, int index) {
    if (!data) return;
    // An ad row swaps the two node trees and stops here; the song nodes are hidden, so none of
    // their contents are refreshed.
    if (data->isAd) {
        Show(adItemNode, true);
        Show(songItemNode, false);
        curSong = data;
        if (adItemNode)
            if (auto* ad = adItemNode->GetComponent<VintrelTools::AdItem>()) ad->RereshData();
        return;
    }
    Show(adItemNode, false);
    Show(songItemNode, true);
    curSong = data;
    idx = index;
    Show(favSkeleton, false);
    // Update turns the cover while a preview plays, so a reused row could otherwise start with a
    // tilted picture.
    if (songPic) songPic->gameObject()->transform().SetLocalEulerAngles(Vec3(0.0f));
    // Must come before the name is sized below, because LayOwn also writes the name's font size
    // and would undo the shrinking.
    LayOwn(data->isOwnSong);
    Show(btnListenPlay, !data->isOwnSong);  // an own song has no preview
    Show(removeBtn, false);
    // Update compares with -1 or a whole percentage from 0 up, so -2 matches neither and the first
    // frame writes the text.
    importProgress_ = -2.0f;
    LoadCover();
    if (songNameText) {
        // A long name gets a smaller type rather than running into the buttons.
        songNameText->SetText(data->SongName);
        // Own songs start at 28 at the most: a base size of 36 becomes 28, while a base size of 24
        // stays 24.
        songNameText->fontSize = data->isOwnSong ? std::min(nameFontSize_, 28) : nameFontSize_;
        const float room = songNameText->rectTransform()->size().x;
        while (songNameText->fontSize > 16 && songNameText->preferredWidth() > room)
            --songNameText->fontSize;
    }
    if (favBtn)
        if (auto* img = favBtn->GetComponent<Image>())
            img->SetSprite(favSp[data->IsFavorite() ? 1 : 0]);
    PlayBtnRefresh();
    // A preview of the song shown before must not play on under the new name; this does nothing if
    // no preview was running.
    StopMusic();
    if (jiaoBiao) {
        // A song that is both hot and new gets the hot badge only.
        if (data->IsHotSong) {
            Show(jiaoBiao.Get(), true);
            jiaoBiao->SetSprite(tipSp[0]);
        } else if (data->IsNewSong) {
            Show(jiaoBiao.Get(), true);
            jiaoBiao->SetSprite(tipSp[1]);
        } else {
            Show(jiaoBiao.Get(), false);
        }
    }
}

engine::ui::SpritePtr SongItem::cover() const {
    return songPic ? songPic->sprite() : nullptr;
}

// Shows the picture at the path, or the default one if it can't be read or is a placeholder. With
// deleteBad the file is also removed, so a later LoadCover finds no file and can go back to the
// network.
void SongItem::ShowFileCover(const std::string& path, bool deleteBad) {
    engine::ui::SpritePtr s = VintrelTools::FileTool::GetSprite2dFromFile(path);
    if (Placeholder(s)) {
        if (deleteBad) {
            std::error_code ec;
            fs::remove(path, ec);
            engine::LogErrorF("song cover ", path, " is no picture; removed");
        }
        if (songPic) songPic->SetSprite(deSongPic);
        return;
    }
    delectSp = s;  // the previous file picture goes with its last holder
    if (songPic) songPic->SetSprite(s);
}

// Tries the sources from nearest to farthest: for catalogue songs the built-in picture, then the
// downloaded file, then the network. Own songs use only their cover file or an icon.
void SongItem::LoadCover() {
    if (!songPic || !curSong) return;
    // Every load takes a new token. Callbacks of an earlier download carry the old one and so
    // can't put their picture or progress on this row.
    ++coverToken_;
    coverUnit_.reset();
    coverProgress_ = -1.0f;
    if (curSong->isOwnSong) {
        if (curSong->ownImportRow || curSong->importJob >= 0) {
            songPic->SetSprite(curSong->ownImportRow ? "icon_plus" : "icon_music");
            return;
        }
        // The error_code form of exists reports trouble through ec instead of throwing; an
        // unreadable path then counts as no file.
        std::error_code ec;
        // This file is shown without deleteBad: it belongs to the player's song, not to the
        // picture cache, and stays even if it can't be read.
        if (!curSong->coverFile.empty() && fs::exists(curSong->coverFile, ec))
            ShowFileCover(curSong->coverFile, false);
        else
            songPic->SetSprite(deSongPic);
        return;
    }
    const std::string id = std::to_string(curSong->SongID);
    // If the built-in picture doesn't load, the search simply goes on with the downloaded file.
    if (auto builtIn = engine::Resources::Find("Pictures/" + id, {".png", ".jpg"})) {
        if (auto s = VintrelTools::FileTool::GetSprite2dFromFile(*builtIn)) {
            songPic->SetSprite(s);
            return;
        }
    }
    const std::string path = GameConfig::picturesPatch() + id + ".png";
    std::error_code ec;
    if (fs::exists(path, ec)) {
        ShowFileCover(path, true);
        return;
    }
    // The default picture stands in while the download runs, and stays if there is no address, the
    // miss cache says no or the download fails.
    songPic->SetSprite(deSongPic);
    if (curSong->ImgUrl.empty()) return;
    const std::string url = ResolveContentUrl(curSong->ImgUrl);
    // A cover that failed lately is not asked for again each time a row shows it.
    if (!engine::net::PictureMisses().MayAsk(url)) return;
    auto unit = std::make_shared<DownloadUnit>(id, url, path);
    unit->maxTries = 1;  // the miss cache paces the next try
    engine::Ref<SongItem> self(this);
    const uint64_t token = coverToken_;
    coverProgress_ = 0.0f;
    unit->progressFun = [self, token](DownloadUnit&, int64_t done, int64_t total) {
        SongItem* s = self.Get();
        // A total of zero or less gives no fraction and would divide by zero, so the bar keeps its
        // last value. With 300 of 1200 bytes it shows 0.25.
        if (s && s->coverToken_ == token && total > 0)
            s->coverProgress_ = float(done) / float(total);
    };
    unit->completeFun = [self, token, path, url](DownloadUnit&) {
        // The miss cache is told before the row is checked: the result concerns the address and
        // counts even if this row has moved on.
        engine::net::PictureMisses().Succeeded(url);
        SongItem* s = self.Get();
        if (!s || s->coverToken_ != token) return;  // the row shows another song by now
        s->coverProgress_ = -1.0f;
        s->coverUnit_.reset();
        // A bad picture is not deleted here; the next LoadCover that finds the file removes it.
        s->ShowFileCover(path, false);
    };
    unit->errorFun = [self, token, url](DownloadUnit& u, const std::string& msg) {
        if (engine::net::PictureMisses().Failed(url))
            engine::LogErrorF("song cover ", u.name, " not downloaded: ", msg,
                              " (asked again after a pause that grows while it fails)");
        SongItem* s = self.Get();
        if (s && s->coverToken_ == token) s->coverProgress_ = -1.0f;
    };
    coverUnit_ = unit;
    DownloadMgr::Instance().DownloadAsync(unit);
}

// Moves the text nodes between the catalogue layout and the own-song layout. Both are computed
// from the places saved in Awake, so switching back and forth doesn't drift.
void SongItem::LayOwn(bool own) {
    if (own == laidOwn_) return;
    laidOwn_ = own;
    // Own rows: title, artist, stars, best, each a line (the stars and the best lower down).
    static constexpr float ownY[5] = {-12.0f, -50.0f, -80.0f, -80.0f, -124.0f};
    // A zero means the node keeps its saved size; only the title and the artist get their own.
    static constexpr int ownFont[5] = {28, 20, 0, 0, 0};
    for (size_t i = 0; i < places_.size() && i < 5; ++i) {
        const Place& p = places_[i];
        engine::Vec2 at = p.pos;
        // Only the height changes; the horizontal position stays as saved.
        if (own) at.y = ownY[i];
        engine::ui::RectOf(p.go)->SetAnchoredPosition(at);
        if (Text* t = p.go->GetComponent<Text>(); t && p.fontSize > 0)
            t->fontSize = own && ownFont[i] > 0 ? ownFont[i] : p.fontSize;
    }
}

// Draws the two kinds of row without a playable song. The import entry keeps a button with a plus
// icon, while a file waiting or being analysed has no play button.
void SongItem::RefreshPlaceholder() {
    // The import row and the files on their way in play nothing.
    if (imBg) imBg->SetSprite(bgTypeSp[int(SongLockLook::Unlocked)]);
    Show(unlockStarNode, false);
    Show(favBtn, false);
    Show(rankBtn, false);
    Show(removeBtn, false);
    Show(imMode.Get(), false);
    for (auto& g : gradeObj) Show(g.Get(), false);
    Show(textBest.Get(), false);
    // Hiding the text is not enough: Update shows it again on the next frame for as long as this
    // score is above zero.
    bestScore_ = 0;
    const bool head = curSong->ownImportRow;
    Show(btnPlay, head);
    if (head && btnPlay) {
        if (auto* img = btnPlay->GetComponent<Image>()) img->SetSprite(btnTypeSp[3]);
        if (Image* icon = ImageAt(btnPlay.Get(), "Image")) {
            icon->SetSprite("icon_plus");
            icon->rectTransform()->SetLocalScale(Vec3(1.0f));
            icon->rectTransform()->SetLocalPosition(Vec3(0.0f));
        }
        Show(TextAt(btnPlay.Get(), "Text_value"), false);
    }
    if (textSinger) {
        Show(textSinger.Get(), true);
        textSinger->SetText(head ? curSong->Artist : "Waiting to be analysed");
    }
}

// Redraws everything that depends on the lock state and the stars. It runs on binding and again
// after an unlock, so it must set both the shown and the hidden case of each node.
void SongItem::PlayBtnRefresh() {
    if (!curSong || curSong->isAd) return;
    if (curSong->ownImportRow || curSong->importJob >= 0) {
        RefreshPlaceholder();
        return;
    }
    SongDataPtr sd = FirstLevel(curSong);
    bool other = false;
    const SongLockLook look = LockLook(*sd, other);
    const bool unlocked = look == SongLockLook::Unlocked;
    // With an unknown lock type the background and buttons keep their looks, but the code below
    // still treats the song as locked.
    if (!other) {
        if (imBg) imBg->SetSprite(bgTypeSp[int(look)]);
        RefreshPlayButton(btnPlay.Get(), *sd);
        if (look == SongLockLook::Star) {
            Show(btnPlay, false);
            Show(unlockStarNode, true);
            RefreshPlayButton(unlockStarNode.Get(), *sd);
            // Has to follow RefreshPlayButton, which has just set the sprite by look; the star
            // button always ends up with the first one.
            if (auto* img = unlockStarNode->GetComponent<Image>()) img->SetSprite(btnTypeSp[0]);
        } else {
            Show(btnPlay, true);
            Show(unlockStarNode, false);
        }
    }
    Show(favBtn, unlocked);
    Show(rankBtn, unlocked);
    // Practice is for the songs the player can play.
    Show(menuBtn, unlocked);
    // An open menu is closed, so it can't stay open over a different song or a changed state.
    Show(menuNode, false);
    Show(imMode.Get(), unlocked);
    for (auto& g : gradeObj) Show(g.Get(), unlocked);
    if (textSinger) {
        Show(textSinger.Get(), !unlocked);
        textSinger->SetText(other                         ? ""
                            : look == SongLockLook::Star  ? "Collect more stars to Play"
                            : look == SongLockLook::Coin  ? "Pay coins to play"
                            : look == SongLockLook::Video ? "Watch video to play"
                                                          : "");
    }
    // Cleared before the early return, so a locked song can't show the score of the song before
    // it.
    bestScore_ = 0;
    if (!unlocked) {
        Show(textBest.Get(), false);
        return;
    }
    // With three stars on the first level the row switches to crowns, and both count and best
    // score come from the Endless level. Without an Endless level the first level's own values are
    // used.
    const bool crowns = sd->LevelStar() >= 3;
    int count = curSong->LevelStar();
    SongDataPtr shown = sd;
    if (crowns) {
        SongDataPtr endless = sd;
        for (const SongDataPtr& l : DataManager::Instance()->GetLevelListBySongID(curSong->SongID))
            if (l && l->Difficulty == SongDifficulty::Endless) {
                endless = l;
                break;
            }
        count = endless->LevelStar();
        shown = endless;
    }
    bestScore_ = shown->LevelScore();
    if (textBest) textBest->SetText("Best: " + FormatN0(bestScore_));
    if (curSong->isOwnSong) {
        // No favourites among own songs: the row's button takes the song off the list.
        Show(favBtn, false);
        // Undoes the hiding in InitData, and only here, so the remove button appears just for
        // unlocked own songs.
        Show(removeBtn, true);
        if (textSinger) {
            Show(textSinger.Get(), true);
            textSinger->SetText(curSong->Artist.empty() ? "Unknown artist" : curSong->Artist);
        }
    }
    if (imMode) {
        imMode->SetSprite(modeSp[crowns ? 1 : 0]);
    }
    // Sprites 0 and 1 are the empty and filled star, 2 and 3 the same for crowns. With a count of
    // 2 the first two places are filled and the third is empty.
    for (int i = 0; i < 3; ++i)
        if (gradeObj[i]) {
            gradeObj[i]->SetSprite(crowns ? gradeSp[i < count ? 3 : 2]
                                          : gradeSp[i < count ? 1 : 0]);
        }
}

// Handles a tap on a locked level by its unlock type. It works from the arguments alone, and
// onUnlocked, which may be empty, runs only after the ledger has accepted the unlock.
void SongItem::TapLocked(const SongDataPtr& sd, bool starToast, bool fromGameOver,
                         std::function<void()> onUnlocked) {
    UIManager* ui = UIManager::Instance();
    if (sd->UnlockType == SongUnlockType::Star) {
        if (starToast) {
            SoundPlayer::Play("tap");
            ui->ShowTip("Collect more stars to unlock!", 1.5f);
        }
    } else if (sd->UnlockType == SongUnlockType::Coin) {
        // The id is built from the item type and the level alone, so a repeated purchase of the
        // same level carries the same id and the ledger can recognise it.
        const LedgerAnswer paid =
            Ledger::BuyItem(Currency::Coin, sd->UnlockNum, OwnedItem::Song, sd->LevelID,
                            Ledger::UnlockId(OwnedItem::Song, sd->LevelID));
        if (paid == LedgerAnswer::NotEnough) {
            SoundPlayer::Play("tap");
            ui->ShowPanel(UIType::COINSHOP, true);
            ui->ShowTip("Lack of coin.", 1.5f);
            return;
        }
        if (paid != LedgerAnswer::Paid) {
            // Bought already (a second tap): nothing is charged again.
            engine::LogInfoF("unlock of ", sd->LevelID, ": ", LedgerAnswerName(paid));
            return;
        }
        SoundPlayer::Play("unlock_song");
        ui->ShowTip("Unlock success!", 1.5f);
        // The ledger has already recorded the unlock here, so a callback that redraws the row sees
        // the new state.
        if (onUnlocked) onUnlocked();
        MainSceneBus::Instance().PostNotification(MainSceneEvent::RefreshCoinLife, nullptr);
        VintrelTools::OurGameAnalysis::Event("coin_unlock_song", std::to_string(sd->SongID));
        TaskManager::Instance()->AddCompValueByType(TaskType::UNLOCKSONG, 1);
    } else if (sd->UnlockType == SongUnlockType::Video) {
        auto* ads = VintrelTools::AdController::Instance();
        if (!ads) {
            engine::LogError("no ad controller: the video unlock is not offered");
            return;
        }
        ads->_ShowRewardAd(
            [sd, fromGameOver, onUnlocked](bool ok, VintrelTools::AdType) {
                // A video that gave no reward ends here, without a message and without touching
                // the ledger.
                if (!ok) return;
                // The ad network may answer on its own thread.
                Loom::QueueOnMainThread([sd, fromGameOver, onUnlocked] {
                    // The song is unlocked once, however many answers come.
                    if (Ledger::GrantItem(Ledger::UnlockId(OwnedItem::Song, sd->LevelID),
                                          OwnedItem::Song, sd->LevelID) != LedgerAnswer::Paid)
                        return;
                    TaskManager::Instance()->AddCompValueByType(TaskType::VIDEO, 1);
                    // The game-over screen is checked when the answer arrives, since it may have
                    // been closed while the video played.
                    if (fromGameOver && UIManager::Instance()->IsActive(UIType::GAMEOVER))
                        MainSceneBoolBus::Instance().PostNotification(
                            MainSceneEvent::OverShowBottom, nullptr, true);
                    SoundPlayer::Play("unlock_song");
                    UIManager::Instance()->ShowTip("Unlock success!", 1.5f);
                    if (onUnlocked) onUnlocked();
                    TaskManager::Instance()->AddCompValueByType(TaskType::UNLOCKSONG, 1);
                });
            },
            "video_unlock_song", std::to_string(sd->SongID));
    }
}

// Plays an unlocked song or passes a locked one to TapLocked. The lock is judged on the first
// level, even though the level that starts may be the Endless one.
void SongItem::BtnPlayClick() {
    if (!curSong || curSong->isAd) return;
    if (curSong->ownImportRow || curSong->importJob >= 0) {
        SoundPlayer::Play("tap");
        MyMusicPanel::ShowImport();
        return;
    }
    SongDataPtr sd = FirstLevel(curSong);
    UIManager* ui = UIManager::Instance();
    if (PlayerLocalData::IsSongUnlock(*sd)) {
        // Own songs cost no energy.
        if (!curSong->isOwnSong && PlayerLocalData::Power() <= 0 &&
            !PlayerLocalData::IsUnlimited()) {
            ui->ShowPanel(UIType::LIFESHOP, true);
            return;
        }
        sd = LevelToPlay(curSong);
        // No interstitial on top of a video just watched on the game-over screen.
        const auto* over = ui->GetPanel<GameOverPanel>(UIType::GAMEOVER);
        if (ui->IsActive(UIType::GAMEOVER) && !(over && over->isGetVideoCoin))
            if (auto* ads = VintrelTools::AdController::Instance())
                ads->_ShowInterstitialAd([](bool, VintrelTools::AdType) {});
        SoundPlayer::Play("tap");
        ui->HidePanel(UIType::MAIN, false);
        ui->HidePanel(UIType::GAMEOVER, false);
        ShowSongPanel(UIType::DOWNLOAD, true, sd);
        PlayerLocalData::SetPlayingSongIdx(curSong->listIndex);
        return;
    }
    engine::Ref<SongItem> self(this);
    // The unlock may be granted long after the tap, when a video ends, so the row is reached
    // through the Ref and skipped if it is gone.
    TapLocked(sd, true, true, [self] {
        if (SongItem* s = self.Get()) s->PlayBtnRefresh();
    });
}

void SongItem::BtnFavClick() {
    if (!curSong || curSong->isAd) return;
    SoundPlayer::Play("tap");
    auto* img = favBtn ? favBtn->GetComponent<Image>() : nullptr;
    if (!curSong->IsFavorite()) {
        // The event is sent only when a favourite is added, not when it is taken away.
        VintrelTools::OurGameAnalysis::Event("favorite", std::to_string(curSong->SongID));
        if (img) img->SetSprite(favSp[1]);
        curSong->SetFavorite(true);
    } else {
        if (img) img->SetSprite(favSp[0]);
        curSong->SetFavorite(false);
    }
}

void SongItem::BtnRankClick() {
    if (!curSong || curSong->isAd) return;
    SoundPlayer::Play("tap");
    // An own song's board is the player's own best runs.
    if (curSong->isOwnSong) {
        MyMusicPanel::ShowBestRuns(curSong);
        return;
    }
    ShowSongPanel(UIType::RANK, true, curSong);
}

void SongItem::BtnRemoveClick() {
    if (!curSong || !curSong->isOwnSong) return;
    SoundPlayer::Play("tap");
    MyMusicPanel::AskRemove(curSong);
}

void SongItem::MenuClick() {
    if (!curSong || curSong->isAd || !menuNode) return;
    SoundPlayer::Play("tap");
    menuNode->SetActive(!menuNode->activeSelf());
}

void SongItem::PracticeClick() {
    if (!curSong || curSong->isAd) return;
    SoundPlayer::Play("tap");
    if (menuNode) menuNode->SetActive(false);
    if (auto* p =
            dynamic_cast<PracticePanel*>(UIManager::Instance()->ShowPanel(UIType::PRACTICE, true)))
        p->InitData(FirstLevel(curSong));
}

void SongItem::LevelsClick() {
    if (!curSong || curSong->isAd) return;
    SoundPlayer::Play("tap");
    if (menuNode) menuNode->SetActive(false);
    if (auto* p = dynamic_cast<GradePanel*>(UIManager::Instance()->ShowPanel(UIType::GRADE, true)))
        p->InitData(curSong);
}

// Starts the preview, or stops it on a second tap. At most one preview among the rows of songView
// plays at a time.
void SongItem::PlayMusic() {
    if (!curSong || curSong->isAd) return;
    SoundPlayer::Play("tap");
    if (isPlay) {
        StopMusic();
        return;
    }
    // The clip is loaded before anything is silenced, so a song without a preview leaves the
    // current music running.
    std::shared_ptr<engine::AudioClip> clip = engine::AudioClip::Load("Songs/" + curSong->SongName);
    if (!clip || !audioSoure) return;  // no preview for this song: the item stays stopped
    // Other rows must stop before the main view does: their StopMusic can start the main music
    // again, and the call after the loop then silences it.
    if (songView)
        for (SongItem* other : songView->Items())
            if (other != this) other->StopMusic();
    if (mainView) mainView->StopMusic();
    if (GameObject* icon = btnListenPlay ? btnListenPlay->Find("icon") : nullptr)
        if (auto* img = icon->GetComponent<Image>()) img->SetSprite(listenBtnSp[1]);
    isPlay = true;
    audioSoure->SetClip(clip);
    audioSoure->Play();
    // Update counts this down and stops the preview at zero, so the end is timed by the clip's
    // length, not asked from the audio source.
    previewLeft_ = clip->length();
}

// Safe to call at any time, because it returns at once when no preview plays. That also keeps the
// main view's music from being started by rows that were silent.
void SongItem::StopMusic() {
    if (!isPlay) return;
    isPlay = false;
    previewLeft_ = 0.0;
    if (audioSoure) audioSoure->Stop();
    if (GameObject* icon = btnListenPlay ? btnListenPlay->Find("icon") : nullptr)
        if (auto* img = icon->GetComponent<Image>()) img->SetSprite(listenBtnSp[0]);
    // Music that is already running is left alone, so it doesn't start again from the beginning.
    if (mainView && !mainView->MusicPlaying()) mainView->PlayMusic();
}

void SongItem::OnDisable() {
    StopMusic();
}

void SongItem::Update() {
    const float dt = engine::Time::deltaTime();
    if (isPlay) {
        if (songPic) {
            auto& tr = songPic->gameObject()->transform();
            Vec3 e = tr.localEulerAngles();
            // At 30 degrees a second a full turn takes 12 seconds, whatever the frame rate.
            e.z -= 30.0f * dt;  // clockwise as the player sees it
            tr.SetLocalEulerAngles(e);
        }
        previewLeft_ -= dt;
        if (previewLeft_ <= 0.0) StopMusic();
    }
    // Every live row moves the downloader on, as the game has always done.
    DownloadMgr::Instance().Update();
    // The bar starts from the cover's progress. An import job replaces it, even with -1 for no
    // bar; otherwise a recorded song download takes precedence.
    float f = coverProgress_;
    if (curSong && curSong->importJob >= 0) {
        // A file on its way in: its analysis in the bar.
        const auto job = music::OwnMusicService::Instance().JobAt(size_t(curSong->importJob));
        const bool analysing = job.state == music::OwnMusicService::Job::State::Analysing;
        f = analysing ? float(job.progress) : -1.0f;
        // Rounded down to whole percent, so the text is rewritten at most once per step: 0.427
        // gives 42, and 0.429 changes nothing.
        const float shown = analysing ? std::floor(f * 100.0f) : -1.0f;
        if (shown != importProgress_ && textSinger) {
            importProgress_ = shown;
            textSinger->SetText(analysing ? "Analysing " + std::to_string(int(shown)) + "%"
                                          : "Waiting to be analysed");
        }
    } else if (curSong && !curSong->isAd) {
        const float song = SongDownloadProgress(curSong->SongName);
        if (song >= 0.0f) f = song;
    }
    // Zero counts as progress, so a download that has just begun shows an empty bar; only negative
    // values hide it.
    const bool bar = f >= 0.0f;
    if (downloadBar) {
        if (downloadBar->activeSelf() != bar) downloadBar->SetActive(bar);
        if (bar && downloadFill) downloadFill->SetFillAmount(f);
    }
    if (textBest) {
        // The best score gives way while the bar is shown and comes back by itself afterwards,
        // since this is decided anew each frame.
        const bool best = bestScore_ > 0 && !bar;
        if (textBest->gameObject()->activeSelf() != best) textBest->gameObject()->SetActive(best);
    }
}

}  // namespace tavorix
