// DataNets on the wire: the header written and read field by field, the
// checksum, the sequence streams, the scrambling, bounded sends and reads over
// SDL_net sockets, and the client's incoming queue with ReceiveData and
// FreeData. A send scrambles into scratch space and never writes the caller's
// buffer; a read trusts no size before it has checked it against its limits.
#include "net/Net.h"

#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <new>

// ---------------------------------------------------------------------------
// Header, checksum, streams and scrambling
// ---------------------------------------------------------------------------
void PutDataNetHeader(unsigned char* p, const sDataNet& dn) {
    p[0] = dn.type;
    p[1] = dn.cmd;
    PutLE16(p + 2, dn.aux);
    PutLE32(p + 4, dn.size);
    PutLE32(p + 8, dn.checksum);
}

void GetDataNetHeader(const unsigned char* p, sDataNet* dn) {
    dn->type = p[0];
    dn->cmd = p[1];
    dn->aux = GetLE16(p + 2);
    dn->size = GetLE32(p + 4);
    dn->checksum = GetLE32(p + 8);
}

int IsLoginDataNet(const sDataNet& dn) {
    return dn.type == DN_SYSTEM && (dn.cmd == DN_LOGIN || dn.cmd == DN_LOGIN_ACCEPTED || dn.cmd == DN_LOGIN_DENIED);
}

Uint32 DataNetChecksum(const sDataNet& dn, const char* payload) {
    sDataNet blank = dn;
    blank.checksum = 0;
    unsigned char head[kNetHeaderSize];
    PutDataNetHeader(head, blank);
    Uint32 sum = Kandorix.CRC32((const char*)head, kNetHeaderSize);
    if (dn.size > 0 && payload) sum += Kandorix.CRC32(payload, (int)dn.size);
    return sum;
}

void cInternalNetwork::RandSeed(unsigned int seed, int& index, unsigned int* state) { MTSeed(state, index, seed); }

unsigned int cInternalNetwork::Rand(int& index, unsigned int* state) { return MTNext(state, index); }

void SealDataNet(sDataNet* dn, int* sendIndex, Uint32* sendState) {
    if (sendState && !IsLoginDataNet(*dn)) dn->aux = (Uint16)(MTNext(sendState, *sendIndex) & 0xFFFF);
    dn->checksum = DataNetChecksum(*dn, dn->data);
}

void ScrambleCopy(char* dst, const char* src, int len) {
    int words = len > 0 ? len / 4 : 0;
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    for (int i = 0; i < words; ++i) PutLE32(d + 4 * i, GetLE32(s + 4 * i) ^ kNetScrambleMask32);
    for (int i = words * 4; i < len; ++i) d[i] = (unsigned char)(s[i] ^ kNetScrambleMask8);
}

void cInternalNetwork::CryptXOR32(char* buf, int len) { ScrambleCopy(buf, buf, len); }

// ---------------------------------------------------------------------------
// Sockets: SDL_net's record begins { int ready; int channel; }. The layout is
// checked once against a connected socket's peer address; without that check
// links fall back to SDL_net's unbounded calls.
// ---------------------------------------------------------------------------
struct sNetSocketHead {
    int ready;
    int channel;
};

static std::atomic<int> g_layoutChecked(-1);  // -1 not yet, 0 unusable, 1 usable

static int RawChannel(TCPsocket s) { return ((const sNetSocketHead*)s)->channel; }

static int PeerMatches(int fd, const IPaddress& peer) {
    struct sockaddr_in sa;
    socklen_t len = sizeof(sa);
    int type = 0;
    socklen_t tlen = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &tlen) != 0 || type != SOCK_STREAM) return 0;
    if (getpeername(fd, (struct sockaddr*)&sa, &len) != 0 || sa.sin_family != AF_INET) return 0;
    return sa.sin_addr.s_addr == peer.host && sa.sin_port == peer.port;
}

