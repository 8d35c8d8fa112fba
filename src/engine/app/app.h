#pragma once
// The frame loop. Two backends share it: headless (fixed frame time, no window, no sound device,
// as fast as the CPU allows) and an SDL window with the OpenGL ES renderer. The command line is
// parsed elsewhere; the executable fills AppOptions and calls App::Run.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class AudioDevice;

// Where the window stands: its position and its size when not fullscreen (screen points), and
// whether it is fullscreen.
struct WindowPlace {
    int x = 0, y = 0, width = 540, height = 960;
    bool fullscreen = false;
};

struct AppOptions {
    bool headless = true;
    // Frames to run; 0 runs until something asks to quit (World::RequestQuit, App::Quit, the
    // window closing).
    int64_t frames = 0;
    // Window size in screen points (the drawable may be larger on high-DPI screens). Headless
    // runs report this size as the screen.
    int width = 540;
    int height = 960;
    bool fullscreen = false;
    // The window's top-left corner on the desktop; negative: centred. A place on no display is
    // left for the centre.
    int x = -1, y = -1;
    // Called as the window closes with where it stood (to open there next time).
    std::function<void(const WindowPlace&)> onWindowClosing;
    std::string title = "Tavorix Hop";
    // The window's icon, a PNG resource path without extension; a missing one leaves the
    // desktop's default icon.
    std::string iconResource = "Pictures/app_icon";
    // Frame time of the headless loop, in seconds.
    double fixedDt = 1.0 / 60.0;
    // When set, the frame is read back and saved as PNG once this much game time has passed,
    // and the loop then ends. Needs the window backend.
    std::string screenshotPath;
    double screenshotAfterSeconds = 0.0;
    // Sound: with nullAudio no device is opened (the music clock still advances).
    bool nullAudio = false;
    // When set, the loop plays its sound on the device this makes instead (headless too): a
    // simulated device that plays in real time, for tests and benchmarks of the timing.
    std::function<std::unique_ptr<AudioDevice>()> audioDevice;
    // The window's own pointer, key, controller and focus events reach the input module. Off
    // while a recording plays back: its input is the recorded one (closing the window still
    // quits).
    bool liveInput = true;

    // Called once the renderer and audio exist, before the first frame (build the first scene).
    std::function<void()> onStart;
    // Called after every frame's update, before it is drawn.
    std::function<void()> onFrame;
};

// Where a frame's time comes from while the music leads: given the real time since the last
// frame, it answers the time the frame should advance by (see MusicClock).
using FrameTimeSource = std::function<double(double realSeconds)>;

class App {
public:
    // Runs the loop until done; returns the process exit code (0 on success, 1 when the window,
    // the renderer or a requested screenshot failed).
    static int Run(const AppOptions& options);
    // Ends the loop after the current frame.
    static void Quit();
    // Files dropped on the window since the last call, in the order they came (SDL's drop
    // events; paths as the desktop gave them). Tests and the headless game push their own.
    static std::vector<std::string> TakeDroppedFiles();
    static void PushDroppedFile(std::string path);
    static bool IsRunning();
    static bool IsHeadless();
    // Frames drawn so far in this run of the loop.
    static int64_t FrameIndex();

    // While set, every frame's time comes from the source instead of the clock.
    static void SetFrameTimeSource(FrameTimeSource source);
    static void ClearFrameTimeSource() { SetFrameTimeSource(nullptr); }

    // Window controls (no-ops headless).
    static void SetFullscreen(bool on);
    static bool IsFullscreen();

    // The device's vibration for so many milliseconds: in the window every game controller that
    // can rumble does (SDL_GameControllerRumble); headless there is no device and the call is
    // only recorded. 0 or less asks for nothing and is not recorded.
    static void Vibrate(int milliseconds);
    // The vibrations asked for since ClearVibrations, in either backend: how many, and the
    // milliseconds of the last one (0 when none).
    static int VibrationCount();
    static int LastVibrationMs();
    static void ClearVibrations();
};

}  // namespace engine
