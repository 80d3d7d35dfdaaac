// The demo's scenes: each feature of the kit shows itself through one scene,
// which keeps its resources in the demo's archive and draws over the tiled
// background. demo.cpp runs every scene of its table in order.
#pragma once

#include <Kandorix.h>

struct DemoScene {
    const char* name;
    void (*Build)(int dpf);      // stores what the scene needs when the archive lacks it
    bool (*Load)(int dpf);       // loads it back (every run)
    void (*Step)(int frame);     // one logic frame
    void (*Draw)(int logicRan);  // inside the render callback
    void (*Free)();
};
