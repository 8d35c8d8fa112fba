#pragma once
// The song preparation panel (DOWNLOAD): between choosing a song and playing it, it makes sure
// the song's audio and level file are on the device (built in, already downloaded, or fetched
// now through the downloader), decodes the audio, charges the run (an energy, or a ticket for
// the daily challenge), picks the theme, queues the next suggested song's audio, and posts
// MainSceneEvent::GamePlay with (song, audio, theme). Without a song it is the start scene's
// loading screen.
//
//   DownLoadPanel::Register();                                  // once, before the first show
//   ShowSongPanel(UIType::DOWNLOAD, true, song);                // or ShowPanel and InitData
//
// Any failure (a download error, an audio that is missing, undecodable or shorter than the
// row's EndTime, 60 s without finishing, a song name that cannot be a file name) shows the
// retry and close buttons; nothing is charged before the game starts. A downloaded audio file
// that is undecodable or shorter than the song is first moved aside (NAME.mp3.damaged) and
// fetched once more from the start; only when that copy fails too does the player see the
// failure, and that copy is moved aside as well, so a later retry starts clean.
#include <memory>
#include <string>

#include "data/practice.h"
#include "data/song_data.h"
#include "engine/ui/graphic.h"
#include "ui/menu_links.h"
#include "ui/ui_base.h"

namespace engine {
class AudioClip;
}

namespace tavorix {

class DownLoadPanel : public UIBase, public SongPanel {
public:
    static constexpr float startDelay = 1.5f;  // s of preparing before the game starts
    static constexpr float failAfter = 60.0f;  // s without finishing
    static constexpr const char* headphonesTip = "Best with headphones";
    static constexpr const char* failTip = "Failed to loading,\n please check the network.";
    // When the song could not be written: the network is not to blame.
    static constexpr const char* diskFullTip = "Failed to loading,\n the disk is full.";
    // Before the reason a downloaded file could not be written ("the disk is read-only.", "no
    // permission to write in DIR."); diskFullTip is the one for a full disk.
    static constexpr const char* kCannotWriteTip = "Failed to loading,\n ";

    static void Register();

    SongDataPtr curSong;
    std::shared_ptr<engine::AudioClip> audioClip;
    bool downMusicFinish = false;
    bool downJsonFinish = false;
    bool loadAudioFinish = false;
    bool isDownload = false;
    bool isStartGame = false;
    float waitTime = 0.0f;
    float textTime = 0.0f;
    float progress = 0.0f;

    engine::Ref<engine::ui::Text> progressText, tipText, loadingText;
    engine::Ref<engine::GameObject> progressFrame, btnRetry, btnClose, tipPic1, tipPic2;
    engine::Ref<engine::ui::Image> progressFill;

    void InitData(const SongDataPtr& data);
    // The same for a practice run (PracticePanel): prepared alike, then started as practice,
    // taking no energy, ticket or song-list place.
    void InitData(const SongDataPtr& data, const PracticeSettings& practice);
    const PracticeSettings& practice() const { return practice_; }
    void InitSong(const SongDataPtr& song) override { InitData(song); }
    void Redownload();
    void CloseClick() override;
    void RefreshUI() override;
    void Update() override;

    // The device audio file, when it is there, decodes and is at least the song's EndTime
    // long (the command line's songs are checked with it before they skip the preparation).
    static bool DeviceAudioPlayable(const SongData& song, std::string* problem = nullptr);
    // Moves a damaged device audio file (and any partial download of it) out of the way.
    static void MoveAudioAside(const std::string& path);

    // Where a song's files live on the device and on the server.
    static std::string MusicDevicePath(const SongData& song);
    static std::string LevelFileName(const SongData& song);  // SongName + "-hard"
    static std::string LevelDevicePath(const SongData& song);
    static std::string LevelServerUrl(const SongData& song);
    static bool HasBuiltInAudio(const SongData& song);
    static bool HasBuiltInLevel(const SongData& song);

protected:
    void OnCreate() override;

private:
    void DownloadMusic();
    void DownloadLevel();
    void LoadAudio(const std::string& path);
    // The device audio failed its check (why): fetched once more, or the failure shown.
    void AudioFailed(const std::string& path, const std::string& why);
    bool audioFetchedAgain_ = false;  // this preparation fetched its audio a second time
    void SetProgress(float fraction);
    // `why`: the download's error text, when a download failed (a full disk is told as such).
    void Fail(const std::string& why = "");
    void StartGame();
    int PickTheme();
    void Prefetch();
    uint64_t generation_ =
        0;  // bumps on every preparation: late callbacks of an old one are ignored

private:
    PracticeSettings practice_;  // of the run being prepared (off: a normal run)
};

}  // namespace tavorix
