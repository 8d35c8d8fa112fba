/*
 * Gets a song ready to play and then starts the run. InitData begins two independent tracks, the
 * audio (found, downloaded if need be, then decoded) and the level file, and each reports through
 * flags. Update polls those flags every frame and calls StartGame once all are set and the minimum
 * wait is over, or Fail when time runs out. Late callbacks compare the generation_ they captured
 * with the current one, so answers to an abandoned preparation are dropped. RefreshUI has to run
 * before InitData, which sets the finish flags but does not clear them.
 */
#include "ui/down_load_panel.h"

#include <cstdio>
#include <filesystem>

#include "data/game_config.h"
#include "data/music_name.h"
#include "download/download_mgr.h"
#include "download/file_tool.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/net/web_request.h"
#include "engine/paths.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "events/event_manager.h"
#include "player/player_local_data.h"
#include "rules/ledger.h"
#include "player/sound_player.h"
#include "services/our_game_analysis.h"
#include "ui/song_item.h"
#include "ui/ui_manager.h"

namespace fs = std::filesystem;

namespace tavorix {

using GamePlayPanelBus = GamePlayBus<SongDataPtr, std::shared_ptr<engine::AudioClip>>;

namespace {

// The error_code overload keeps file system errors from throwing: an unreadable path, an empty one
// or a folder simply counts as not there.
bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A song name becomes a file name on the device and on the server: it must be one.
bool SafeSongName(const SongData& song) {
    // Tests the full name with its suffix, as LevelFileName and LevelDevicePath build it for a
    // song without a levelFile.
    return engine::IsSafeFileName(song.SongName + "-hard.json");
}

}  // namespace

void DownLoadPanel::Register() {
    UIManager::RegisterPanelClass<DownLoadPanel>(UIType::DOWNLOAD);
}

std::string DownLoadPanel::MusicDevicePath(const SongData& song) {
    return GameConfig::songAudioPatch(song.SongName);
}
// Returns the name without an extension; the device path and the server address both append
// ".json". A song called "Blue Sky" with no levelFile gives "Blue Sky-hard", stored as "Blue
// Sky-hard.json".
std::string DownLoadPanel::LevelFileName(const SongData& song) {
    // An own song's levels are made on the player's machine, one file per difficulty.
    if (!song.levelFile.empty()) return song.levelFile;
    return song.SongName + "-hard";
}
std::string DownLoadPanel::LevelDevicePath(const SongData& song) {
    return GameConfig::songLevelPatch() + LevelFileName(song) + ".json";
}
std::string DownLoadPanel::LevelServerUrl(const SongData& song) {
    // The name goes into the address percent-encoded (song names have spaces).
    return GameConfig::songLevelURL() + engine::net::UrlEncode(LevelFileName(song) + ".json");
}
bool DownLoadPanel::HasBuiltInAudio(const SongData& song) {
    return engine::Resources::Find(std::string(GameConfig::musicLocalPatch) + song.SongName,
                                   {".mp3", ".ogg", ".wav"})
        .has_value();
}
// The empty extension in the list lets a resource stored under the bare name match as well.
bool DownLoadPanel::HasBuiltInLevel(const SongData& song) {
    return engine::Resources::Find(
               std::string(GameConfig::songLevelLocalPatch) + LevelFileName(song),
               {"", ".json", ".txt", ".bytes"})
        .has_value();
}

// Applies the same test as LoadAudio, but answers directly instead of through a routine. A file
// passes when it decodes and lasts at least until EndTime. A decoder exception becomes a false
// result with its text in problem, which may be null when the caller does not need the reason.
bool DownLoadPanel::DeviceAudioPlayable(const SongData& song, std::string* problem) {
    const std::string path = MusicDevicePath(song);
    std::shared_ptr<engine::AudioClip> clip;
    try {
        clip = engine::AudioClip::LoadFile(path);
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
        return false;
    }
    if (!clip) {
        if (problem) *problem = "nothing decoded";
        return false;
    }
    const int64_t lengthMs = int64_t(clip->length() * 1000.0);
    if (lengthMs < song.EndTime) {
        if (problem)
            *problem = std::to_string(lengthMs) + " ms long, the song ends at " +
                       std::to_string(song.EndTime) + " ms";
        return false;
    }
    return true;
}

void DownLoadPanel::MoveAudioAside(const std::string& path) {
    std::error_code ec;
    // One copy is kept for a look; an older one makes room.
    fs::rename(path, path + ".damaged", ec);
    // The path must be free afterwards, even if the rename failed: DownloadMusic takes a file it
    // finds there as finished and would load the damaged one again.
    if (ec) fs::remove(path, ec);
    fs::remove(path + ".temp", ec);
}

void DownLoadPanel::OnCreate() {
    progressText = FindWidget<engine::ui::Text>("frame/progressText");
    tipText = FindWidget<engine::ui::Text>("frame/tipText");
    loadingText = FindWidget<engine::ui::Text>("frame/loadingText");
    progressFrame = FindWidget("frame/progressBg");
    progressFill = FindWidget<engine::ui::Image>("frame/progressBg/progress");
    btnRetry = FindWidget("frame/btnRetry");
    btnClose = FindWidget("frame/btnClose");
    tipPic1 = FindWidget("frame/tipPic1");
    tipPic2 = FindWidget("frame/tipPic2");
    BindAction("Redownload", [this] { Redownload(); });
    BindAction("CloseClick", [this] { CloseClick(); });
    if (auto* t = progressText.Get()) t->gameObject()->SetActive(false);
    if (auto* b = btnClose.Get()) b->SetActive(false);
    if (auto* b = btnRetry.Get()) b->SetActive(false);
    if (auto* t = tipText.Get()) t->SetText(headphonesTip);
}

void DownLoadPanel::RefreshUI() {
    if (auto* b = btnClose.Get()) b->SetActive(false);
    if (auto* b = btnRetry.Get()) b->SetActive(false);
    if (auto* t = tipText.Get()) {
        t->SetText(headphonesTip);
        t->gameObject()->SetActive(true);
    }
    if (auto* t = progressText.Get()) {
        t->gameObject()->SetActive(false);
        t->SetText("0%");
    }
    // Update does nothing while isStartGame is set, so a reopened panel would stay idle without
    // this reset. The other three must go too, or the previous song's results would count for the
    // next one.
    downMusicFinish = downJsonFinish = loadAudioFinish = isStartGame = false;
    if (auto* p = tipPic1.Get()) p->SetActive(true);
    if (auto* p = tipPic2.Get()) p->SetActive(false);
    progress = 0.0f;
    if (auto* f = progressFrame.Get()) f->SetActive(false);
    if (auto* f = progressFill.Get()) f->SetFillAmount(0.0f);
}

// The settings are stored after the inner call because that call resets practice_ to its defaults.
void DownLoadPanel::InitData(const SongDataPtr& data, const PracticeSettings& practice) {
    InitData(data);
    // After the preparation has started: a song prepared at once starts in a later frame.
    practice_ = practice;
}

void DownLoadPanel::InitData(const SongDataPtr& data) {
    practice_ = PracticeSettings{};
    isDownload = true;
    audioClip.reset();
    curSong = data;
    // Voids the callbacks of earlier preparations. If the last one ran as generation 3, its
    // download and decoding answers still carry 3, find 4 here and return without touching the new
    // song's flags.
    ++generation_;
    audioFetchedAgain_ = false;
    waitTime = 0.0f;
    if (auto* p = tipPic1.Get()) p->SetActive(false);
    if (auto* p = tipPic2.Get()) p->SetActive(true);
    if (!curSong) {
        Fail();
        return;
    }
    if (!SafeSongName(*curSong)) {
        engine::LogError("the song name cannot be a file name, so it is not downloaded: \"" +
                         curSong->SongName + "\"");
        Fail();
        return;
    }
    if (curSong->isOwnSong) {
        // The player's own file, wherever it lies; its level is already in the data folder.
        downMusicFinish = true;
        LoadAudio(curSong->audioFile);
    } else if (HasBuiltInAudio(*curSong)) {
        audioClip =
            engine::AudioClip::Load(std::string(GameConfig::musicLocalPatch) + curSong->SongName);
        if (audioClip) {
            downMusicFinish = true;
            // audioClip is already set, so LoadAudio takes its first branch and never looks at the
            // empty path.
            LoadAudio("");
        } else {
            Fail();
            return;
        }
    } else {
        DownloadMusic();
    }
    // The level track runs beside the audio track; neither waits for the other, and Update brings
    // them together.
    if (HasBuiltInLevel(*curSong))
        downJsonFinish = true;
    else
        DownloadLevel();
}

// The bar never moves backwards: with progress at 0.6, a call with 0.2 still shows "60.0%". That
// matters when damaged audio is fetched a second time and its transfer counts from zero again.
// RefreshUI puts the bar back to zero.
void DownLoadPanel::SetProgress(float fraction) {
    progress = std::max(progress, fraction);
    if (auto* f = progressFill.Get()) f->SetFillAmount(progress);
    if (auto* t = progressText.Get()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f%%", double(progress) * 100.0);
        t->SetText(buf);
    }
}

void DownLoadPanel::DownloadMusic() {
    const std::string path = MusicDevicePath(*curSong);
    // A file already on the device skips the transfer and leaves the progress bar hidden, but it
    // still has to pass the check in LoadAudio.
    if (Exists(path)) {
        downMusicFinish = true;
        LoadAudio(path);
        return;
    }
    engine::LogInfo("开始下载:" + curSong->SongUrl);
    if (auto* t = progressText.Get()) t->gameObject()->SetActive(true);
    if (auto* f = progressFrame.Get()) f->SetActive(true);
    auto unit = std::make_shared<DownloadUnit>(curSong->SongName, curSong->SongUrl, path);
    DownloadMgr::Instance().DownloadAsync(unit);
    // The callbacks carry their own copies of the generation, path and name, since curSong may be
    // another song by the time they run.
    const uint64_t gen = generation_;
    engine::Ref<DownLoadPanel> self(this);
    // The song's rows show the same download (the game-over card, the list once the player is
    // back on it), whatever became of this preparation.
    const std::string name = curSong->SongName;
    unit->progressFun = [self, gen, name](DownloadUnit&, int64_t done, int64_t total) {
        // Without a known total there is no fraction to show, and the division below needs a total
        // above zero.
        if (total <= 0) return;
        const float fraction = float(double(done) / double(total));
        SongItem::SetSongDownloadProgress(name, fraction);
        DownLoadPanel* p = self.Get();
        if (!p || p->generation_ != gen) return;
        p->SetProgress(fraction);
    };
    unit->completeFun = [self, gen, path, name](DownloadUnit& u) {
        SongItem::SetSongDownloadProgress(name, -1.0f);
        DownLoadPanel* p = self.Get();
        if (!p || p->generation_ != gen) return;
        engine::LogInfo("下载完成:" + u.name);
        // A transfer quicker than a frame reports no progress of its own: done is full.
        p->SetProgress(1.0f);
        p->downMusicFinish = true;
        p->LoadAudio(path);
    };
    const std::string songId = std::to_string(curSong->SongID);
    unit->errorFun = [self, gen, songId, name](DownloadUnit&, const std::string& msg) {
        SongItem::SetSongDownloadProgress(name, -1.0f);
        // Sent before the generation check, so a failed transfer is reported even if the player
        // has moved on to another song.
        VintrelTools::OurGameAnalysis::Event("down_mp3_fail", "default", songId + " msg:" + msg);
        DownLoadPanel* p = self.Get();
        if (!p || p->generation_ != gen) return;
        p->downMusicFinish = false;
        p->Fail(msg);
    };
}

// Sets no progress callback: the bar follows the audio alone. A level already on the device is
// accepted because it exists; its content is not examined here.
void DownLoadPanel::DownloadLevel() {
    const std::string path = LevelDevicePath(*curSong);
    if (Exists(path)) {
        downJsonFinish = true;
        return;
    }
    auto unit = std::make_shared<DownloadUnit>(curSong->SongName, LevelServerUrl(*curSong), path);
    DownloadMgr::Instance().DownloadAsync(unit);
    const uint64_t gen = generation_;
    engine::Ref<DownLoadPanel> self(this);
    unit->completeFun = [self, gen](DownloadUnit&) {
        DownLoadPanel* p = self.Get();
        if (!p || p->generation_ != gen) return;
        engine::LogInfo("下载level完成");
        p->downJsonFinish = true;
    };
    unit->errorFun = [self, gen](DownloadUnit&, const std::string& msg) {
        DownLoadPanel* p = self.Get();
        if (!p || p->generation_ != gen) return;
        p->downJsonFinish = false;
        p->Fail(msg);
    };
}

void DownLoadPanel::LoadAudio(const std::string& path) {
    // A clip that is already loaded, as with built-in audio, completes this step at once; the
    // length check below is for audio read from a path.
    if (audioClip) {
        loadAudioFinish = true;
        return;
    }
    if (!Exists(path)) {
        loadAudioFinish = false;
        Fail();
        return;
    }
    const uint64_t gen = generation_;
    engine::Ref<DownLoadPanel> self(this);
    StartRoutine(VintrelTools::FileTool::GetAudioClipFromPatch(
        path, [self, gen, path](std::shared_ptr<engine::AudioClip> clip) {
            DownLoadPanel* p = self.Get();
            // Decoding ends in a later callback, so the panel, the preparation and the song are
            // all checked again before anything is written.
            if (!p || p->generation_ != gen || !p->curSong) return;
            if (!clip) {
                p->AudioFailed(path, "it does not decode");
                return;
            }
            // Seconds become whole milliseconds with the rest cut off: 61.2345 s counts as 61234
            // ms, which passes for an EndTime of 61234 and fails for 61235.
            const int64_t lengthMs = int64_t(clip->length() * 1000.0);
            engine::LogInfoF("加载歌曲:Musics/", p->curSong->SongName, " 时间长:", lengthMs,
                             " 结束时间:", p->curSong->EndTime);
            if (lengthMs >= p->curSong->EndTime) {
                // An own song plays at the loudness of the built-in songs.
                if (p->curSong->isOwnSong) clip->SetGainDb(p->curSong->playbackGainDb);
                p->audioClip = clip;
                p->loadAudioFinish = true;
            } else {
                p->AudioFailed(path, "it is " + std::to_string(lengthMs) +
                                         " ms long and the song ends at " +
                                         std::to_string(p->curSong->EndTime) + " ms");
            }
        }));
}

// Allows one automatic second fetch per InitData, with audioFetchedAgain_ as the limit; without
// it, a file that is bad on the server would be fetched over and over. The generation stays the
// same and waitTime runs on, so both fetches share one time limit.
void DownLoadPanel::AudioFailed(const std::string& path, const std::string& why) {
    loadAudioFinish = false;
    downMusicFinish = false;
    // A damaged copy on the device would fail every later try the same way: it goes, whether
    // it is fetched again now or on the player's retry.
    MoveAudioAside(path);
    if (audioFetchedAgain_) {
        engine::LogErrorF("the audio of \"", curSong->SongName, "\" fetched again fails too (", why,
                          "); moved aside");
        Fail();
        return;
    }
    audioFetchedAgain_ = true;
    engine::LogErrorF("the audio of \"", curSong->SongName, "\" fails its check (", why,
                      "): moved aside to ", path, ".damaged and fetched again");
    DownloadMusic();
}

void DownLoadPanel::Update() {
    if (isStartGame) return;
    DownloadMgr::Instance().Update();
    if (isStartGame) return;  // a callback may have started it
    // waitTime has to pass startDelay even when everything was on the device, so the loading
    // screen stays up for at least that long.
    if (downJsonFinish && downMusicFinish && loadAudioFinish && waitTime > startDelay) {
        StartGame();
        return;
    }
    // The limit covers the whole preparation, not the time since the last progress: a transfer
    // that is still moving is cut off too.
    if (waitTime > failAfter && curSong) Fail();
    const float dt = engine::Time::deltaTime();
    textTime += dt;
    waitTime += dt;
    if (auto* t = loadingText.Get()) {
        // The highest threshold is tested first, as the first match ends the chain. At 1.2 s the
        // text is "Loading..", at 1.6 s "Loading...", and from 2.0 s it returns to one dot and the
        // count restarts.
        if (textTime >= 2.0f) {
            t->SetText("Loading.");
            textTime = 0.0f;
        } else if (textTime >= 1.5f) {
            t->SetText("Loading...");
        } else if (textTime >= 1.0f) {
            t->SetText("Loading..");
        } else if (textTime >= 0.5f) {
            t->SetText("Loading.");
        }
    }
}

// Ends the preparation for whatever reason and offers retry and close. It clears the whole
// download queue, so a song being fetched ahead by Prefetch is dropped as well.
void DownLoadPanel::Fail(const std::string& why) {
    DownloadMgr::Instance().ClearAllDownloads();
    SongItem::ClearSongDownloadProgress();  // those downloads never report again
    ++generation_;  // the preparation's own late answers (audio decoding) are void too
    if (auto* p = tipPic1.Get()) p->SetActive(true);
    if (auto* p = tipPic2.Get()) p->SetActive(false);
    if (auto* t = tipText.Get()) {
        t->gameObject()->SetActive(true);
        // A file that cannot be written is the disk's fault, not the network's: the tip says why.
        const std::string problem = DownloadMgr::WriteProblemIn(why);
        t->SetText(problem.empty() ? std::string(failTip) : kCannotWriteTip + problem + ".");
    }
    if (auto* b = btnRetry.Get()) {
        b->SetActive(true);
        b->transform().SetLocalScale(engine::Vec3(1.0f));
    }
    // Redownload ignores taps while this is true, so the retry button works from here on.
    isDownload = false;
    if (auto* b = btnClose.Get()) b->SetActive(true);
    // With the old value left in place, Update would find the time limit passed again on the next
    // frame.
    waitTime = 0.0f;
}

void DownLoadPanel::Redownload() {
    SoundPlayer::Play(MusicName::btn);
    if (isDownload) return;
    if (auto* t = tipText.Get()) t->SetText(headphonesTip);
    if (auto* b = btnClose.Get()) b->SetActive(false);
    if (auto* b = btnRetry.Get()) b->SetActive(false);
    // InitData only ever sets the finish flags, so results of the failed try are cleared before it
    // runs.
    downMusicFinish = downJsonFinish = loadAudioFinish = isStartGame = false;
    InitData(curSong);
}

void DownLoadPanel::CloseClick() {
    SoundPlayer::Play(MusicName::btn);
    UIManager* ui = UIManager::Instance();
    ui->HidePanel(UIType::DOWNLOAD, true);
    // A daily song was reached from the challenge screen, so closing leads back there and not to
    // the main view.
    if (curSong && curSong->isDailySong)
        ui->ShowPanel(UIType::CHALLENGE, false);
    else
        ui->ShowPanel(UIType::MAIN, true);
}

// Has side effects, so it must run once per run: a daily song spends its ticket here, and for
// other songs DeUseTrialTheme is called. Practice skips both. Theme 2 is the fallback when nothing
// is selected; for songs other than the daily one, a successful trial gives theme 5 ahead of the
// player's selection.
int DownLoadPanel::PickTheme() {
    int theme = 2;
    std::vector<int> selected = PlayerLocalData::GetSelectThemes();
    if (curSong->isDailySong) {
        if (!selected.empty())
            theme = selected[size_t(engine::Random::Range(0, int(selected.size())))];
        // A practice of the daily song takes no ticket.
        // No ticket left (the panel was reached some other way) plays without one, as before.
        if (!practice_.on) Ledger::Spend(Currency::Ticket, 1, "challenge run");
    } else if (!practice_.on &&
               PlayerLocalData::DeUseTrialTheme(curSong->isOwnSong ? std::string()
                                                                   : curSong->SongName)) {
        theme = 5;
    } else if (!selected.empty()) {
        int index = engine::Random::Range(0, int(selected.size()));
        theme = selected[size_t(index)];
        engine::LogInfoF("随机ID:", theme, "index:", index, "Count:", selected.size());
    }
    return theme;
}

// Fetches the audio of the next song in the list while this one is played; its level is left to
// that song's own preparation. The callbacks update the song rows and touch no panel state, so
// they need no generation check. A failure shows no message.
void DownLoadPanel::Prefetch() {
    SongDataPtr next =
        PlayerLocalData::GetNextPlaySongDataMain(PlayerLocalData::GetPlayingSongIdx() + 1);
    if (!next || !SafeSongName(*next) || next->SongUrl.empty()) return;
    if (HasBuiltInAudio(*next) || Exists(MusicDevicePath(*next))) return;
    auto unit =
        std::make_shared<DownloadUnit>(next->SongName, next->SongUrl, MusicDevicePath(*next));
    // Its row on the main view shows how far it is when the player comes back there.
    const std::string name = next->SongName;
    unit->progressFun = [name](DownloadUnit&, int64_t done, int64_t total) {
        if (total > 0) SongItem::SetSongDownloadProgress(name, float(double(done) / double(total)));
    };
    unit->completeFun = [name](DownloadUnit&) { SongItem::SetSongDownloadProgress(name, -1.0f); };
    unit->errorFun = [name](DownloadUnit&, const std::string&) {
        SongItem::SetSongDownloadProgress(name, -1.0f);
    };
    DownloadMgr::Instance().DownloadAsync(unit);
}

void DownLoadPanel::StartGame() {
    engine::LogInfoF("StartGame:", waitTime);
    waitTime = 0.0f;
    // Set before anything else can run, so that Update cannot start the same song twice.
    isStartGame = true;
    const bool daily = curSong->isDailySong;
    const bool practice = practice_.on;
    // The player's own songs cost no energy, nor does practice.
    if (!PlayerLocalData::IsUnlimited() && !daily && !curSong->isOwnSong && !practice)
        Ledger::Spend(Currency::Power, 1, "run");  // NotEnough at 0: the run is not refused here
    if (curSong->Difficulty == SongDifficulty::Online && !practice)
        PlayerLocalData::SetBattleGameNum(PlayerLocalData::BattleGameNum() + 1);
    // Must come before Prefetch, which asks for the song after the stored index: starting the
    // normal song at listIndex 4 makes it look up 5. Daily, own and practice runs leave the stored
    // place in the list alone.
    if (!daily && !curSong->isOwnSong && curSong->Difficulty == SongDifficulty::Normal && !practice)
        PlayerLocalData::SetPlayingSongIdx(curSong->listIndex);
    const int theme = PickTheme();
    // Set for every run, so a normal run replaces the settings of an earlier practice. PickTheme
    // reads practice_ as well, which is why it is called before the reset below.
    PracticeRequest::Set(practice_);
    practice_ = PracticeSettings{};
    Prefetch();
    isDownload = false;
    SongDataPtr song = curSong;
    std::shared_ptr<engine::AudioClip> clip = audioClip;
    GamePlayPanelBus::Instance().PostNotification(
        MainSceneEvent::GamePlay, nullptr,
        GamePlayPayload<SongDataPtr, std::shared_ptr<engine::AudioClip>>(song, clip, theme));
    UIManager::Instance()->HidePanel(UIType::DOWNLOAD, false);
}

}  // namespace tavorix
