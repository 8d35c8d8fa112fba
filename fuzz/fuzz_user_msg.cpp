// The game server's answer to GET /user/msg as the game's sync reads it: the success check, the
// "per_data" text, and the server's copy packed in it. Any answer is either not understood
// (no per_data), or gives a per_data that is empty, refused with an error the sync catches, or
// read into a save record within its bounds. The input is the answer as it comes; "$P"
// followed by the rest stands for an answer whose per_data packs the rest (gzip + Base64), so
// the save record inside is reached too.
#include <nlohmann/json.hpp>

#include "engine/file_utils.h"
#include "fuzz_support.h"
#include "player/http_sever.h"
#include "player/save_manager.h"

using namespace tavorix;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::SetLogToStderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string answer = fuzzutil::Text(data, size);
    if (answer.rfind("$P", 0) == 0)
        answer =
            nlohmann::json{
                {"head", {{"code", "200"}}},
                {"data", {{"per_data", VintrelTools::ZipUtils::CompressString(answer.substr(2))}}}}
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    (void)HttpSever::CheckDataCode(answer);
    const std::optional<std::string> perData = SaveManager::PerDataOf(answer);
    if (!perData || perData->empty()) return 0;
    try {
        const SaveData server = SaveManager::ServerCopyOf(*perData);
        if (server.version < 0) fuzzutil::Fault("a save record with a negative version");
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
