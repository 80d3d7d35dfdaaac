// Screen effects: surface transforms, filters, fades and per-frame effects.
#include "graphics/Graphics.h"

Kandorix_IScreenFX::Kandorix_IScreenFX() : IInternal(0) { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IScreenFX] Interfaz created.\n"); }

Kandorix_IScreenFX::~Kandorix_IScreenFX() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IScreenFX] Interfaz deleted.\n"); }
