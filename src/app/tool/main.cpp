// tavorix-tool: authoring and inspection of the game's data (encrypt and decrypt data files,
// checksums, song lists, ...). Run "tavorix-tool --help" for the list of subcommands.
//
// Two executables are built from this file. tavorix-tool-full holds every subcommand and links
// the whole game. tavorix-tool (built with TAVORIX_TOOL_FRONT) holds only the data file
// subcommands, which need none of SDL, GL, OpenAL or curl, so that they start in a few
// milliseconds instead of the 17 that loading those takes; any other command line, and the bare
// --help, it hands unchanged to tavorix-tool-full in its own folder (build tree and install
// alike).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/tool/command.h"
#include "engine/command_line.h"
#include "engine/paths.h"
#include "engine/settings.h"
#include "engine/startup.h"

namespace tavorix::tool {
namespace {

std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

engine::CommonOptions g_options;
std::string g_commandName;  // for the error line
bool g_settingsLoaded = false;
bool g_engineStarted = false;

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: tavorix-tool [common options] COMMAND [ARGS...]\n"
                 "       tavorix-tool COMMAND --help\n\ncommands:\n");
    for (const Command* c : Commands()) {
        std::string head = c->name + (c->operands.empty() ? "" : " " + c->operands);
        std::fprintf(out, "  %-28s %s\n", head.c_str(), c->summary.c_str());
    }
    std::fprintf(
        out,
        "\ncommon options (before or after the command):\n"
        "  --config FILE        settings file (default: the config shipped with the build)\n"
        "  --data-dir DIR       writable data folder\n"
        "  --resource-root DIR  built-in resource tree\n"
        "  --seed N             random seed\n"
        "\noptions take their value as \"--opt value\" or \"--opt=value\"; \"--\" ends them\n"
        "exit status: 0 success, 1 bad input or failure (one line on stderr), 2 usage\n");
}

void PrintCommandHelp(const Command& c) {
    std::printf("usage: tavorix-tool %s%s%s\n%s\n", c.name.c_str(), c.operands.empty() ? "" : " ",
                c.operands.c_str(), c.summary.c_str());
    if (!c.details.empty()) std::printf("\n%s\n", c.details.c_str());
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    for (const auto& x : list)
        if (x == s) return true;
    return false;
}

}  // namespace

std::optional<std::string> Args::Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

CommandRegistration::CommandRegistration(Command command) {
    for (const Command& c : Table()) {
        if (c.name == command.name) {
            std::fprintf(stderr, "tavorix-tool: command '%s' registered twice\n", c.name.c_str());
            std::terminate();
        }
    }
    Table().push_back(std::move(command));
}

std::vector<const Command*> Commands() {
    std::vector<const Command*> out;
    for (const Command& c : Table()) out.push_back(&c);
    std::sort(out.begin(), out.end(),
              [](const Command* a, const Command* b) { return a->name < b->name; });
    return out;
}

const Command* FindCommand(const std::string& name) {
    for (const Command& c : Table())
        if (c.name == name) return &c;
    return nullptr;
}

const engine::CommonOptions& CommonOptions() {
    return g_options;
}

void LoadSettings() {
    if (g_settingsLoaded) return;
    const std::string path =
        g_options.configPath.empty() ? engine::Settings::DefaultPath() : g_options.configPath;
    try {
        engine::Settings::Load(path);
    } catch (const engine::SettingsError& e) {
        throw ToolError(e.what());
    }
    if (!g_options.dataDir.empty()) engine::SetDataDir(g_options.dataDir);
    if (!g_options.resourceRoot.empty()) engine::SetResourceRoot(g_options.resourceRoot);
    g_settingsLoaded = true;
}

void StartEngine(engine::StartupFlags flags) {
    if (g_engineStarted) return;
    try {
        engine::Startup(g_options, flags);
    } catch (const engine::SettingsError& e) {
        throw ToolError(e.what());
    }
    g_settingsLoaded = true;
    g_engineStarted = true;
}

#ifdef TAVORIX_TOOL_FRONT
// Runs tavorix-tool-full from this executable's folder with the same command line; returns only
// when it cannot be started.
int HandOver(char** argv) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw ToolError("cannot find its own executable: " + ec.message());
    const std::string full = (self.parent_path() / "tavorix-tool-full").string();
    std::fflush(nullptr);
    execv(full.c_str(), argv);
    throw ToolError("cannot run " + full + ": " + std::strerror(errno));
}

#endif

int Main(int argc, char** argv) {
    engine::CommandLine cl(argc, argv);
    const Command* command = nullptr;
    Args args;
    bool help = false;
    try {
        while (cl.Next()) {
            if (engine::TakeCommonOption(cl, g_options)) continue;
            if (cl.Is("--help") || cl.Is("-h")) {
                help = cl.Flag();
            } else if (cl.Is("--version") && !command) {
                cl.Flag();
                engine::PrintVersion("tavorix-tool");
                return 0;
            } else if (cl.IsOption()) {
                const std::string name = cl.Name();
                const bool value = command && Contains(command->valueOptions, name);
                const bool flag = command && Contains(command->flagOptions, name);
#ifdef TAVORIX_TOOL_FRONT
                // Options of a command this front does not hold are the full tool's to judge.
                if (!command) return HandOver(argv);
#endif
                if (!value && !flag)
                    throw UsageError("unknown option '" + name + "'" +
                                     (command ? " for '" + command->name + "'" : std::string()));
                if (flag) {
                    cl.Flag();
                    args.flags.insert(name);
                } else {
                    args.values[name] = cl.Value();
                }
            } else if (!command) {
                command = FindCommand(cl.Word());
#ifdef TAVORIX_TOOL_FRONT
                if (!command) return HandOver(argv);
#endif
                if (!command) throw UsageError("unknown command '" + cl.Word() + "' (see --help)");
                g_commandName = command->name;
            } else {
                args.operands.push_back(cl.Word());
            }
        }
    } catch (const engine::UsageError& e) {
        throw UsageError(e.what());
    }
#ifdef TAVORIX_TOOL_FRONT
    // The whole list of commands is the full tool's.
    if (!command) return HandOver(argv);
#endif
    if (!command) {
        PrintUsage(help ? stdout : stderr);
        return help ? 0 : 2;
    }
    if (help) {
        PrintCommandHelp(*command);
        return 0;
    }
    if (args.operands.size() < command->minOperands ||
        args.operands.size() > command->maxOperands) {
        throw UsageError("usage: tavorix-tool " + command->name + " " + command->operands);
    }
    const int rc = command->run(args);
    if (g_engineStarted) engine::Shutdown();
    return rc;
}

}  // namespace tavorix::tool

int main(int argc, char** argv) {
    using tavorix::tool::g_commandName;
    auto prefix = [] {
        return g_commandName.empty() ? std::string("tavorix-tool: ")
                                     : "tavorix-tool " + g_commandName + ": ";
    };
    try {
        return tavorix::tool::Main(argc, argv);
    } catch (const tavorix::tool::UsageError& e) {
        std::fprintf(stderr, "%s%s\n", prefix().c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        // One line, whatever the message holds.
        std::string line = e.what();
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "%s%s\n", prefix().c_str(), line.c_str());
        return 1;
    }
}
