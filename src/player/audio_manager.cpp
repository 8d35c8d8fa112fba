/*
 * Plays named sounds and the background music through audio sources added to its own game object.
 * A player is made the first time its name is played and kept in sounds_, or in bgm_ for the
 * music, so later calls reuse it. The turnSound and turnBGM switches are checked only when
 * something is to start; stopping, pausing and volume changes work regardless.
 */
#include "player/audio_manager.h"

#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "player/player_local_data.h"

namespace tavorix {

engine::AudioSource* AudioManager::MakePlayer(const std::string& name, float volume) {
    auto* player = gameObject()->AddComponent<engine::AudioSource>();
    player->playOnAwake = false;
    // A name is part of a resource path: one that could leave "Sounds/" gets a silent player,
    // so asking again does not retry (and log) every time.
    if (engine::IsSafeFileName(name, ".mp3")) {
        player->SetClip(engine::AudioClip::Load(kSoundFolder + name));
    } else {
        engine::LogErrorF("AudioManager: refused sound name \"", name, "\"");
    }
    player->SetVolume(volume);
    return player;
}

void AudioManager::PlaySound(const std::string& name, bool isRePlay, bool isLoop) {
    if (!turnSound) return;
    // The lookup inserts a null entry for a new name, and the reference lets the next line fill it
    // at once; SetSoundVolume() relies on no entry staying null.
    engine::AudioSource*& player = sounds_[name];
    if (!player) player = MakePlayer(name, PlayerLocalData::SoundsVolume());
    player->SetLoop(isLoop);
    // Without isRePlay a sound still playing is left to run on rather than started over.
    if (!player->isPlaying() || isRePlay) player->Play();
}

void AudioManager::StopSound(const std::string& name) {
    if (engine::AudioSource* player = SoundPlayer(name)) player->Stop();
}

void AudioManager::SetSoundVolume(float value) {
    for (auto& [name, player] : sounds_) player->SetVolume(value);
}

void AudioManager::SetBgmVolume(float value) {
    if (bgm_) bgm_->SetVolume(value);
}

void AudioManager::PlayBGM() {
    if (!turnBGM) return;
    if (!bgm_) bgm_ = MakePlayer(kBgmName, PlayerLocalData::BgmVolume());
    if (!bgm_->isPlaying()) {
        bgm_->SetLoop(true);
        bgm_->Play();
    }
}

void AudioManager::StopBGM() {
    if (bgm_) bgm_->Stop();
}

void AudioManager::PauseBGM() {
    if (bgm_) bgm_->Pause();
}

void AudioManager::PlayAudio(engine::AudioSource* player) {
    if (turnSound && player) player->Play();
}

engine::AudioSource* AudioManager::SoundPlayer(const std::string& name) const {
    // Uses find, as [] would leave a null entry for a name never played.
    auto it = sounds_.find(name);
    return it == sounds_.end() ? nullptr : it->second;
}

}  // namespace tavorix
