#pragma once
// A player record of its own, in memory, for as long as one lives: the preference store is a
// fresh in-memory one (engine::Prefs::MemoryScope) and the record is made there as on a first
// start. Replays play on one, built from what the replay recorded, so watching or verifying a run
// books nothing into anyone's progress and touches no file. At its end the record it found is
// back, loaded again if it was loaded (its mirrors and the wallet book hold the scratch one's
// values until then).
//
//   {
//       ScratchRecord record;
//       PlayerLocalData::SetSensitivity(0.4f);   // the replay's own settings
//       ... play ...
//   }                                             // the player's record again
#include <optional>

#include "engine/prefs.h"

namespace tavorix {

class ScratchRecord {
public:
    ScratchRecord();
    ~ScratchRecord();
    ScratchRecord(const ScratchRecord&) = delete;
    ScratchRecord& operator=(const ScratchRecord&) = delete;

private:
    bool wasLoaded_ = false;
    std::optional<engine::Prefs::MemoryScope> store_;
};

}  // namespace tavorix
