#pragma once
// Where this build's sources and build tree stand: the default settings file and resource root
// of a build tree that runs in place, and the paths the tests and benchmarks read. Use
// TAVORIX_SOURCE_DIR and TAVORIX_BUILD_DIR as C strings ("std::string(TAVORIX_BUILD_DIR) + ...").
//
// The paths live in one file the configure step writes into the build tree (build_paths.cpp.in),
// so no other file's compile line names the clone's folder, and a compiler cache shares every
// other object between two clones of the same sources.

namespace engine::build {

const char* SourceDir();
const char* BuildDir();

}  // namespace engine::build

#define TAVORIX_SOURCE_DIR (::engine::build::SourceDir())
#define TAVORIX_BUILD_DIR (::engine::build::BuildDir())
