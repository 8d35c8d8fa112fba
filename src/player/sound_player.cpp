/*
 * Routes each effect to the installed player or, while none is set, to the audio manager; the
 * installed pointer is borrowed and not deleted here.
 */
#include "player/sound_player.h"

#include "player/audio_manager.h"

namespace tavorix {
namespace {
SoundPlayer* g_player = nullptr;
}

void SoundPlayer::Install(SoundPlayer* player) {
    g_player = player;
}

SoundPlayer* SoundPlayer::Installed() {
    return g_player;
}

void SoundPlayer::Play(const std::string& name) {
    if (g_player)
        g_player->PlaySound(name);
    else
        AudioManager::Instance()->PlaySound(name, true, false);
}

}  // namespace tavorix
