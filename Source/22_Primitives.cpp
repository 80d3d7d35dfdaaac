// Pixel access, drawing primitives and pixel-exact collision.
#include "Internal.h"

Kandorix_IPrimitives::Kandorix_IPrimitives() {
    collisionStep = new int(1);
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IPrimitives] Interfaz created.\n");
}

Kandorix_IPrimitives::~Kandorix_IPrimitives() {
    delete collisionStep;
    collisionStep = 0;
    ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IPrimitives] Interfaz deleted.\n");
}