int LinkFd(TCPsocket s) {
    if (!s || g_layoutChecked.load() != 1) return -1;
    return RawChannel(s);
}

static void SetTimeOut(int fd, int option, Uint32 ms) {
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv));
}

void SetLinkReadStall(TCPsocket s, Uint32 ms) {
    int fd = LinkFd(s);
    if (fd >= 0) SetTimeOut(fd, SO_RCVTIMEO, ms);
}

void ConfigureLink(TCPsocket s, const IPaddress& peer, Uint32 readStallMs) {
    if (!s) return;
    if (g_layoutChecked.load() == -1) {
        int usable = PeerMatches(RawChannel(s), peer);
        int expected = -1;
        if (g_layoutChecked.compare_exchange_strong(expected, usable) && !usable)
            ILogSystem.Msg(LOG_LEVEL_WARNING,
                           " \xB7 [INetwork] Warning: SDL_net's socket layout is unknown; reads and writes are not "
                           "bounded in time.\n");
    }
    int fd = LinkFd(s);
    if (fd < 0) return;
    // A read or a write that makes no progress for the stall time returns short.
    SetTimeOut(fd, SO_SNDTIMEO, kNetStallMs);
    SetTimeOut(fd, SO_RCVTIMEO, readStallMs);
}

void ShutLink(TCPsocket s) {
    int fd = LinkFd(s);
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// A socket read waits at most the link's read stall time (see ConfigureLink).
static int SocketRead(void* ctx, char* buf, int len) { return SDLNet_TCP_Recv((TCPsocket)ctx, buf, len); }

static int SocketWait(void*, Uint32) { return 1; }

// ---------------------------------------------------------------------------
// Gathering: a DataNet's bytes, taken as they arrive
// ---------------------------------------------------------------------------
void GatherClear(sDataNetGather* g) {
    delete[] g->dn.data;
    memset(g, 0, sizeof(*g));
}

int GatherFail(sDataNetGather* g, sDataNet* out, int error) {
    *out = g->dn;
    out->data = 0;
    GatherClear(g);
    return error;
}

int GatherCutError(const sDataNetGather& g) { return g.got == 0 ? 1 : g.got < (Uint32)kNetHeaderSize ? 4 : 3; }

int GatherStalled(const sDataNetGather& g, const sReadLimits& limits, Uint32 now) {
    return g.got > 0 && (Sint32)(now - g.uLast) >= (Sint32)limits.stallMs;
}

int GatherPastDeadline(const sDataNetGather& g, const sReadLimits& limits, Uint32 now) {
    Sint32 spent = (Sint32)(now - g.uFirst) - (Sint32)g.uExcused;
    return g.got > 0 && spent >= (Sint32)limits.deadlineMs;
}

int GatherOverdue(const sDataNetGather& g, const sReadLimits& limits, Uint32 now) {
    return GatherStalled(g, limits, now) || GatherPastDeadline(g, limits, now);
}

// A payload buffer with room for n bytes and a terminator, keeping the bytes so far.
static int GrowPayload(sDataNetGather* g, Uint32 n) {
    char* bigger = new (std::nothrow) char[n + 1];
    if (!bigger) return 0;
    Uint32 kept = g->got - kNetHeaderSize;
    if (kept) memcpy(bigger, g->dn.data, kept);
    delete[] g->dn.data;
    g->dn.data = bigger;
    g->room = n;
    return 1;
}

char* GatherRoom(sDataNetGather* g, Uint32* len) {
    if (g->got < (Uint32)kNetHeaderSize) {
        *len = kNetHeaderSize - g->got;
        return (char*)g->head + g->got;
    }
    Uint32 paid = g->got - kNetHeaderSize;
    if (paid == g->room) {
        Uint32 next = g->room > g->dn.size / 2 ? g->dn.size : g->room * 2;
        if (!GrowPayload(g, next)) {
            *len = 0;
            return 0;
        }
    }
    *len = g->room - paid;
    return g->dn.data + paid;
}

// The header is in: its fields, checked against the limits, and the first
// payload room. 0, or the receive error.
static int TakeHeader(sDataNetGather* g, const sReadLimits& limits) {
    unsigned char head[kNetHeaderSize];
    memcpy(head, g->head, sizeof(head));
    cInternalNetwork::CryptXOR32((char*)head, kNetHeaderSize);
    GetDataNetHeader(head, &g->dn);
    Uint32 cap = g->dn.type == DN_USER ? limits.maxUser : limits.maxSystem;
    if (g->dn.size > cap) return 2;  // refused before anything is allocated
    if (g->dn.size == 0) return 0;
    Uint32 first = g->dn.size < kNetFirstPayloadRoom ? g->dn.size : kNetFirstPayloadRoom;
    return GrowPayload(g, first) ? 0 : 2;
}

// The whole DataNet is in: unscrambled, its checksum and sequence value checked.
static int FinishDataNet(sDataNetGather* g, int* recvIndex, Uint32* recvState, sDataNet* out) {
    sDataNet& dn = g->dn;
    if (dn.size > 0) {
        dn.data[dn.size] = 0;
        cInternalNetwork::CryptXOR32(dn.data, (int)dn.size);
    }
    if (DataNetChecksum(dn, dn.data) != dn.checksum) return GatherFail(g, out, 5);
    if (recvState && !IsLoginDataNet(dn) && (Uint16)(MTNext(recvState, *recvIndex) & 0xFFFF) != dn.aux)
        return GatherFail(g, out, 6);
    *out = dn;
    memset(g, 0, sizeof(*g));  // the payload is the caller's now
    return 0;
}

int GatherCommit(sDataNetGather* g, Uint32 n, const sReadLimits& limits, int* recvIndex, Uint32* recvState,
                 sDataNet* out) {
    if (n == 0) return kNetGatherMore;
    Uint32 now = SDL_GetTicks();
    if (g->got == 0) g->uFirst = now;
    g->uLast = now;
    int inHeader = g->got < (Uint32)kNetHeaderSize;
    g->got += n;
    if (inHeader) {
        if (g->got < (Uint32)kNetHeaderSize) return kNetGatherMore;
        int error = TakeHeader(g, limits);
        if (error) return GatherFail(g, out, error);
    }
    if (g->got - kNetHeaderSize < g->dn.size) return kNetGatherMore;
    return FinishDataNet(g, recvIndex, recvState, out);
}

int GatherFeed(sDataNetGather* g, const char* p, Uint32 n, Uint32* used, const sReadLimits& limits, int* recvIndex,
               Uint32* recvState, sDataNet* out) {
    *used = 0;
    while (*used < n) {
        Uint32 len = 0;
        char* room = GatherRoom(g, &len);
        if (!room) return GatherFail(g, out, 2);
        if (len > n - *used) len = n - *used;
        memcpy(room, p + *used, len);
        *used += len;
        int result = GatherCommit(g, len, limits, recvIndex, recvState, out);
        if (result != kNetGatherMore) return result;
    }
    return kNetGatherMore;
}

char* GatherReadPlace(sDataNetGather* g, char* scratch, Uint32* ask) {
    *ask = kNetReadChunk;
    if (g->got < (Uint32)kNetHeaderSize) return scratch;
    Uint32 len = 0;
    char* room = GatherRoom(g, &len);
    if (!room) return 0;
    if (len < kNetReadChunk) return scratch;
    *ask = len;
    return room;
}

int GatherTakeRead(sDataNetGather* g, const char* scratch, const char* into, Uint32 n, Uint32* at,
                   const sReadLimits& limits, int* recvIndex, Uint32* recvState, sDataNet* out) {
    if (into != scratch) {
        *at = n;  // the bytes are in place already
        return GatherCommit(g, n, limits, recvIndex, recvState, out);
    }
    Uint32 used = 0;
    int result = GatherFeed(g, scratch + *at, n - *at, &used, limits, recvIndex, recvState, out);
    *at += used;
    return result;
}

// ---------------------------------------------------------------------------
// Reading one DataNet from a source that may block: each wait bounded by the
// stall time, all of them by the deadline counted from the first byte
// ---------------------------------------------------------------------------
int ReadDataNet(const sByteSource& src, sDataNet* dn, const sReadLimits& limits, int* recvIndex,
                Uint32* recvState) {
    memset(dn, 0, sizeof(*dn));
    sDataNetGather g;
    memset(&g, 0, sizeof(g));
    for (;;) {
        Uint32 len = 0;
        char* room = GatherRoom(&g, &len);
        if (!room) return GatherFail(&g, dn, 2);
        if (g.got > 0) {
            // TCP may cut a DataNet anywhere: the rest must follow within the limits.
            Uint32 spent = SDL_GetTicks() - g.uFirst;
            Uint32 wait = spent >= limits.deadlineMs ? 0 : limits.deadlineMs - spent;
            if (wait > limits.stallMs) wait = limits.stallMs;
            if (wait == 0 || !src.Wait(src.ctx, wait)) return GatherFail(&g, dn, GatherCutError(g));
        }
        if (len > 0x40000000u) len = 0x40000000u;
        int r = src.Read(src.ctx, room, (int)len);
        if (r <= 0) return GatherFail(&g, dn, GatherCutError(g));
        int result = GatherCommit(&g, (Uint32)r, limits, recvIndex, recvState, dn);
        if (result != kNetGatherMore) return result;
    }
}

int ReceiveFailed(const sDataNet& dn, int error) {
    return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [INetwork->ReceiveDataNet(%d,%d)] Error(%d): %s\n", dn.type, dn.cmd,
                     error, error <= 3 ? "network connection failed!" : "refused a hacking attack!");
}

