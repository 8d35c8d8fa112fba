#pragma once
// The player's progress as a save record: packed into "SavaData/data.json" of the data folder
// (gzip, then Base64) and reconciled with the copy the game server keeps. The two copies merge
// whatever their versions (MergeSaves, data/save_data.h): balances as the sums of every
// device's earned and spent totals, best results as maxima, owned things as unions. The device
// takes in the server's copy, and uploads the merged record when it holds something the server
// lacks, so equal or crossed versions lose nothing.
//
//   SaveManager::Instance();                        // its first frame writes this run's save
//   SaveManager::Instance()->GetGameDataFromHttp(); // after a social sign-in, at the login screen
//
// Who is signed in is read from the social sign-in's preference keys (data/player_keys.h), so
// the save does not lean on the service kit. Main thread only; requests go through HttpSever.
#include <optional>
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
    static constexpr int firstBallId = 1001;
    static constexpr int lastBallId = 1012;
    // The game server keeps versions in 0..2^31-1, as the device does.
    static constexpr int maxSaveVersion = 2147483647;
    // The longest user name the game server keeps, in bytes.
    static constexpr size_t maxServerNameBytes = 128;

    std::string filePath;  // <data folder>/SavaData/data.json
    std::string userId;    // the game-server account, "" before the first sign-in

    // The device's progress with the next save version (which is stored as the current one).
    SaveData CreatSaveDataFromLocal();
    // The device's progress as a record of the given version, nothing stored.
    SaveData LocalSnapshot(int64_t version);
    // Packs the record into the save file, replacing it whole. A failed write (a full or
    // read-only disk, no permission) keeps the old file; the record waits in memory and is
    // written when the disk takes writes again (engine/file_writes.h).
    void SaveGameDataToJson(const SaveData& data);
    // The save file's JSON text (the record waiting to be written, when one waits), or "" when
    // there is none or it does not unpack (logged).
    std::string LoadGameDataFromJson();

    // The sync: signs in to the game server first when needed, then GetHttpData.
    void GetGameDataFromHttp();
    // Reads the server's copy and merges it, uploads the device's, or does nothing.
    void GetHttpData();
    void PostHttpData();
    // Merges a save record (the server's copy) into the device: nothing of either side is lost
    // (MergeSaves in data/save_data.h); favourites follow the copy with the higher version.
    void UpdateLocalData(const SaveData& saveData);
    // The two records hold the same progress (versions, writer and names aside).
    static bool SameProgress(const SaveData& a, const SaveData& b);

    // The "per_data" text of a /user/msg answer; nullopt when the answer is not one the sync
    // understands (not JSON within HttpSever's bounds, or no text at "data" → "per_data").
    static std::optional<std::string> PerDataOf(const std::string& answer);
    // The server's copy packed in a non-empty per_data (gzip + Base64 of a save record, read
    // within the record's bounds). Throws std::runtime_error or std::invalid_argument when it
    // does not unpack or read, or its version is past what the device can store.
    static SaveData ServerCopyOf(const std::string& packed);

    // Bumped each time a sync step ends (read, upload or failure), so screens and tests can
    // tell that an answer has been handled.
    int finishedSteps = 0;

protected:
    void OnManagerAwake() override;
    void Start() override;

private:
    engine::Routine GetHttpDataAfter(float seconds);
    void SignInToServer(bool guest);
    bool RecoverFromUnknownAccount(const std::string& answer);
    bool recovering_ = false;
    void KeepUnknownEntries(const std::vector<SongSaveData>& entries);
};

}  // namespace tavorix
