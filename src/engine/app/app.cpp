/*
 * Drives the game frame by frame and turns desktop events into engine input. App::Run resets the
 * shared state g and hands over to RunHeadless or RunWindow; both set up screen, audio, renderer
 * and input, call onStart, then repeat Step and Render until Done says stop. In the window, SDL
 * events are polled before the step, and Window::Handle pushes them to Input, so a frame sees what
 * arrived before it. The static App functions reach the running loop through g, whose window and
 * pads point at things RunWindow's locals own. Dropped files and vibration counts live outside g
 * and outlast a run.
 */
#include "engine/app/app.h"

#include <SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/audio/audio_device.h"
#include "engine/core/time.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/log.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/renderer.h"
#include "engine/resources.h"

namespace engine {

namespace {

// State of one run of the loop. App::Run replaces it whole at the start, carrying over just
// frameTime, so a new field needs a default that suits a fresh run. The window and pads are
// borrowed: struct Window closes them.
struct Loop {
    bool running = false;
    bool headless = true;
    bool quit = false;
    int64_t frameIndex = 0;
    FrameTimeSource frameTime;
    SDL_Window* window = nullptr;
    bool fullscreen = false;
    int windowedWidth = 0, windowedHeight = 0;  // the window's size when last not fullscreen
    int windowedX = 0, windowedY = 0;            // and where it stood then
    // Tells whether windowedX and windowedY hold a real place; 0,0 is a valid position, so it
    // cannot mark "not known yet".
    bool windowedKnown = false;
    // The window's open game controllers (null headless).
    std::map<SDL_JoystickID, SDL_GameController*>* pads = nullptr;
};
Loop g;

// What was asked of the vibration, kept across runs of the loop until cleared.
struct Vibrations {
    int count = 0;
    int lastMs = 0;
};
Vibrations vibrations;

// Checked before a frame begins, so a quit asked for during a step still lets that frame be drawn.
// With frames = 3 the loop runs indices 0, 1 and 2 and stops when frameIndex reaches 3; 0 sets no
// limit.
bool Done(const AppOptions& o) {
    return g.quit || World::Get().quitRequested() || (o.frames > 0 && g.frameIndex >= o.frames);
}

// One frame of the world with the given real time, plus the caller's per-frame work.
void Step(const AppOptions& o, double realSeconds) {
    // The source gets the measured time in the window and fixedDt headless. A negative answer
    // becomes 0, so the world never steps backwards.
    double dt = g.frameTime ? g.frameTime(realSeconds) : realSeconds;
    World::Get().Frame(dt < 0 ? 0 : dt);
    if (o.onFrame) o.onFrame();
}

// The small tolerance absorbs rounding in summed frame times: sixty steps of 1/60 may end a hair
// below 1.0 and would otherwise miss a shot asked for at 1 second by a whole frame. A delay of 0
// is due after the first frame.
bool ScreenshotDue(const AppOptions& o) {
    return !o.screenshotPath.empty() && Time::timeAsDouble() + 1e-9 >= o.screenshotAfterSeconds;
}

// Runs without sleeping or reading a clock: each step is given fixedDt, so game time depends on
// the number of frames and not on the machine's speed, unless a frame time source answers
// otherwise.
int RunHeadless(const AppOptions& o) {
    if (!o.screenshotPath.empty()) {
        LogError("a screenshot needs the window: run without headless mode to take one");
        return 1;
    }
    // Set before onStart, so the first scene is built against the requested size.
    Screen::SetSize(o.width, o.height);
    if (o.audioDevice)
        Audio::Use(o.audioDevice());
    else
        Audio::Init(AudioMode::Null);
    NullRenderer renderer;
    Renderer::SetCurrent(&renderer);
    Input::EnsureHooked();
    if (o.onStart) o.onStart();
    while (!Done(o)) {
        Step(o, o.fixedDt);
        renderer.Render(Screen::width(), Screen::height());
        ++g.frameIndex;
    }
    // The renderer is a local, so the global pointer must be cleared before it goes out of scope.
    Renderer::SetCurrent(nullptr);
    return 0;
}

// ---- the window ----

Key MapKey(SDL_Keycode k, bool& known) {
    known = true;
    switch (k) {
        case SDLK_ESCAPE:
            return Key::Escape;
        case SDLK_AC_BACK:
            return Key::Escape;  // a phone's back button
        case SDLK_b:
            return Key::B;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Return;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_F11:
            return Key::F11;
        case SDLK_a:
            return Key::A;
        case SDLK_d:
            return Key::D;
        case SDLK_r:
            return Key::R;
        default:
            known = false;
            return Key::Escape;
    }
}

// A game controller's buttons as keys; the d-pad steers like the arrow keys.
bool MapPadButton(Uint8 b, Key& out) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            out = Key::PadA;
            return true;
        case SDL_CONTROLLER_BUTTON_B:
            out = Key::PadB;
            return true;
        case SDL_CONTROLLER_BUTTON_Y:
            out = Key::PadY;
            return true;
        case SDL_CONTROLLER_BUTTON_START:
            out = Key::PadStart;
            return true;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            out = Key::PadLeftShoulder;
            return true;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            out = Key::PadRightShoulder;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            out = Key::Left;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            out = Key::Right;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            out = Key::Up;
            return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            out = Key::Down;
            return true;
        default:
            return false;
    }
}

