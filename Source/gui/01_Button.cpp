// GUI buttons, sliders, progress bars, check buttons and input boxes.
#include "core/Core.h"

Kandorix_IButton::Kandorix_IButton() : IInternal(0) { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton] Interfaz created.\n"); }

Kandorix_IButton::~Kandorix_IButton() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IButton] Interfaz deleted.\n"); }

void Kandorix_IButton::Update() {}
