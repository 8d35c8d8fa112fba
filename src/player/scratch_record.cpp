#include "player/scratch_record.h"

#include "data/data_manager.h"
#include "player/player_local_data.h"
#include "player/wallet_book.h"

namespace tavorix {
namespace {

// The song list's records keep the best score, stars and favourite each level had when the list
// was read; they follow whichever store is in use.
void ReloadSongRecords() {
    DataManager* dm = DataManager::InstanceIfExists();
    if (!dm) return;  // made later, it reads the store in use then
    for (const auto* list : {&dm->SongDataList(), &dm->OwnSongList()})
        for (const SongDataPtr& s : *list)
            if (s) s->ReloadRecord();
}

}  // namespace

ScratchRecord::ScratchRecord() : wasLoaded_(PlayerLocalData::IsLoaded()) {
    WalletBook::Close();
    store_.emplace();
    PlayerLocalData::InitData();
    ReloadSongRecords();
}

ScratchRecord::~ScratchRecord() {
    WalletBook::Close();
    store_.reset();
    if (wasLoaded_)
        PlayerLocalData::InitData();
    else
        PlayerLocalData::UnloadData();
    ReloadSongRecords();
}

}  // namespace tavorix