// Owns the SDL window, its GL context and the open controllers. Create it only after the video and
// event subsystems have started, since the destructor shuts them down; it then cleans up on each
// return path of RunWindow, however far the setup got.
struct Window {
    SDL_Window* win = nullptr;
    SDL_GLContext gl = nullptr;
    std::map<SDL_FingerID, int> fingers;  // touch ids become pointer ids 1, 2, ...
    // Counts up and is never reused within a run; 0 is left to the mouse. Two fingers get 1 and 2,
    // and if the first lifts and touches again it becomes 3.
    int nextFinger = 1;
    // Set only when the controller subsystem started, so that the destructor's quit matches a
    // successful init.
    bool padSystem = false;
    std::map<SDL_JoystickID, SDL_GameController*> pads;

    // The order matters: controllers close while their subsystem is still up, and the context goes
    // before the window it was made for. The null checks cover a setup that stopped halfway.
    ~Window() {
        for (auto& [id, pad] : pads) SDL_GameControllerClose(pad);
        if (padSystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (gl) SDL_GL_DeleteContext(gl);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    // Takes a device index, which is what the added event carries, whereas the removed event
    // carries an instance id. The map is keyed by instance id so that removal finds its entry.
    void OpenPad(int deviceIndex) {
        if (!SDL_IsGameController(deviceIndex)) return;
        SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
        if (!pad) {
            LogErrorF("game controller ", deviceIndex, " cannot open: ", SDL_GetError());
            return;
        }
        const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
        // The same controller can be announced twice. SDL counts opens, so this close gives back
        // the extra one and the entry already in the map stays usable.
        if (pads.count(id)) {
            SDL_GameControllerClose(pad);
            return;
        }
        pads[id] = pad;
        const char* name = SDL_GameControllerName(pad);
        LogInfoF("game controller connected: ", name ? name : "(unnamed)");
    }

    // Window points to drawable pixels (they differ on high-DPI screens).
    Vec2 Scale() const {
        // The sizes start at 1 and the divisors are held to at least 1, so a window reporting zero
        // size cannot cause a division by zero. A window 540 points wide with 1080 pixels gives 2,
        // and a click at x = 100 lands at pixel 200.
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(win, &ww, &wh);
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        return Vec2(float(dw) / float(std::max(ww, 1)), float(dh) / float(std::max(wh, 1)));
    }
    // Called on size events and again in each frame. It remembers the windowed place, then passes
    // the drawable size to Screen only when it has changed.
    void UpdateScreen() {
        // Both the loop's flag and SDL's own are asked, because either may change first during a
        // switch; recording the fullscreen size here would lose the place to return to.
        if (!g.fullscreen && !(SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
            SDL_GetWindowSize(win, &g.windowedWidth, &g.windowedHeight);
            SDL_GetWindowPosition(win, &g.windowedX, &g.windowedY);
            g.windowedKnown = true;
        }
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(win, &dw, &dh);
        // A drawable of zero size is ignored, leaving the last usable screen size in force.
        if (dw > 0 && dh > 0 && (dw != Screen::width() || dh != Screen::height()))
            Screen::SetSize(dw, dh);
    }

    // Copied from AppOptions before the first event is handled.
    bool liveInput = true;

    void Handle(const SDL_Event& e) {
        // With live input off, just quitting, resizing and F11 still work. F11 switches the window
        // here without being pushed to Input, so it does not mix with the recorded keys.
        if (!liveInput) {
            if (e.type == SDL_QUIT) g.quit = true;
            if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                UpdateScreen();
            if (e.type == SDL_KEYDOWN && !e.key.repeat && e.key.keysym.sym == SDLK_F11)
                App::SetFullscreen(!App::IsFullscreen());
            return;
        }
        switch (e.type) {
            case SDL_QUIT:
                g.quit = true;
                break;
            case SDL_DROPFILE:
                if (e.drop.file) {
                    App::PushDroppedFile(e.drop.file);
                    // SDL hands the string over to the receiver, so it must be freed here;
                    // PushDroppedFile has taken its own std::string by then.
                    SDL_free(e.drop.file);
                }
                break;
            case SDL_WINDOWEVENT:
                // Focus goes through the input queue, so a recording of the run holds it too;
                // losing it lets go of every finger and key held (their releases never come).
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) Input::PushFocus(true);
                // A window minimised (or hidden) counts as losing the focus, whether or not the
                // window manager also says so.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                    e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                    e.window.event == SDL_WINDOWEVENT_HIDDEN)
                    Input::PushFocus(false);
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateScreen();
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // SDL also makes mouse events out of touches. Without this check one finger would
                // press twice, as pointer 0 and as its own id.
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT)
                    break;  // touches arrive as finger events
                {
                    Vec2 s = Scale();
                    float x = float(e.button.x) * s.x, y = float(e.button.y) * s.y;
                    if (e.type == SDL_MOUSEBUTTONDOWN)
                        Input::PushPointerDown(0, x, y);
                    else
                        Input::PushPointerUp(0, x, y);
                }
                break;
            case SDL_MOUSEWHEEL:
                // A flipped wheel reports its direction reversed, so the sign is turned back: y =
                // 1 flipped is pushed as -1.
                if (e.wheel.which != SDL_TOUCH_MOUSEID)
                    Input::PushScroll(float(e.wheel.y) *
                                      (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID) {
                    Vec2 s = Scale();
                    Input::PushPointerMove(0, float(e.motion.x) * s.x, float(e.motion.y) * s.y);
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // Finger positions are fractions of the window from 0 to 1, so they are multiplied
                // by the pixel size directly and need no Scale: 0.5 on a screen 1080 wide is 540.
                float x = e.tfinger.x * float(Screen::width());
                float y = e.tfinger.y * float(Screen::height());
                auto it = fingers.find(e.tfinger.fingerId);
                if (e.type == SDL_FINGERDOWN) {
                    if (SDL_GetTouchDeviceType(e.tfinger.touchId) == SDL_TOUCH_DEVICE_DIRECT)
                        Input::SetHasTouchScreen(true);  // one plugged in since the start
                    // A second down for a finger already held keeps its pointer id. Motion or
                    // release of a finger whose down was not seen is dropped below.
                    if (it == fingers.end())
                        it = fingers.emplace(e.tfinger.fingerId, nextFinger++).first;
                    Input::PushPointerDown(it->second, x, y);
                } else if (it != fingers.end()) {
                    if (e.type == SDL_FINGERMOTION) {
                        Input::PushPointerMove(it->second, x, y);
                    } else {
                        Input::PushPointerUp(it->second, x, y);
                        // Erased after the push, which still needs the id; SDL may use the same
                        // finger id again for a later touch.
                        fingers.erase(it);
                    }
                }
                break;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                // Auto-repeat is dropped, so a held key gives one down and one up, and holding F11
                // does not flicker between modes.
                if (e.key.repeat) break;
                bool known = false;
                Key k = MapKey(e.key.keysym.sym, known);
                if (!known) break;
                if (e.type == SDL_KEYDOWN) {
                    // F11 switches the window and is still pushed below like the other keys.
                    if (k == Key::F11) App::SetFullscreen(!App::IsFullscreen());
                    Input::PushKeyDown(k);
                } else {
                    Input::PushKeyUp(k);
                }
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                OpenPad(e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED: {
                // Controllers that were never opened, or were closed as duplicates, are not in the
                // map under this id and need nothing.
                auto it = pads.find(e.cdevice.which);
                if (it != pads.end()) {
                    SDL_GameControllerClose(it->second);
                    pads.erase(it);
                    Input::PushAxis(Axis::PadLeftX, 0.0f);  // a stick unplugged mid-push
                    Input::PushAxis(Axis::PadLeftY, 0.0f);
                }
                break;
            }
            case SDL_CONTROLLERAXISMOTION:
                // The axis runs from -32768 to 32767, so dividing by 32767 gives about -1.00003 at
                // the far left; the clamp keeps the value within -1 to 1.
                if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                    Input::PushAxis(Axis::PadLeftX,
                                    std::max(-1.0f, float(e.caxis.value) / 32767.0f));
                if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
                    Input::PushAxis(Axis::PadLeftY,
                                    std::max(-1.0f, float(e.caxis.value) / 32767.0f));
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                Key k{};
                if (!MapPadButton(e.cbutton.button, k)) break;
                if (e.type == SDL_CONTROLLERBUTTONDOWN) {
                    Input::PushKeyDown(k);
                    Input::NoteDevice(InputDevice::Controller);  // the d-pad's arrows too
                } else {
                    Input::PushKeyUp(k);
                }
                break;
            }
            default:
                break;
        }
    }
};

// An icon that is missing or does not decode is logged and the window goes on without it, since
// the game can run with the default.
void SetWindowIcon(SDL_Window* win, const std::string& resource) {
    if (resource.empty()) return;
    auto path = Resources::Find(resource, {".png"});
    if (!path) {
        LogErrorF("window icon ", resource, ".png is not among the resources");
        return;
    }
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, which is what the RGBA32
    // format and the row length of w * 4 below rely on.
    unsigned char* px = stbi_load(path->c_str(), &w, &h, &n, 4);
    if (!px) {
        LogErrorF("window icon ", *path, " does not decode: ", stbi_failure_reason());
        return;
    }
    // The surface borrows px instead of copying it, so the pixels may be freed only after the
    // surface.
    if (SDL_Surface* icon =
            SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32)) {
        SDL_SetWindowIcon(win, icon);  // SDL copies the pixels
        SDL_FreeSurface(icon);
    }
    stbi_image_free(px);
}

// Returns 1 if the window, context or renderer cannot be set up, or if a requested screenshot
// fails. The setup steps depend on each other: GL attributes, window, context, renderer, then
// screen size, audio and onStart.
int RunWindow(const AppOptions& o) {
#ifdef __GLIBC__
    // By default each thread that allocates gets a malloc arena of its own, which keeps what it
    // freed: Mesa's software renderer alone starts a thread a core. Two arenas serve this game's
    // few allocating threads; the window's run holds 1 to 5 MB less.
    mallopt(M_ARENA_MAX, 2);
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        LogErrorF("the window cannot open: ", SDL_GetError());
        return 1;
    }
    Window w;
    w.liveInput = o.liveInput;
    // Lets App::Vibrate reach the controllers. It points into a local, so App::Run clears it after
    // this function returns.
    g.pads = &w.pads;
    {
        // A touchpad is an indirect device: it moves the mouse, so it does not count.
        bool touch = false;
        for (int i = 0, n = SDL_GetNumTouchDevices(); i < n; ++i)
            if (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i)) == SDL_TOUCH_DEVICE_DIRECT)
                touch = true;
        Input::SetHasTouchScreen(touch);
    }
    // Controllers are optional: without the subsystem the keyboard and pointer still play.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        w.padSystem = true;
    else
        LogInfoF("no game controller support: ", SDL_GetError());
    // SDL reads these attributes when the window and context are created, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    int display = 0;  // the display the window opens on
    if (o.x >= 0 && o.y >= 0) {
        // Only where a display still is: a window remembered on a screen since unplugged would
        // open out of sight.
        for (int d = 0; d < SDL_GetNumVideoDisplays(); ++d) {
            SDL_Rect r;
            // At least 40 points right of and below the corner must lie on the display, so there
            // is something to grab. On a display spanning 0 to 1920, x = 1880 is accepted and 1881
            // is not.
            if (SDL_GetDisplayBounds(d, &r) == 0 && o.x >= r.x && o.y >= r.y &&
                o.x + 40 <= r.x + r.w && o.y + 40 <= r.y + r.h) {
                x = o.x;
                y = o.y;
                display = d;
            }
        }
        if (x == SDL_WINDOWPOS_CENTERED)
            LogInfoF("the window's place ", o.x, ",", o.y, " is on no display: it opens centred");
    }
    // Never larger than its display (a size remembered on a larger screen).
    int width = o.width, height = o.height;
    SDL_Rect usable;
    // The usable area leaves out taskbars and docks. If it cannot be read, the requested size and
    // place stand.
    if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        if (width > usable.w || height > usable.h)
            LogInfoF("the window's size ", width, " x ", height, " is larger than its display (",
                     usable.w, " x ", usable.h, "): it opens at the display's size");
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
        // Placed, it keeps inside the display too.
        if (x != SDL_WINDOWPOS_CENTERED) {
            // Moves the window left or up just as far as needed: on a usable area from 0 to 1920,
            // a window 540 wide asked for at 1800 opens at 1380. The width was limited first, so
            // this cannot push it past the left edge.
            x = std::min(x, usable.x + usable.w - width);
            y = std::min(y, usable.y + usable.h - height);
        }
    }
    w.win = SDL_CreateWindow(o.title.c_str(), x, y, width, height, flags);
    if (!w.win) {
        LogErrorF("the window cannot open: ", SDL_GetError());
        return 1;
    }
    // Opened fullscreen, the window's own place is the one asked for.
    g.windowedWidth = width;
    // Stored now because UpdateScreen records nothing while fullscreen; a window that opens
    // fullscreen would otherwise have no size to return to.
    g.windowedHeight = height;
    if (x != SDL_WINDOWPOS_CENTERED) {
        g.windowedX = x;
        g.windowedY = y;
        g.windowedKnown = true;
    }
    SetWindowIcon(w.win, o.iconResource);
    w.gl = SDL_GL_CreateContext(w.win);
    if (!w.gl) {
        LogErrorF("no OpenGL ES 3 context: ", SDL_GetError());
        return 1;
    }
    // Frames are paced by the target frame rate below; vsync may be refused (it is under Xvfb).
    SDL_GL_SetSwapInterval(0);
    // From here on App::SetFullscreen takes effect; until now it returned at once.
    g.window = w.win;
    // Must be set before the first UpdateScreen, which would otherwise rely on SDL's flag alone to
    // tell that the size is not a windowed one.
    g.fullscreen = o.fullscreen;

    // Declared after w, so it is destroyed first, while the GL context still exists.
    GlRenderer renderer;
    if (!renderer.Init()) {
        g.window = nullptr;
        return 1;
    }
    Renderer::SetCurrent(&renderer);
    w.UpdateScreen();
    if (o.audioDevice)
        Audio::Use(o.audioDevice());
    else
        Audio::Init(o.nullAudio ? AudioMode::Null : AudioMode::Auto);
    Input::EnsureHooked();
    if (o.onStart) o.onStart();

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    auto nextFrame = last;
    int exitCode = 0;
    bool first = true;
    while (!Done(o)) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) w.Handle(e);
        if (g.quit) break;
        auto now = Clock::now();
        // The first frame advances by 0, so no setup time leaks into the game's clock.
        double real = first ? 0.0 : std::chrono::duration<double>(now - last).count();
        first = false;
        last = now;
        Step(o, real);
        // Repeated after the step because game code may have switched fullscreen in it; the frame
        // is then drawn at the new size.
        w.UpdateScreen();
        renderer.Render(Screen::width(), Screen::height());
        ++g.frameIndex;
        // The pixels are read before the swap, since the back buffer's content is undefined
        // afterwards. A failed read or write still ends the loop, with exit code 1.
        if (ScreenshotDue(o)) {
            int pw = 0, ph = 0;
            std::vector<uint8_t> px;
            if (renderer.ReadPixels(pw, ph, px) && WritePng(o.screenshotPath, pw, ph, px)) {
                LogInfoF("screenshot saved: ", o.screenshotPath);
            } else {
                exitCode = 1;
            }
            SDL_GL_SwapWindow(w.win);
            break;
        }
        SDL_GL_SwapWindow(w.win);
        int fps = Time::targetFrameRate();
        // A rate of 0 or less means no pacing: with the swap interval at 0 the loop then runs as
        // fast as it can.
        if (fps > 0) {
            // The deadline advances by a fixed period instead of being counted from now, so
            // oversleeping does not add up. At 60 frames a second, being 30 ms late skips the
            // sleep and following frames make up the time; beyond 100 ms the deadline restarts at
            // the present.
            nextFrame += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / fps));
            auto after = Clock::now();
            if (nextFrame > after)
                std::this_thread::sleep_until(nextFrame);
            else if (after - nextFrame > std::chrono::milliseconds(100))
                nextFrame = after;  // far behind: do not race to catch up
        }
    }
    // Runs while the window still exists, as the position may have to be asked of SDL. The failed
    // setups above return without reaching it.
    if (o.onWindowClosing) {
        WindowPlace place;
        place.fullscreen = g.fullscreen;
        // The windowed place, also when it closes fullscreen: leaving fullscreen next time
        // brings the window back where it was.
        if (g.windowedKnown) {
            place.x = g.windowedX;
            place.y = g.windowedY;
        } else {
            SDL_GetWindowPosition(w.win, &place.x, &place.y);
        }
        place.width = g.windowedWidth > 0 ? g.windowedWidth : width;
        place.height = g.windowedHeight > 0 ? g.windowedHeight : height;
        o.onWindowClosing(place);
    }
    Renderer::SetCurrent(nullptr);
    g.window = nullptr;
    return exitCode;
}

}  // namespace

