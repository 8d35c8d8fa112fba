#include "engine/audio/audio_device.h"

#include <algorithm>

#include "engine/audio/audio_source.h"
#include "engine/log.h"

namespace engine {

namespace {
std::unique_ptr<AudioDevice> g_device;
uint64_t g_generation = 1;
float g_listenerVolume = 1.0f;
}  // namespace

bool Audio::Init(AudioMode mode) {
    std::unique_ptr<AudioDevice> dev;
    AudioSource::ReleaseAllVoices();
    if (mode != AudioMode::Null) {
        g_device.reset();  // one OpenAL context at a time
        dev = MakeOpenAlDevice();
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