void CountDataNet(sNetStats& st, const sDataNet& dn, int incoming) {
    int bytes = (int)(kNetHeaderSize + dn.size);
    if (incoming) {
        st.iInBytes += bytes;
        if (dn.type == DN_SYSTEM) ++st.iInSystem;
        if (dn.type == DN_USER) ++st.iInUser;
    } else {
        st.iOutBytes += bytes;
        if (dn.type == DN_SYSTEM) ++st.iOutSystem;
        if (dn.type == DN_USER) ++st.iOutUser;
    }
}

int cInternalNetwork::ReceiveDataNet_Unsafe(TCPsocket s, sDataNet* dn, int role) {
    if (!dn || !s || (role != 0 && role != 1)) return 0;
    sReadLimits limits = kNetLinkLimits;
    int* index = &iRecvIndex;
    Uint32* state = uRecvState;
    if (role == 1) {
        int slot = SearchClient(s);
        if (slot >= 0) {
            index = &pClients[slot].iRecvIndex;
            state = pClients[slot].uRecvState;
        } else {
            // Not logged in yet: no stream to compare, and only a login's worth of bytes.
            index = 0;
            state = 0;
            limits = kNetLoginLimits;
        }
    }
    sByteSource src = {SocketRead, SocketWait, s};
    int error = ReadDataNet(src, dn, limits, index, state);
    if (error) return ReceiveFailed(*dn, error);
    CountDataNet(Stats[role], *dn, 1);
    return dn->size > 0 ? (int)dn->size : kNetHeaderSize;
}