// Refuses to nest, since both loops share g. A second run after the first has ended is fine and
// starts again at frame 0.
int App::Run(const AppOptions& options) {
    if (g.running) {
        LogError("App::Run called while the loop is running");
        return 1;
    }
    FrameTimeSource keep = std::move(g.frameTime);  // may be set before the loop starts
    // Also drops an App::Quit made before the loop started, as far as g.quit goes.
    g = Loop{};
    g.frameTime = std::move(keep);
    g.running = true;
    g.headless = options.headless;
    int code = options.headless ? RunHeadless(options) : RunWindow(options);
    // Cleared before the world quits: a Vibrate call from a quit handler would otherwise walk a
    // map that no longer exists. The call is still counted.
    g.pads = nullptr;     // the window's controllers are closed with it
    World::Get().Quit();  // OnApplicationQuit reaches everything still alive
    g.running = false;
    return code;
}

// Sets both flags that Done looks at, so the world's own flag shows the request as well.
void App::Quit() {
    g.quit = true;
    World::Get().RequestQuit();
}

bool App::IsRunning() {
    return g.running;
}

// Also true when no loop is running, so code called outside Run is treated as having no window.
bool App::IsHeadless() {
    return !g.running || g.headless;
}

// Goes up after Render, so during a step it is the index of the current frame, from 0. It keeps
// its last value after the run until the next one begins.
int64_t App::FrameIndex() {
    return g.frameIndex;
}

