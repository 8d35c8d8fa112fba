#pragma once
// The subcommand table of tavorix-tool. Each subcommand lives in its own file and registers
// itself with a file-scope CommandRegistration, so adding one needs no edit anywhere else:
//
//   namespace {
//   int RunLayout(const tavorix::tool::Args& args) { ... }
//   const tavorix::tool::CommandRegistration reg({
//       .name = "layout", .operands = "SONG", .summary = "print a seeded tile layout",
//       .valueOptions = {"--seed"}, .minOperands = 1, .maxOperands = 1, .run = RunLayout});
//   }  // namespace
//
// A command reports bad input by throwing (ToolError or any std::exception): the tool prints
// one line "tavorix-tool <name>: <message>" to stderr and exits 1. UsageError exits 2.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/startup.h"

namespace tavorix::tool {

class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

// The command line after the subcommand name: operands in order, options by name.
struct Args {
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // "--key" -> "..."
    std::set<std::string> flags;                // "--plain"

    bool Flag(const std::string& name) const { return flags.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
};

struct Command {
    std::string name;
    std::string operands;                   // shown in the usage line, e.g. "IN OUT"
    std::string summary;                    // one line for --help
    std::vector<std::string> valueOptions;  // options that take a value ("--key")
    std::vector<std::string> flagOptions;   // options without one ("--plain")
    size_t minOperands = 0;
    size_t maxOperands = 0;
    std::function<int(const Args&)> run;
    std::string details;  // further help lines (options), shown by "<name> --help"
};

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

// Every registered command, sorted by name.
std::vector<const Command*> Commands();
const Command* FindCommand(const std::string& name);

// The options every executable understands (--config, --data-dir, --resource-root, --seed),
// taken out of the command line before the command's own options are read.
const engine::CommonOptions& CommonOptions();
// Loads the selected settings file once and applies --data-dir and --resource-root; commands
// that need the key or other settings call it.
void LoadSettings();
// Full start-up (settings, data folder, seed, log file, preference store), once; the tool shuts
// it down after the command. For commands that read or write a data folder or run the game.
void StartEngine(engine::StartupFlags flags = {});

}  // namespace tavorix::tool
