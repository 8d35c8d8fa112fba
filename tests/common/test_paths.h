#pragma once
// The paths every test program may read, as C strings: the sources (TAVORIX_SOURCE_DIR), the
// build tree (TAVORIX_BUILD_DIR, also TAVORIX_TEST_BUILD_DIR), the fixtures folder
// (TAVORIX_TEST_DATA_DIR) and the built programs the tests drive (TAVORIX_TOOL_BIN,
// TAVORIX_GAME_BIN). tests/CMakeLists.txt includes this header in every test source, so the
// clone's folder is named in one generated file only (engine/build_paths.h) and a compiler
// cache shares the test objects between clones.
#include <string>

#include "engine/build_paths.h"

namespace tavorix_test {

inline const char* FixturesDir() {
    static const std::string dir = std::string(TAVORIX_SOURCE_DIR) + "/tests/fixtures";
    return dir.c_str();
}

inline const char* ToolBin() {
    static const std::string bin = std::string(TAVORIX_BUILD_DIR) + "/src/app/tavorix-tool";
    return bin.c_str();
}

inline const char* GameBin() {
    static const std::string bin = std::string(TAVORIX_BUILD_DIR) + "/src/app/tavorix";
    return bin.c_str();
}

}  // namespace tavorix_test

#define TAVORIX_TEST_BUILD_DIR TAVORIX_BUILD_DIR
#define TAVORIX_TEST_DATA_DIR (::tavorix_test::FixturesDir())
#define TAVORIX_TOOL_BIN (::tavorix_test::ToolBin())
#define TAVORIX_GAME_BIN (::tavorix_test::GameBin())
