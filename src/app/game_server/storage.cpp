/*
 * Picks the storage backend from the form of the database address and supplies the random ids and
 * timestamps that the storage code uses.
 */
#include "app/game_server/storage.h"

#include <openssl/rand.h>

#include <chrono>

namespace tavorix::gameserver {

std::unique_ptr<Storage> OpenStorage(const std::string& db, const std::filesystem::path& dataDir,
                                     unsigned connections) {
    if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) {
        return OpenPostgresStorage(db, connections);
    }
    std::filesystem::path file = dataDir / "game-server.db";
    if (db.rfind("sqlite:", 0) == 0) {
        // 7 is the length of "sqlite:". "sqlite:a.db" becomes dataDir/a.db, while "sqlite:/x/a.db"
        // stays as it is.
        file = db.substr(7);
        if (file.is_relative()) file = dataDir / file;
    } else if (!db.empty()) {
        // An unknown form is refused, not taken as a file name, so a mistyped address cannot start
        // an empty database.
        throw StorageError("unknown database address (sqlite:PATH or postgresql://...): " + db);
    }
    return OpenSqliteStorage(file, connections);
}

// The default for a backend that does not override it.
void Storage::Backup(const std::filesystem::path&) {
    throw StorageError("--backup copies an SQLite database; back up PostgreSQL with pg_dump "
                       "(see the README)");
}

std::string RandomHexId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw StorageError("no random bytes for an id");
    static const char* digits = "0123456789abcdef";
    std::string id;
    // High half first: the byte 0x3f gives "3f".
    for (unsigned char b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 15];
    }
    return id;
}

int64_t NowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tavorix::gameserver
