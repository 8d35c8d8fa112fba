#include "engine/audio/audio_device.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "engine/audio/audio_source.h"
#include "engine/log.h"

namespace engine {

namespace {
std::unique_ptr<AudioDevice> g_device;
uint64_t g_generation = 1;
float g_listenerVolume = 1.0f;
// True when this machine has neither a sound card nor a sound server to talk to. Opening OpenAL
// there fails anyway, after ALSA and OpenAL have printed a dozen lines of errors on the
// terminal; the player is better served by the one line that the game runs silent. A driver
// list chosen in ALSOFT_DRIVERS (the null or wave output of tests) is always tried.
bool NoSoundOutputHere() {
    if (const char* drivers = std::getenv("ALSOFT_DRIVERS"); drivers && *drivers) return false;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return false;
    std::error_code ec;
    std::string runtime;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        runtime = xdg;
    else
        runtime = "/run/user/" + std::to_string(getuid());
    for (const char* socket : {"/pulse/native", "/pipewire-0"}) {
        if (std::filesystem::exists(runtime + socket, ec)) return false;
    }
    std::ifstream cards("/proc/asound/cards");
    if (!cards) return true;  // no ALSA at all
    std::stringstream text;
    text << cards.rdbuf();
    return text.str().find("no soundcards") != std::string::npos || text.str().empty();
}

}  // namespace

bool Audio::Init(AudioMode mode) {
    std::unique_ptr<AudioDevice> dev;
    AudioSource::ReleaseAllVoices();
    if (mode != AudioMode::Null) {
        g_device.reset();  // one OpenAL context at a time
        if (mode == AudioMode::OpenAL || !NoSoundOutputHere()) dev = MakeOpenAlDevice();
        if (!dev && mode == AudioMode::OpenAL) {
            ++g_generation;
            return false;
        }
        if (!dev) LogInfo("no sound device: the game runs silent");
    }
    if (!dev) dev = MakeNullDevice();
    g_device = std::move(dev);
    g_device->SetListenerGain(g_listenerVolume);
    ++g_generation;
    LogInfoF("audio device: ", g_device->name());
    return true;
}

void Audio::Use(std::unique_ptr<AudioDevice> device) {
    if (!device) device = MakeNullDevice();
    AudioSource::ReleaseAllVoices();
    g_device = std::move(device);
    g_device->SetListenerGain(g_listenerVolume);
    ++g_generation;
    LogInfoF("audio device: ", g_device->name());
}

void Audio::Shutdown() {
    AudioSource::ReleaseAllVoices();
    g_device.reset();
    ++g_generation;
}

AudioDevice& Audio::Device() {
    if (!g_device) {
        g_device = MakeNullDevice();
        g_device->SetListenerGain(g_listenerVolume);
    }
    return *g_device;
}

bool Audio::IsNull() {
    return !Device().RealTime();
}

uint64_t Audio::generation() {
    return g_generation;
}

float AudioListener::volume() {
    return g_listenerVolume;
}

void AudioListener::SetVolume(float v) {
    g_listenerVolume = std::clamp(v, 0.0f, 1.0f);
    Audio::Device().SetListenerGain(g_listenerVolume);
}

}  // namespace engine
