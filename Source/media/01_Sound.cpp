// Sound effects and music over SDL_mixer.
#include "core/Core.h"

Kandorix_ISoundFX::Kandorix_ISoundFX() {
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ISoundFX] Interfaz created.\n");
    bInit = 0;
}

Kandorix_ISoundFX::~Kandorix_ISoundFX() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ISoundFX] Interfaz deleted.\n"); }

void Kandorix_ISoundFX::NoInit() { bInit = 0; }