// The client link is read by one thread at a time; the server's links only by
// the server thread.
int cInternalNetwork::ReceiveDataNet(TCPsocket s, sDataNet* dn, int role) {
    if (role != 0) return ReceiveDataNet_Unsafe(s, dn, role);
    cLock lock(mtxRecv);
    return ReceiveDataNet_Unsafe(s, dn, role);
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------
enum { kNetSendChunk = 32 * 1024 };  // a multiple of 4: pieces scramble like the whole

static void SetErrorFromErrno(int err) {
    char text[128];
    const char* msg = strerror_r(err, text, sizeof(text));
    SDL_SetError("%s", err ? msg : "the connection is closed");
}

// Writes the header and the payload, scrambled, in pieces through scratch
// space; 0, or the send error (1 header, 2 payload). *cut: the DataNet went
// out in part only.
static int WriteDataNet(TCPsocket s, const sDataNet& dn, int* cut) {
    char scratch[kNetHeaderSize + kNetSendChunk];
    PutDataNetHeader((unsigned char*)scratch, dn);
    cInternalNetwork::CryptXOR32(scratch, kNetHeaderSize);
    Uint32 first = dn.size < (Uint32)kNetSendChunk ? dn.size : (Uint32)kNetSendChunk;
    ScrambleCopy(scratch + kNetHeaderSize, dn.data, (int)first);
    Uint32 start = SDL_GetTicks();
    errno = 0;
    int sent = SDLNet_TCP_Send(s, scratch, (int)(kNetHeaderSize + first));
    if (sent < (int)(kNetHeaderSize + first)) {
        SetErrorFromErrno(errno);
        *cut = sent > 0;
        return sent < kNetHeaderSize ? 1 : 2;
    }
    *cut = 1;  // from here on a failure leaves the DataNet cut
    for (Uint32 done = first; done < dn.size;) {
        if (SDL_GetTicks() - start >= kNetDeadlineMs) {
            SDL_SetError("the peer took more than %u ms to take one DataNet", (unsigned)kNetDeadlineMs);
            return 2;
        }
        Uint32 n = dn.size - done < (Uint32)kNetSendChunk ? dn.size - done : (Uint32)kNetSendChunk;
        ScrambleCopy(scratch, dn.data + done, (int)n);
        errno = 0;
        if (SDLNet_TCP_Send(s, scratch, (int)n) < (int)n) {
            SetErrorFromErrno(errno);
            return 2;
        }
        done += n;
    }
    *cut = 0;
    return 0;
}

int cInternalNetwork::SendDataNet_Unsafe(TCPsocket s, sDataNet* dn, int role, int* cut) {
    int cutHere = 0;
    if (!cut) cut = &cutHere;
    *cut = 0;
    if (!dn || !s || (role != 0 && role != 1)) return 0;
    if (dn->size > 0 && !dn->data)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [INetwork->SendDataNet(%d,%d)] Error: %u bytes without data.\n",
                         dn->type, dn->cmd, (unsigned)dn->size);
    int* index = &iSendIndex;
    Uint32* state = uSendState;
    if (IsLoginDataNet(*dn)) {
        index = 0;
        state = 0;
    } else if (role == 1) {
        int slot = SearchClient(s);
        if (slot < 0)
            return LogReturn(0, LOG_LEVEL_ERROR,
                             " \xB7 [INetwork->SendDataNet(%d,%d)] Error: the socket belongs to no client.\n",
                             dn->type, dn->cmd);
        index = &pClients[slot].iSendIndex;
        state = pClients[slot].uSendState;
    }
    SealDataNet(dn, index, state);
    int error = WriteDataNet(s, *dn, cut);
    if (error) {
        if (role == 1)
            return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [INetwork->SendDataNet(%d,%d)] Error(%d): %s (Sent by server).\n",
                             dn->type, dn->cmd, error, SDL_GetError());
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [INetwork->SendDataNet(%d,%d)] Error(%d): %s (Sent by '%s').\n",
                         dn->type, dn->cmd, error, SDL_GetError(), szUserName);
    }
    CountDataNet(Stats[role], *dn, 0);
    return dn->size > 0 ? (int)dn->size : kNetHeaderSize;
}

