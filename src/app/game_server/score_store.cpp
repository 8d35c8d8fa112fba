/*
 * Picks the score store's backend from the address prefix: PostgreSQL for its two URL schemes,
 * otherwise SQLite, with an empty address meaning the default file.
 */
#include "app/game_server/score_store.h"

namespace tavorix::gameserver {

std::unique_ptr<ScoreStore> OpenScoreStore(const std::string& db,
                                           const std::filesystem::path& dataDir,
                                           unsigned connections) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0)
        return OpenPostgresScoreStore(db, connections);
    std::filesystem::path file = dataDir / "game-server.db";
    if (db.rfind("sqlite:", 0) == 0) {
        // Skips the 7 characters of the prefix; a relative path is then resolved against dataDir.
        file = db.substr(7);
        if (file.is_relative()) file = dataDir / file;
    } else if (!db.empty()) {
        throw StorageError("unknown database address (sqlite:PATH or postgresql://...): " + db);
    }
    return OpenSqliteScoreStore(file, connections);
}

}  // namespace tavorix::gameserver
