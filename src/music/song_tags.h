#pragma once
// Title, artist and cover picture of an own song, from its tags (ID3v2 in MP3 and WAV, Vorbis
// comments in OGG and FLAC, FLAC picture blocks) through TagLib, else from the file name and a
// cover painted from the song's hash. Texts come back as UTF-8 in any script; control
// characters are dropped and lengths bounded, since they are shown and logged.
#include <cstdint>
#include <string>
#include <vector>

namespace music {

struct SongTags {
    std::string title;   // never empty: the file name without its extension when untagged
    std::string artist;  // may be empty
    std::vector<uint8_t> coverPng;  // 256 x 256 PNG: the embedded picture or a painted one
    bool embeddedCover = false;
};

// Never throws for a damaged tag: what cannot be read is taken from the name and the hash.
SongTags ReadSongTags(const std::string& path, const std::string& contentHash);

// The text made fit to show: valid UTF-8, no control characters, trimmed, at most `maxBytes`
// bytes (cut at a character boundary).
std::string CleanText(const std::string& text, size_t maxBytes = 120);

// The painted cover of a song without one: two colours and rings from the hash.
std::vector<uint8_t> PaintCover(const std::string& contentHash, int size = 256);

}  // namespace music