// Each link has its own lock: the client link's is mtxSend; the server's links
// are written by the server thread alone.
int cInternalNetwork::SendDataNet(TCPsocket s, sDataNet* dn, int role) {
    if (role != 0) return SendDataNet_Unsafe(s, dn, role);
    cLock lock(mtxSend);
    if (!s || s != sockClient) return 0;  // the client link was closed meanwhile
    return SendDataNet_Unsafe(s, dn, role);
}

int cInternalNetwork::SendOnClientLink(sDataNet* dn, int* closed) {
    cLock lock(mtxSend);
    if (closed) *closed = !sockClient;
    if (!sockClient) return 0;
    int cut = 0;
    int sent = SendDataNet_Unsafe(sockClient, dn, 0, &cut);
    // The server would read whatever followed a cut DataNet as the rest of
    // it: the link is shut, so later sends fail and the client thread ends.
    if (cut) ShutLink(sockClient);
    return sent;
}

void cInternalNetwork::DebugDN(sDataNet* dn) {
    if (!dn) return;
    // A login's aux carries password bits: never written.
    int aux = dn->type == DN_SYSTEM && dn->cmd == DN_LOGIN ? 0 : dn->aux;
    NetLog(LOG_LEVEL_ERROR, " %s Info: DataNet 0x%lx: - Type: %d - Cmd: %d - Aux: %d - Size: %d\n",
           bServer.load() ? "[SERVER]" : "[CLIENT]", PtrValue(dn), dn->type, dn->cmd, aux, (int)dn->size);
}