// May be called before Run, which carries the source over; it also stays set after the run ends,
// until it is replaced or cleared.
void App::SetFrameTimeSource(FrameTimeSource source) {
    g.frameTime = std::move(source);
}

void App::SetFullscreen(bool on) {
    if (!g.window) return;
    // The window's own place, to go back to (the system may keep the fullscreen size, as it
    // does for a window opened fullscreen).
    const int w = g.windowedWidth, h = g.windowedHeight, x = g.windowedX, y = g.windowedY;
    const bool placed = g.windowedKnown;
    if (SDL_SetWindowFullscreen(g.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        LogErrorF("fullscreen switch failed: ", SDL_GetError());
        return;
    }
    // Updated only once SDL has accepted the switch, so a failed one leaves IsFullscreen telling
    // the truth.
    g.fullscreen = on;
    if (on) return;
    if (w > 0 && h > 0) SDL_SetWindowSize(g.window, w, h);
    if (placed)
        SDL_SetWindowPosition(g.window, x, y);
    else
        SDL_SetWindowPosition(g.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

bool App::IsFullscreen() {
    return g.fullscreen;
}

namespace {
// Guards the list, so paths may be pushed from another thread than the one that takes them.
std::mutex droppedMutex;
std::vector<std::string> dropped;
}  // namespace

std::vector<std::string> App::TakeDroppedFiles() {
    std::lock_guard<std::mutex> lock(droppedMutex);
    std::vector<std::string> out;
    // Swapping empties the shared list and takes its content in one step under the lock, so each
    // path is handed out once; with nothing dropped the result is empty.
    out.swap(dropped);
    return out;
}

void App::PushDroppedFile(std::string path) {
    std::lock_guard<std::mutex> lock(droppedMutex);
    dropped.push_back(std::move(path));
}

// The request is recorded before any controller is tried, so the count goes up even when none is
// connected or one refuses to rumble.
void App::Vibrate(int milliseconds) {
    if (milliseconds <= 0) return;
    ++vibrations.count;
    vibrations.lastMs = milliseconds;
    if (!g.pads) return;
    // Both motors run at full strength. A controller that cannot rumble is logged and the rest
    // still get their turn.
    for (auto& [id, pad] : *g.pads)
        if (SDL_GameControllerRumble(pad, 0xFFFF, 0xFFFF, Uint32(milliseconds)) != 0)
            LogInfoF("game controller ", id, " cannot rumble: ", SDL_GetError());
}

int App::VibrationCount() {
    return vibrations.count;
}

int App::LastVibrationMs() {
    return vibrations.lastMs;
}

void App::ClearVibrations() {
    vibrations = Vibrations{};
}

}  // namespace engine
