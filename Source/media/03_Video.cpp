// Blocking MPEG playback to the screen.
#include "core/Core.h"

Kandorix_IVideo::Kandorix_IVideo() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo] Interfaz created.\n"); }

Kandorix_IVideo::~Kandorix_IVideo() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IVideo] Interfaz deleted.\n"); }
