#include "ui/song_preparation.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "ui/down_load_panel.h"
#include "download/download_mgr.h"
#include "engine/core/world.h"
#include "engine/log.h"
#include "ui/ui_manager.h"

namespace tavorix {

bool NeedsPreparation(const SongData& song) {
    std::error_code ec;
    // A downloaded audio file gets the check the preparation gives it: one that is damaged or
    // cut short goes through the preparation, which fetches it again.
    bool audio = DownLoadPanel::HasBuiltInAudio(song);
    if (!audio && std::filesystem::is_regular_file(DownLoadPanel::MusicDevicePath(song), ec)) {
        std::string problem;
        audio = DownLoadPanel::DeviceAudioPlayable(song, &problem);
        if (!audio)
            engine::LogError("the downloaded audio of \"" + song.SongName + "\" fails its check (" +
                             problem + "): preparing the song again");
    }
    const bool level = DownLoadPanel::HasBuiltInLevel(song) ||
                       std::filesystem::is_regular_file(DownLoadPanel::LevelDevicePath(song), ec);
    return !(audio && level);
}

bool PrepareSongNow(const SongDataPtr& song, std::string* failure) {
    engine::World::Reset();
    RegisterPanelWidgets();
    UIManager::CreateWithCanvas();
    DownLoadPanel::Register();
    auto* panel =
        dynamic_cast<DownLoadPanel*>(UIManager::Instance()->ShowPanel(UIType::DOWNLOAD, false));
    bool ok = false;
    if (panel) {
        engine::LogInfo("preparing \"" + song->SongName + "\" from " + song->SongUrl);
        panel->InitData(song);
        // The panel gives up by itself after 60 s of frames; the wall clock only bounds a stall.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (std::chrono::steady_clock::now() < end) {
            engine::World::Get().Frame(1.0 / 60.0);
            if (panel->isStartGame) {
                ok = true;
                break;
            }
            if (panel->btnRetry && panel->btnRetry->activeSelf()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    if (!ok && failure)
        *failure = "\"" + song->SongName + "\" could not be downloaded from " + song->SongUrl +
                   " (see the log above)";
    DownloadMgr::Instance().Shutdown();
    engine::World::Reset();
    return ok;
}

}  // namespace tavorix
