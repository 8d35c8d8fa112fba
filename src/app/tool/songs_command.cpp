// songs FILE: a song list (encrypted, or plain with --plain) printed as the records the game
// builds from it.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/tool/command.h"
#include "app/tool/tool_io.h"
#include "data/aes_utils.h"
#include "data/row_reader.h"
#include "data/song_data.h"

namespace tavorix::tool {
namespace {

int RunSongs(const Args& args) {
    const std::string& path = args.operands[0];
    std::string text = ReadFileOrThrow(path);
    if (args.Flag("--plain")) {
        LoadSettings();  // relative addresses resolve against the content server
    } else {
        const std::string key = CipherKeyFrom(args);
        try {
            text = VintrelTools::AESUtils::AESDecrypt(text, key);
        } catch (const VintrelTools::CipherError& e) {
            throw ToolError(path + ": " + e.what());
        }
    }
    // The player's records of a data folder, when one is named.
    if (!CommonOptions().dataDir.empty()) StartEngine({.openPrefs = true, .openLogFile = false});

    nlohmann::json rows;
    try {
        rows = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // a syntax error or a number out of range
        throw ToolError(path + ": not JSON: " + e.what());
    }
    if (!rows.is_array()) throw ToolError(path + ": expected a JSON array of song rows");

    // Everything is parsed before anything is printed: a bad row prints no partial list.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
        try {
            if (SongDataPtr song = SongData::FromRow(rows[i])) out.push_back(song->ToJson());
        } catch (const RowError& e) {
            throw ToolError(path + ": row " + std::to_string(i) + ": " + e.what());
        }
    }
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

const CommandRegistration songs({
    .name = "songs",
    .operands = "FILE",
    .summary = "print a song list's records as a JSON array (encrypted, or plain with --plain)",
    .valueOptions = {"--key", "--iv"},
    .flagOptions = {"--plain"},
    .minOperands = 1,
    .maxOperands = 1,
    .run = RunSongs,
    .details = "  --plain     FILE is plain JSON, not encrypted\n"
               "  --key KEY   key text (default: the \"dataFileKey\" setting)\n"
               "  --iv HEX    the 16 IV source bytes as 32 hex digits\n"
               "With --data-dir, LevelScore, LevelStar and IsFavorite come from that data "
               "folder's preferences.\nRows whose song name is not a safe file name are skipped "
               "with an error line.",
});

}  // namespace
}  // namespace tavorix::tool
