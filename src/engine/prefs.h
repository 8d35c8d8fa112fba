#pragma once
// The key-value preference store: int, float and string values under string keys, every set
// written through at once to an SQLite database ("prefs.db" in the data folder). Before Open()
// the store lives in memory only (tests, tools).
#include <string>

namespace engine {

class Prefs {
public:
    // Opens or creates the database. A damaged file is reported, renamed aside
    // ("prefs.db.damaged-<time>") and replaced by a fresh one; never throws for that.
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
};

}  // namespace engine
