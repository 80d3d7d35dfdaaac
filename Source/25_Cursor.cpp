// The software mouse cursor and the background protection every screen drawing uses.
#include "Internal.h"

Kandorix_ICursor::Kandorix_ICursor() : IInternal(0) { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ICursor] Interfaz created.\n"); }

Kandorix_ICursor::~Kandorix_ICursor() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [ICursor] Interfaz deleted.\n"); }

void Kandorix_ICursor::SaveCoordinates(int, int) {}
void Kandorix_ICursor::Update() {}
int Kandorix_ICursor::RestoreBG(SDL_Rect*) { return 0; }
void Kandorix_ICursor::CopyBG() {}
