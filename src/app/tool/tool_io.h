#pragma once
// File helpers of tavorix-tool: errors as ToolError with the path in the message, and writes
// that never leave a half-written file behind.
#include <cstddef>
#include <fstream>
#include <string>

namespace tavorix::tool {

// The whole file; ToolError when it is missing or cannot be read.
std::string ReadFileOrThrow(const std::string& path);
// The file opened for reading in binary; ToolError as above.
std::ifstream OpenInputOrThrow(const std::string& path);
// A file is written through a temporary file in the same folder, then renamed over the target,
// so the target is either the old file or the complete new one; missing parent folders are
// created. A symbolic link is followed (the link stays, the file it names is replaced); one
// that points nowhere is refused. "-" is standard output, and a character device (/dev/stdout,
// /dev/null, a terminal) or a pipe is written straight through. ToolError otherwise.
void WriteFileAtomic(const std::string& path, const std::string& data);

// The same written piece by piece, for output too large to hold: the target gets the new content
// only at Commit(); an output dropped before it (an exception on the way) leaves the old file as
// it was. Written-through targets (standard output, devices, pipes) receive the pieces as they
// come.
class AtomicOutput {
public:
    explicit AtomicOutput(const std::string& path);  // ToolError when it cannot be opened
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    void Write(const char* data, size_t size);
    void Write(const std::string& data) { Write(data.data(), data.size()); }
    void Commit();

private:
    void Discard();
    std::string shown_;   // the path as the user gave it, for messages
    std::string target_;  // the regular file replaced at Commit (empty: written through)
    std::string temp_;
    int fd_ = -1;
    bool ownsFd_ = true;
    bool committed_ = false;
};
// The data-file key: --key when given, else the configured "dataFileKey". Applies --iv HEX
// (32 hex digits, the 16 IV source bytes) when given.
struct Args;
std::string CipherKeyFrom(const Args& args);

}  // namespace tavorix::tool
