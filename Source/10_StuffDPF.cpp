// The resource archive: a table of at most two open archives of named, typed blocks.
#include "Internal.h"

Kandorix_IStuffDPF::Kandorix_IStuffDPF() : IInternal(0) { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IStuffDPF] Interfaz created.\n"); }

Kandorix_IStuffDPF::~Kandorix_IStuffDPF() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IStuffDPF] Interfaz deleted.\n"); }
