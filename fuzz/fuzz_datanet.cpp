// libFuzzer target: arbitrary bytes as a DataNet stream. The first byte
// picks how the reader meets them: bit 0 a seeded receive stream (sequence
// values checked) or none (a connection that has not logged in), bits 1-3 the
// size of each read (1 to 8 bytes, or whatever is asked for), bit 4 the
// gathering of the worker threads (the bytes fed in pieces of that size, or
// all at once, several DataNets to a piece) instead of the reader. DataNets
// are taken until an error or the end; each one goes through what a receiver
// does with it: names shown in log lines, client lists stored.
#include <stdint.h>
#include <string.h>

#include "net/Net.h"

namespace {

struct Stream {
    const uint8_t* data;
    size_t size;
    size_t pos;
    int piece;  // 0 = as much as asked
};

int StreamRead(void* ctx, char* buf, int len) {
    Stream* s = (Stream*)ctx;
    size_t left = s->size - s->pos;
    size_t n = (size_t)len < left ? (size_t)len : left;
    if (s->piece > 0 && n > (size_t)s->piece) n = (size_t)s->piece;
    memcpy(buf, s->data + s->pos, n);
    s->pos += n;
    return (int)n;
}

int StreamWait(void*, Uint32) { return 1; }

cInternalNetwork* g_state = 0;

void Consume(sDataNet& dn) {
    sLogName shown(dn.data, dn.size);
    (void)shown;
    if (dn.type == DN_SYSTEM && dn.cmd == DN_CLIENTS_INFO) g_state->StoreClientsInfo(dn.data, dn.size);
    sClientInfo* list = 0;
    g_state->GetClientsInfo(&list);
    delete[] dn.data;
}

// The worker threads' way: pieces fed to one gather until an error.
void GatherAll(Stream& s, const sReadLimits& limits, int* index, Uint32* state) {
    sDataNetGather g;
    memset(&g, 0, sizeof(g));
    int taken = 0, failed = 0;
    while (s.pos < s.size && taken < 64 && !failed) {
        size_t n = s.size - s.pos;
        if (s.piece > 0 && n > (size_t)s.piece) n = (size_t)s.piece;
        Uint32 used = 0;
        for (Uint32 at = 0; at < n && taken < 64 && !failed; at += used) {
            sDataNet dn;
            int r = GatherFeed(&g, (const char*)s.data + s.pos + at, (Uint32)(n - at), &used, limits, index, state, &dn);
            if (r > 0) failed = 1;
            if (r != 0) continue;
            Consume(dn);
            ++taken;
        }
        s.pos += n;
    }
    GatherClear(&g);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_state = new cInternalNetwork;  // its client list and locks, without sockets
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    int options = data[0];
    Stream s = {data + 1, size - 1, 0, (options >> 1) & 7};
    sByteSource src = {StreamRead, StreamWait, &s};
    // Limits as the library's own, with a smaller user limit to keep runs short.
    sReadLimits limits = {1u << 20, kNetMaxSystemPayload, kNetStallMs, kNetDeadlineMs};
    static Uint32 state[624];
    int index = 0;
    cInternalNetwork::RandSeed(kNetLoginSeed, index, state);
    int seeded = options & 1;
    if (options & 16) {
        GatherAll(s, limits, seeded ? &index : 0, seeded ? state : 0);
        return 0;
    }
    for (int n = 0; n < 64; ++n) {
        sDataNet dn;
        if (ReadDataNet(src, &dn, limits, seeded ? &index : 0, seeded ? state : 0) != 0) break;
        Consume(dn);
    }
    return 0;
}
