// Images: PNG and BMP files and IMG archive blocks.
#include "Internal.h"

Kandorix_IImage::Kandorix_IImage() : IInternal(0) { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IImage] Interfaz created.\n"); }

Kandorix_IImage::~Kandorix_IImage() { ILogSystem.Msg(LOG_LEVEL_INFO, " \xB7 [IImage] Interfaz deleted.\n"); }
