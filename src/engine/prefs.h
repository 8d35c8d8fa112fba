#pragma once
// The key-value preference store: int, float and string values under string keys, every set
// written through at once to an SQLite database ("prefs.db" in the data folder). Before Open()
// the store lives in memory only (tests, tools).
//
// Values that only make sense together (the first-start record) are written inside a Batch:
//     { engine::Prefs::Batch batch; Prefs::SetInt(...); ...; batch.Commit(); }
// Either every set of the batch reaches the file or none does, whatever kills the process.
#include <functional>
#include <memory>
#include <string>

namespace engine {

class Prefs {
public:
    // Opens or creates the database. A damaged file is reported, renamed aside
    // ("prefs.db.damaged-<time>") and replaced by a fresh one; never throws for that.
    // A folder that takes no writes (a full or read-only disk, no permission) opens the file
    // read-only: the values are the stored ones, sets are kept in memory and WriteProblem()
    // says why; they are written when the folder takes writes again. With no file there yet
    // the store starts empty in memory (IsOpen() is false, WriteProblem() says why) and the
    // file is made, with every value set meanwhile, once the folder takes writes.
    static void Open(const std::string& dbPath);
    static void Close();
    static bool IsOpen();
    static const std::string& Path();  // the open database; empty while in memory

    // A getter answers only for a key its own type's setter wrote: GetInt on a key set with
    // SetFloat (or SetString) returns the default, and so on. A set of another type replaces the
    // key's type; HasKey is true for any type.
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();

    // Every set, delete and clear made while a Batch is alive (from any thread) goes into one
    // transaction. Commit() ends it and answers whether the file took it; a Batch left without
    // Commit() (an exception on the way) rolls the file and the values back to where they stood
    // when it began. A Batch opened inside another one joins it: only the outermost commits.
    // Without an open database a Batch only gathers the undo of the in-memory values.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        bool Commit();

    private:
        bool done_ = false;
    };

    // For as long as one lives, the store is a fresh one in memory: no file, no values. What is
    // set meanwhile is dropped at its end, and the store it found (its file, its values, what
    // waits to be written) is back exactly as it was. A replay plays on one, so watching a run
    // changes no one's record. Not inside a Batch (std::logic_error), and one at a time; values
    // other threads set meanwhile go into the scope's store too.
    class MemoryScope {
    public:
        MemoryScope();
        ~MemoryScope();
        MemoryScope(const MemoryScope&) = delete;
        MemoryScope& operator=(const MemoryScope&) = delete;

    private:
        struct Saved;
        std::unique_ptr<Saved> saved_;
    };

    // Called after each statement that reaches the file (a set or delete outside a batch, each
    // statement of a batch and its commit). Fault tests use it to stop the process at a chosen
    // write; it runs under the store's lock, so it must not call the store. Empty: none.
    static void SetWriteObserver(std::function<void()> observer);

    // Why the file does not take writes now ("the disk is full", "the disk is read-only",
    // "no permission to write in DIR", or the system's own text), "" when it does. Values set
    // meanwhile are kept in memory and written, all together, once it takes writes again.
    static std::string WriteProblem();
    // Tries those writes again when a few seconds have passed since the last try (every set
    // tries too; the game's frame calls this). True when nothing waits any more.
    static bool RetryWrites();
    // The same at once, whatever the time since the last try.
    static bool RetryWritesNow();
};

}  // namespace engine
