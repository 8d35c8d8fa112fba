#pragma once
// The player's progress as a save record: packed into "SavaData/data.json" of the data folder
// (gzip, then Base64) and reconciled with the copy the game server keeps. The newer save
// version wins; when the server's copy wins it is merged into the device item by item, taking
// the better value, so a sync never lowers a balance or a best result and never takes away
// anything owned.
//
//   SaveManager::Instance();                        // its first frame writes this run's save
//   SaveManager::Instance()->GetGameDataFromHttp(); // after a social sign-in, at the login screen
//
// Who is signed in is read from the social sign-in's preference keys (data/player_keys.h), so
// the save does not lean on the service kit. Main thread only; requests go through HttpSever.
#include <string>

#include "data/save_data.h"
#include "engine/core/routine.h"
#include "events/managers.h"

namespace tavorix {

class SaveManager : public SelfCreatingManager<SaveManager> {
public:
    static constexpr const char* kName = "SaveManager";
    static constexpr const char* kSaveFile = "SavaData/data.json";
    static constexpr int firstThemeId = 2;
    static constexpr int lastThemeId = 7;

    std::string filePath;  // <data folder>/SavaData/data.json
    std::string userId;    // the game-server account, "" before the first sign-in

    // The device's progress with the next save version (which is stored as the current one).
    SaveData CreatSaveDataFromLocal();
    // Packs the record into the save file, replacing it whole (a failed write keeps the old one).
    void SaveGameDataToJson(const SaveData& data);
    // The save file's JSON text, or "" when there is none or it does not unpack (logged).
    std::string LoadGameDataFromJson();

    // The sync: signs in to the game server first when needed, then GetHttpData.
    void GetGameDataFromHttp();
    // Reads the server's copy and merges it, uploads the device's, or does nothing.
    void GetHttpData();
    void PostHttpData();
    // Merges a save record (the server's copy) into the device.
    void UpdateLocalData(const SaveData& saveData);

    // Bumped each time a sync step ends (read, upload or failure), so screens and tests can
    // tell that an answer has been handled.
    int finishedSteps = 0;

protected:
    void OnManagerAwake() override;
    void Start() override;

private:
    engine::Routine GetHttpDataAfter(float seconds);
    void KeepUnknownEntries(const std::vector<SongSaveData>& entries);
};

}  // namespace tavorix
