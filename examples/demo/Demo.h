// The demo's scenes: each feature of the kit shows itself through one scene,
// which keeps its resources in the demo's archive and draws over the tiled
// background. demo.cpp runs every scene of its table in order.
#pragma once

#include <Kandorix.h>
#include <string.h>

#include <string>

struct DemoScene {
    const char* name;
    void (*Build)(int dpf);      // stores what the scene needs when the archive lacks it
    bool (*Load)(int dpf);       // loads it back (every run)
    void (*Step)(int frame);     // one logic frame
    void (*Draw)(int logicRan);  // inside the render callback
    void (*Free)();
};

// Whether the archive holds a block of that type and name; asks without
// logging, unlike a load of a block that is not there.
inline bool HasBlock(int dpf, const char* type, const char* name) {
    DPF_BlockData query;
    memset(&query, 0, sizeof(query));
    strncpy(query.name, name, sizeof(query.name) - 1);
    strncpy(query.type, type, sizeof(query.type) - 1);
    return IStuffDPF->Search(dpf, &query) == 1;
}

// A file that comes with the demo, in the demo's own folder (demo.cpp).
std::string DemoAsset(const char* file);

// The network scene's second client, run as `demo --net-client <port>`.
int NetworkClientMain(unsigned short port);
