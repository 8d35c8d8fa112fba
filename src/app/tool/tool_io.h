#pragma once
// File helpers of tavorix-tool: errors as ToolError with the path in the message, and writes
// that never leave a half-written file behind.
#include <string>

namespace tavorix::tool {

// The whole file; ToolError when it is missing or cannot be read.
std::string ReadFileOrThrow(const std::string& path);
// A file is written through a temporary file in the same folder, then renamed over the target,
// so the target is either the old file or the complete new one; missing parent folders are
// created. A symbolic link is followed (the link stays, the file it names is replaced); one
// that points nowhere is refused. "-" is standard output, and a character device (/dev/stdout,
// /dev/null, a terminal) or a pipe is written straight through. ToolError otherwise.
void WriteFileAtomic(const std::string& path, const std::string& data);
// The data-file key: --key when given, else the configured "dataFileKey". Applies --iv HEX
// (32 hex digits, the 16 IV source bytes) when given.
struct Args;
std::string CipherKeyFrom(const Args& args);

}  // namespace tavorix::tool
