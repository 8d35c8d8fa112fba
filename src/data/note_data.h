#pragma once
// Notes of a level, the tile colours and the score tables.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tavorix {

// Level files store the value plus one (file value 1 is Normal).
enum class NoteType : int32_t { Normal = 0, Star = 1, Slider = 2, MoreHit = 3, Coin = 4, Boom = 5 };

// The three tile and ball colours.
enum class ColorType : int32_t { Blue = 0, Red = 1, Yellow = 2 };

// Points for one landing by note type; types without a field score 0.
struct ScoreConfig {
    int32_t normal = 0;
    int32_t star = 0;
    int32_t slider = 0;
    int32_t moreHit = 0;

    constexpr int32_t operator[](NoteType type) const {
        switch (type) {
            case NoteType::Normal:
                return normal;
            case NoteType::Star:
                return star;
            case NoteType::Slider:
                return slider;
            case NoteType::MoreHit:
                return moreHit;
            default:
                return 0;
        }
    }

    static const ScoreConfig Perfect;
    static const ScoreConfig Cool;
};

inline constexpr ScoreConfig ScoreConfig::Perfect{150, 250, 150, 150};
inline constexpr ScoreConfig ScoreConfig::Cool{100, 150, 100, 100};

// One note of a level (a value: levels hold them by copy).
struct NoteData {
    // The latest moment a song can have, in ms: an hour. A note or a song end past it is damage
    // (a run that would never end), not music.
    static constexpr int32_t kMaxTimeMs = 3'600'000;

    int32_t Time = 0;  // ms from the start of the song audio
    std::string Path;  // explicit lane "1".."4"; "" or "0": generated
    NoteType Type = NoteType::Normal;
    int32_t Length = 0;       // carried
    std::string Offset;       // explicit sideways offset as decimal text; "": generated
    int32_t HitInterval = 0;  // carried
    float MoveSpeed = 0.0f;   // sideways speed of the tile, track units per second; 0: still

    NoteData() = default;
    explicit NoteData(NoteType type) : Type(type) {}
    // A level row: up to 7 positions, the first required; fields it does not reach stay fresh.
    // Throws RowError for a bad row.
    explicit NoteData(const nlohmann::json& row);

    void SetType(NoteType type) { Type = type; }
    // Same time and type; lanes and offsets do not matter.
    bool Equals(const NoteData& other) const { return Time == other.Time && Type == other.Type; }

    // True when the row is a coin note (position 2 reads exactly "5"): the level loader drops
    // such rows before they are parsed.
    static bool IsCoinRow(const nlohmann::json& row);
};

}  // namespace tavorix