// ---------------------------------------------------------------------------
// The incoming queue (entries 0.. form an unbroken run; aux is the state:
// 0 free, 1 waiting, 2 handed out)
// ---------------------------------------------------------------------------
void cInternalNetwork::RemoveQueueEntry(int i) {
    int used = 0;
    while (used < kNetQueueSize && Queue[used].aux != 0) ++used;
    for (int k = i; k + 1 < used; ++k) Queue[k] = Queue[k + 1];
    if (used > 0) memset(&Queue[used - 1], 0, sizeof(Queue[0]));
}

int cInternalNetwork::ReceiveData(char** data, unsigned int* size) {
    char* outData = 0;
    unsigned int outSize = 0;
    int result = 0;
    int askForList = 0;
    if (Stats[0].iWaiting.load() <= 0) {
        // Nothing waits (the count rises only after an entry is stored): an
        // application that polls every frame takes no lock from the client thread.
        if (data) *data = 0;
        if (size) *size = 0;
        return iClientThreadState.load() == 1 ? 0 : DN_CLOSED;
    }
    {
        cLock lock(mtxQueue);
        int k = 0;
        while (k < kNetQueueSize && Queue[k].aux != 1) ++k;
        if (k == kNetQueueSize) {
            result = iClientThreadState.load() == 1 ? 0 : DN_CLOSED;
        } else {
            sDataNet& e = Queue[k];
            outData = e.data;
            outSize = e.size;
            --Stats[0].iWaiting;
            result = e.cmd;
            int system = e.type == DN_SYSTEM;
            if (system && (e.cmd == DN_PING || e.cmd == DN_CLOSE_SERVER || e.cmd == DN_CLIENTS_INFO)) {
                RemoveQueueEntry(k);  // queued without payload
            } else {
                e.aux = 2;
                askForList = system && (e.cmd == DN_CLIENT_JOINED || e.cmd == DN_QUIT_CLIENT);
            }
        }
    }
    if (data) *data = outData;
    if (size) *size = outSize;
    if (askForList) SendQuery(DN_CLIENTS_INFO);
    return result;
}

void cInternalNetwork::FreeData(char*& data) {
    if (!data) return;
    cLock lock(mtxQueue);
    for (int k = 0; k < kNetQueueSize; ++k) {
        if (Queue[k].aux == 2 && Queue[k].data == data) {
            delete[] Queue[k].data;
            data = 0;
            RemoveQueueEntry(k);
            return;
        }
    }
}

int Kandorix_INetwork::ReceiveData(char** data, unsigned int* size) { return IInternal->ReceiveData(data, size); }

void Kandorix_INetwork::FreeData(char*& data) { IInternal->FreeData(data); }
