// The TCP client/server layer over SDL_net.
#include "core/Core.h"

Kandorix_INetwork::Kandorix_INetwork() {}

Kandorix_INetwork::~Kandorix_INetwork() {}
