#pragma once
// The text data the game reads: song lists, lane-pattern profiles, tasks, names, version file.
#include <map>
#include <string>
#include <vector>

#include "contentgen/catalog.h"

namespace contentgen {

// Where a song's audio and cover live in the content-server folder (the song list's addresses
// are these, relative to the server's base address, the name percent-encoded).
std::string SongAudioServerPath(const SongEntry& song);
std::string CoverServerPath(const SongEntry& song);
std::string UrlPathEncode(const std::string& text);

// One row per line, as the song list and daily list are shipped (before encryption).
// endTimes maps a song name to the length of its audio in milliseconds.
std::string SongListJson(const std::vector<SongEntry>& songs,
                         const std::map<std::string, int64_t>& endTimes);
std::string PathWeightJson();
std::string TaskJson();
std::string NamesText(size_t count);
std::string VersionJson(const std::string& appVersion, const std::string& songListMd5,
                        const std::string& dailyListMd5);

}  // namespace contentgen
