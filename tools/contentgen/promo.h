#pragma once
// The house video (frames, clip description and sound, built in) and the promotion tree the
// content server serves (the promoted apps' list, icons, animated GIFs and banners).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace contentgen {

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;

// Under the resources tree: "Video/HouseAd/clip.json", "frame_000.png" ..., "sound.wav".
std::vector<NamedFile> HouseAdFiles();
// Under the server tree: "promotion/V2/GameAndroid.xml" and the assets it names.
std::vector<NamedFile> PromotionFiles();

}  // namespace contentgen
