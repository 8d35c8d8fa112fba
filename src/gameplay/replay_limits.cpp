/*
 * Judges a parsed replay against device limits and fingerprints level files. ImpossibleInput first
 * walks the run-length-coded frame times on their own, then goes through the inputs once while
 * cursors for frame time, screen size and game clock move forward beside them; the first breach
 * ends the check with a sentence describing it. The cursors never step back, so inputs and screen
 * changes must come in ascending frame order. LevelFileHash shares no state with that check.
 */
#include "gameplay/replay_limits.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "data/game_config.h"
#include "engine/resources.h"
#include "gameplay/level_filter.h"

namespace tavorix {

namespace {

std::string Seconds(double s) {
    std::ostringstream o;
    o << s;
    return o.str();
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < n; ++i) {
        // The high half of the byte goes first, so 0x3f becomes "3f".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

}  // namespace

std::optional<std::string> ImpossibleInput(const Replay& r, const ReplayInputLimits& l) {
    // Each frame's time, walked alongside the inputs (both in frame order).
    int64_t frame = 0, shortFrames = 0;
    for (const auto& [dt, count] : r.frameTimes) {
        if (dt > l.maxFrameSeconds)
            return "frames " + std::to_string(frame + 1) + " to " + std::to_string(frame + count) +
                   " lasted " + Seconds(dt) + " s each, longer than " +
                   Seconds(l.maxFrameSeconds) + " s";
        // Short frames are only counted here, because their allowance depends on the total known
        // after the loop.
        if (dt < l.minFrameSeconds) shortFrames += count;
        frame += count;
    }
    // With the default limits, 500 frames allow max(10, 5) = 10 short ones and 5,000 allow max(10,
    // 50) = 50.
    const int64_t shortAllowed =
        std::max(l.shortFramesAnyway, int64_t(double(frame) * l.shortFramesShare));
    if (shortFrames > shortAllowed)
        return std::to_string(shortFrames) + " of " + std::to_string(frame) +
               " frames lasted less than " + Seconds(l.minFrameSeconds) + " s (at most " +
               std::to_string(shortAllowed) + " may)";
    size_t run = 0;
    int64_t runEnd = r.frameTimes.empty() ? 0 : r.frameTimes[0].second;
    // Advances to the run covering frame f, so f must not decrease between calls. With runs
    // (0.008, 100) and (0.016, 50), frame 100 gives 0.008 and frame 101 gives 0.016. Frames past
    // the last run keep its time.
    auto frameSeconds = [&](int64_t f) {
        while (run + 1 < r.frameTimes.size() && f > runEnd) runEnd += r.frameTimes[++run].second;
        return r.frameTimes.empty() ? l.maxFrameSeconds : r.frameTimes[run].first;
    };
    size_t screen = 0;
    int width = r.screenWidth, height = r.screenHeight;
    struct Last {
        float x, y;
        int64_t frame;
        double seconds;  // game time from the replay's frames at that frame
    };
    std::map<int, Last> pointers;
    double clock = 0.0;  // the frames' own sum of times up to the current input's frame
    int64_t clockFrame = 0;
    int64_t eventsFrame = -1;
    int eventsInFrame = 0;
    for (const ReplayInput& in : r.inputs) {
        while (screen < r.screens.size() && r.screens[screen].frame <= in.frame) {
            width = r.screens[screen].width;
            height = r.screens[screen].height;
            ++screen;
        }
        while (clockFrame < in.frame) clock += frameSeconds(++clockFrame);
        const double dt = frameSeconds(in.frame);
        if (in.frame != eventsFrame) {
            eventsFrame = in.frame;
            eventsInFrame = 0;
        }
        // A frame of 1/120 s allows ceil(8.33) + 8 = 17 events by default, so the 18th is refused.
        // Events of other kinds count too, since the pointer filter comes later.
        const int most = int(std::ceil(dt * l.maxEventsPerSecond)) + l.eventsPerFrameSlack;
        if (++eventsInFrame > most)
            return "frame " + std::to_string(in.frame) + " takes more than " +
                   std::to_string(most) + " input events in " + Seconds(dt) + " s";
        if (in.event.kind != engine::InputEvent::Kind::Pointer) continue;
        const auto& p = in.event.pointer;
        // With a margin of 1 and a width of 540, x may run from -540 to 1080.
        const double mx = l.offScreenMargin * width, my = l.offScreenMargin * height;
        if (p.position.x < -mx || p.position.x > width + mx || p.position.y < -my ||
            p.position.y > height + my)
            return "a pointer at (" + Seconds(p.position.x) + ", " + Seconds(p.position.y) +
                   ") in frame " + std::to_string(in.frame) + " is off a " +
                   std::to_string(width) + "x" + std::to_string(height) + " screen";
        auto it = pointers.find(p.id);
        // A Down may land anywhere, so speed is measured only for later events of the same id.
        if (it != pointers.end() && p.phase != engine::PointerPhase::Down) {
            const Last& last = it->second;
            // The time between the two events is at least the frames between them (a frame's
            // events may all come from its last moment); events of one frame share its time.
            const double seconds = std::max({clock - last.seconds, dt, 1.0 / l.maxEventsPerSecond});
            const double distance = std::hypot(double(p.position.x - last.x),
                                               double(p.position.y - last.y));
            // Vertical movement is also measured in widths: 540 px in 1/120 s on a 540 px wide
            // screen is 120 widths a second, over the default 100.
            const double widthsPerSecond = distance / double(width) / seconds;
            if (widthsPerSecond > l.maxPointerWidthsPerSecond)
                return "the pointer moves " + Seconds(distance) + " px in " + Seconds(seconds) +
                       " s by frame " + std::to_string(in.frame) + ", " +
                       Seconds(widthsPerSecond) + " screen widths a second (at most " +
                       Seconds(l.maxPointerWidthsPerSecond) + ")";
        }
        // Forgetting a lifted pointer keeps its old position from being compared with the next
        // touch that reuses the id.
        if (p.phase == engine::PointerPhase::Up)
            pointers.erase(p.id);
        else
            pointers[p.id] = Last{p.position.x, p.position.y, in.frame, clock};
    }
    return std::nullopt;
}

std::string LevelFileHash(const SongData& song) {
    const std::string name = GetLvFileName(song);
    if (auto text = engine::Resources::LoadText(std::string(GameConfig::songLevelLocalPatch) + name))
        return Sha256Hex(*text);
    // Binary mode hashes the stored bytes without line-ending translation.
    std::ifstream in(GameConfig::songLevelPatch() + name + ".json", std::ios::binary);
    if (!in) return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return "";
    return Sha256Hex(ss.str());
}

}  // namespace tavorix
