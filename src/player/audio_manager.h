#pragma once
// The game's sound player: one music player for the menu music and one player per sound effect
// name, made the first time that name is played. Panels and the run both play through it.
// Clips come from the resources "Sounds/<name>"; volumes from the player record.
#include <map>
#include <string>

#include "events/managers.h"

namespace engine {
class AudioSource;
}

namespace tavorix {

class AudioManager : public SelfCreatingManager<AudioManager> {
public:
    static constexpr const char* kName = "AudioManager";
    static constexpr const char* kSoundFolder = "Sounds/";
    static constexpr const char* kBgmName = "mainBGM";

    bool turnSound = true;
    bool turnBGM = true;

    // Nothing while sound is off. Plays the name's player unless it is already playing; with
    // isRePlay it starts over even then.
    void PlaySound(const std::string& name, bool isRePlay = false, bool isLoop = false);
    void StopSound(const std::string& name);
    // Every effect player's volume, or the music player's.
    void SetSoundVolume(float value);
    void SetBgmVolume(float value);
    // Nothing while music is off; otherwise the menu music loops from where it was.
    void PlayBGM();
    void StopBGM();
    void PauseBGM();
    // Plays a player that lives elsewhere (a panel's own clip), if sound is on.
    void PlayAudio(engine::AudioSource* player);

    // The player made for a name, or null before the name was first played.
    engine::AudioSource* SoundPlayer(const std::string& name) const;
    engine::AudioSource* BgmPlayer() const { return bgm_; }
    size_t SoundPlayerCount() const { return sounds_.size(); }

private:
    engine::AudioSource* MakePlayer(const std::string& name, float volume);

    std::map<std::string, engine::AudioSource*> sounds_;
    engine::AudioSource* bgm_ = nullptr;
};

}  // namespace tavorix
