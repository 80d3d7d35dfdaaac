// The TCP client/server layer over SDL_net.
#include "Internal.h"

Kandorix_INetwork::Kandorix_INetwork() {}

Kandorix_INetwork::~Kandorix_INetwork() {}
