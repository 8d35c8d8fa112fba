/*
 * Turns GIF bytes into full-size RGBA sprites and steps through them on an image. DecodeGif feeds
 * giflib from memory and paints the frames one after another on a shared canvas, so each sprite is
 * a complete picture and the player never has to combine frames. GifPlayer::Load reads a file,
 * decodes it and passes the result to Play, which shows the first frame; Update then moves on by
 * elapsed time. Bad input leaves DecodeGif as a GifError, which Load turns into a log line and
 * false.
 */
#include "services/gif_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/time.h"
#include "engine/log.h"
#include "engine/ui/graphic.h"

namespace VintrelTools {

namespace {

constexpr int kMaxSide = 1024;
constexpr int kMaxFrames = 300;

// Read position over the caller's bytes, which must outlive the giflib handle. Read keeps at
// within the size of the buffer.
struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

// giflib's input callback. Near the end it returns fewer bytes than asked: with 10 left and 256
// wanted it gives 10, then 0.
int Read(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t left = r->bytes->size() - r->at;
    const size_t take = std::min(left, size_t(n < 0 ? 0 : n));
    if (take == 0) return 0;  // an empty buffer has no data pointer to copy from
    std::memcpy(out, r->bytes->data() + r->at, take);
    r->at += take;
    return int(take);
}

}  // namespace

GifAnimation DecodeGif(const std::vector<uint8_t>& bytes, const std::string& name) {
    Reader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, &Read, &error);
    if (!gif) throw GifError(name + ": not a GIF (" + GifErrorString(error) + ")");
    // Closes the handle on every way out, including the throws below.
    struct Closer {
        GifFileType* g;
        ~Closer() {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    // The size is known once the file is open, so an oversized picture is refused before any frame
    // is decoded, and the canvas stays within 1024 x 1024 x 4 bytes = 4 MiB.
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide)
        throw GifError(name + ": picture size " + std::to_string(gif->SWidth) + " x " +
                       std::to_string(gif->SHeight) + " out of range");
    if (DGifSlurp(gif) != GIF_OK)
        throw GifError(name + ": damaged GIF (" + GifErrorString(gif->Error) + ")");
    if (gif->ImageCount <= 0 || gif->ImageCount > kMaxFrames)
        throw GifError(name + ": " + std::to_string(gif->ImageCount) + " frames");

    GifAnimation anim;
    anim.width = gif->SWidth;
    anim.height = gif->SHeight;
    std::vector<uint8_t> canvas(size_t(anim.width) * size_t(anim.height) * 4, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& img = gif->SavedImages[i];
        const GifImageDesc& d = img.ImageDesc;
        // The loops below index the canvas with no further check, so they depend on this test.
        if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 ||
            d.Left + d.Width > anim.width || d.Top + d.Height > anim.height)
            throw GifError(name + ": frame " + std::to_string(i) + " reaches outside the picture");
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map) throw GifError(name + ": frame " + std::to_string(i) + " has no colours");
        // These values stand for a frame without a graphics control block: no transparency, 0.1 s,
        // nothing disposed.
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        gcb.DelayTime = 10;
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const std::vector<uint8_t> before = canvas;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int c = img.RasterBits[size_t(y) * size_t(d.Width) + size_t(x)];
                // A skipped pixel keeps what earlier frames left there. An index past the colour
                // table is skipped too, so Colors is not read beyond its end.
                if (c == gcb.TransparentColor || c >= map->ColorCount) continue;
                uint8_t* p =
                    &canvas[(size_t(d.Top + y) * size_t(anim.width) + size_t(d.Left + x)) * 4];
                p[0] = map->Colors[c].Red;
                p[1] = map->Colors[c].Green;
                p[2] = map->Colors[c].Blue;
                p[3] = 255;
            }
        // The sprite is made before disposal, because disposal only prepares the canvas for the
        // next frame.
        anim.frames.push_back(engine::ui::CreateSprite(name + "#" + std::to_string(i), anim.width,
                                                       anim.height, canvas));
        // Browsers treat very short delays as 0.1 s; so do we.
        anim.delays.push_back(gcb.DelayTime < 2 ? 0.1f : float(gcb.DelayTime) / 100.0f);
        // Clears just this frame's rectangle, and to transparent, not to the file's background
        // colour.
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = 0; y < d.Height; ++y)
                std::memset(&canvas[(size_t(d.Top + y) * size_t(anim.width) + size_t(d.Left)) * 4],
                            0, size_t(d.Width) * 4);
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    return anim;
}

// On failure Play is not reached, so an animation already running carries on.
bool GifPlayer::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    try {
        Play(DecodeGif(bytes, path));
    } catch (const GifError& e) {
        engine::LogErrorF("GIF not shown: ", e.what());
        return false;
    }
    if (onLoaded) {
        // Moved out and cleared before the call, so the handler runs once and may set a new one.
        auto fn = std::move(onLoaded);
        onLoaded = nullptr;
        fn();
    }
    return true;
}

void GifPlayer::Play(GifAnimation anim) {
    anim_ = std::move(anim);
    frame_ = 0;
    shown_ = 0;
    playing_ = !anim_.frames.empty();
    if (auto* img = target.Get(); img && playing_) img->SetSprite(anim_.frames[0]);
}

void GifPlayer::Stop() {
    playing_ = false;
}

// Frees the frames, but the target image keeps the sprite it was last given.
void GifPlayer::Clear() {
    Stop();
    anim_ = GifAnimation{};
    frame_ = 0;
}

void GifPlayer::Update() {
    if (!playing_ || anim_.frames.size() < 2) return;
    shown_ += engine::Time::unscaledDeltaTime();
    bool changed = false;
    // A long gap can skip frames: with three frames of 0.1 s at frame 0, 0.35 s steps three times,
    // back to frame 0, and carries 0.05 s over. The image is set once, after the loop.
    while (shown_ >= anim_.delays[size_t(frame_)]) {
        shown_ -= anim_.delays[size_t(frame_)];
        frame_ = (frame_ + 1) % int(anim_.frames.size());
        changed = true;
    }
    if (changed)
        if (auto* img = target.Get()) img->SetSprite(anim_.frames[size_t(frame_)]);
}

}  // namespace VintrelTools
