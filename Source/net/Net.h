// The network room's private header: the DataNet record and its wire form
// with the fixed masks and login seed, the limits that bound every read and
// send, the gathering of a link's bytes into DataNets, the server's client
// slots and pending connections, and the state object cInternalNetwork with
// its five locks. Nothing here is public.
#ifndef KANDORIX_NET_H
#define KANDORIX_NET_H

#include <SDL/SDL_net.h>
#include <SDL/SDL_thread.h>

#include <atomic>

#include "core/Core.h"

// ---------------------------------------------------------------------------
// Fixed values every server and client of the kit shares. They protect the
// wire against mistakes, not against an attacker.
// ---------------------------------------------------------------------------
static const Uint32 kNetScrambleMask32 = 0x7A3C5E91u;  // each whole 32-bit word
static const Uint8 kNetScrambleMask8 = 0xC6;           // each of the last 1-3 bytes
static const Uint16 kNetLoginSeed = 0x4D21;            // seed of every link's sequence streams

static const char* const kNetVersion = "v4.00";

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------
enum {
    kNetHeaderSize = 12,
    kNetMaxClients = 16,
    kNetQueueSize = 32,
    kNetMaxPending = 32,       // accepted connections that have not logged in yet ...
    kNetPendingShare = 8,      // ... of which one address may hold this many
    kNetFailureRecords = 16,   // addresses whose wrong passwords are remembered
    kNetClientInfoSize = 28,   // one client-list entry on the wire
    kNetNameSize = 16          // user names: at most 15 characters and a NUL
};

static const Uint32 kNetMaxUserPayload = 16u << 20;  // user data
static const Uint32 kNetMaxSystemPayload = 512;      // a full client list is 448 bytes
static const Uint32 kNetMaxLoginPayload = 64;        // the first DataNet of a connection

// A worker takes up to this many bytes of a link per read; a payload larger
// than the first room grows as its bytes arrive, so slow senders that
// announce large DataNets hold no more memory than they have sent.
static const Uint32 kNetReadChunk = 64 * 1024;
static const Uint32 kNetFirstPayloadRoom = 1u << 20;

// Every wait of a worker thread is bounded (values in ms).
static const Uint32 kNetPollMs = 250;           // one socket check of a worker's loop
static const Uint32 kNetStallMs = 1000;         // a read or write that makes no progress
static const Uint32 kNetDeadlineMs = 10000;     // one whole DataNet, read or written
static const Uint32 kNetLoginStallMs = 250;     // the same for a connection not logged in
static const Uint32 kNetLoginDeadlineMs = 500;
static const Uint32 kNetLoginSilenceMs = 3000;  // a connection that sends no login is closed
static const Uint32 kNetStopWaitMs = 550;       // Quit's wait for a worker (11 x 50 ms) ...
static const Uint32 kNetStopGraceMs = 30000;    // ... and the extra wait after its warning
static const Uint32 kNetRefusalReportMs = 1000;  // refused connections: one log line at most this often

// Wrong passwords from one address: the first kNetFreeFailures are answered at
// once; each further one within kNetFailureMemoryMs locks the address out for
// twice as long as the last (from kNetFirstLockMs up to kNetMaxLockMs), and a
// login from a locked address is refused without looking at its password.
static const int kNetFreeFailures = 3;
static const Uint32 kNetFailureMemoryMs = 60000;
static const Uint32 kNetFirstLockMs = 1000;
static const Uint32 kNetMaxLockMs = 30000;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------
struct sNetStats {
    std::atomic<int> iWaiting;        // DataNets in the queue (client record)
    std::atomic<int> iMaxPopulation;  // highest queue index ever filled
    std::atomic<int> iDropped;        // DataNets dropped on a full queue
    std::atomic<int> iInSystem;
    std::atomic<int> iInUser;
    std::atomic<int> iInBytes;
    std::atomic<int> iOutSystem;
    std::atomic<int> iOutUser;
    std::atomic<int> iOutBytes;
    void Clear();
};

// One DataNet: its header fields and its payload. The state object names it
// cInternalNetwork::sDataNet.
struct sDataNet {
    Uint8 type;
    Uint8 cmd;
    Uint16 aux;  // sequence value, a login command's own value, or a queue entry's state
    Uint32 size;
    Uint32 checksum;
    char* data;  // never sent
};

// Where the reader takes a DataNet's bytes from: a socket, or memory.
struct sByteSource {
    int (*Read)(void* ctx, char* buf, int len);  // bytes read, 0 at the end, -1 on failure
    int (*Wait)(void* ctx, Uint32 ms);           // 1 when Read will not block, 0 after ms
    void* ctx;
};

struct sReadLimits {
    Uint32 maxUser;     // largest payload of a user DataNet
    Uint32 maxSystem;   // largest payload of a System DataNet
    Uint32 stallMs;     // a DataNet begun fails when no byte of it came for this long ...
    Uint32 deadlineMs;  // ... or when it is not whole this long after its first byte
};

// A logged-in link, and a connection before its login.
static const sReadLimits kNetLinkLimits = {kNetMaxUserPayload, kNetMaxSystemPayload, kNetStallMs, kNetDeadlineMs};
static const sReadLimits kNetLoginLimits = {kNetMaxLoginPayload, kNetMaxLoginPayload, kNetLoginStallMs,
                                            kNetLoginDeadlineMs};

// One link's DataNet in the making: its bytes are taken as they arrive, so
// that a worker serving many links never waits for one of them. A plain
// record: a client slot that moves takes its gather along.
struct sDataNetGather {
    unsigned char head[kNetHeaderSize];  // the header as it came (scrambled)
    Uint32 got;                          // bytes of this DataNet so far, header first
    Uint32 room;                         // payload bytes that dn.data holds room for
    Uint32 uFirst;                       // tick of its first byte
    Uint32 uLast;                        // tick of its latest byte
    Uint32 uExcused;                     // the reader's own busy time since then (see GatherPastDeadline)
    sDataNet dn;                         // its header fields once they are in; data: the payload so far
};

struct sClientSlot {
    TCPsocket sock;
    char szName[kNetNameSize];  // empty = free slot
    Uint32 uIP;
    int iPing[10];
    int iPingIndex;
    Uint32 uPingSent;
    Uint8 bPinged;  // a ping went out: from then on an echo is a round trip
    Uint32 uSendState[624];
    Uint32 uRecvState[624];
    int iSendIndex;
    int iRecvIndex;
    Uint8 bDrop;  // a send to it failed: removed at the end of the pass, skipped until then
    sDataNetGather gather;  // the DataNet it is sending
};

struct sPendingLogin {
    TCPsocket sock;
    Uint32 uIP;
    Uint32 uAccepted;       // tick of the accept
    sDataNetGather gather;  // its login so far
};

struct sLoginFailures {
    Uint32 uIP;  // 0 = unused record
    int iCount;
    Uint32 uLast;
    Uint32 uLockMs;
    Uint32 uLockedUntil;
};

// ---------------------------------------------------------------------------
// The state object. Threads: the application's (every public operation), the
// server thread (the slots, the pending connections, setServer, the ping state
// and Stats[1] are its own once it runs) and the client thread (it receives on
// the client link and appends to the queue).
// ---------------------------------------------------------------------------
class cInternalNetwork {
public:
    typedef ::sDataNet sDataNet;

    // The client link's sequence streams (under mtxSend and mtxRecv) and the
    // DataNet the client thread is gathering from it (under mtxRecv).
    Uint32 uSendState[624];
    Uint32 uRecvState[624];
    int iSendIndex;
    int iRecvIndex;
    sDataNetGather ClientGather;
    std::atomic<CoreServerCallback> CoreServer_Callback;

    // The five locks; no code path holds two of them.
    cMutex mtxQueue;       // the queue entries
    cMutex mtxNetLib;      // SDL_net calls other than the socket check, sends and receives
    cMutex mtxSend;        // one whole send on the client link; closing that link
    cMutex mtxRecv;        // one whole receive on the client link
    cMutex mtxClientList;  // pClientsInfo

    sNetStats Stats[2];  // [0] the client role, [1] the server role
    Kandorix_ILogSystem* pLog;
    Uint8 bInit;
    std::atomic<Uint8> bServer;  // cleared: the server thread stops
    std::atomic<Uint8> bClient;  // cleared: the client thread stops
    std::atomic<Uint8> iClientThreadState;  // 0 not started, 1 running, 2 ended
    std::atomic<Uint8> iServerThreadState;
    signed char iLogMode;
    Uint32 uServerIP;
    Uint32 uRemoteIP;
    Uint16 uServerPort;
    Uint16 uRemotePort;
    Uint32 uPassword;
    SDL_Thread* pServerThread;
    SDL_Thread* pClientThread;
    std::atomic<Uint8> bServerGate;  // opened once pServerThread is stored
    std::atomic<Uint8> bClientGate;
    char szUserName[kNetNameSize];
    int iTimeOut;
    Uint8 iNumClients;
    TCPsocket sockServer;
    TCPsocket sockClient;  // written under mtxSend once the client thread exists
    SDLNet_SocketSet setServer;
    SDLNet_SocketSet setClient;
    sDataNet Queue[kNetQueueSize];
    sClientSlot* pClients;
    sClientInfo* pClientsInfo;
    sClientInfo* pClientsInfoCopy;
    Uint32 uLastPing;
    sPendingLogin Pending[kNetMaxPending];
    int iNumPending;
    sLoginFailures Failures[kNetFailureRecords];
    // Connections closed for want of a pending place since the last report:
    // refused at once, or waiting ones closed to make room (server thread).
    int iRefused;
    int iMadeRoom;
    Uint32 uRefusedIP;  // the address of the latest of them
    Uint32 uLastRefusalReport;

    cInternalNetwork();
    ~cInternalNetwork();

    // 01_Network.cpp: life cycle, getters, logs and SDL_net wrappers.
    int Init(char logMode);
    void Quit();
    int GetClientsInfo(sClientInfo** list);
    void Info();
    void NetLog(char level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void StopClient();  // Quit's stop of a worker: ask, wait in bounded steps, join
    void StopServer();
    int INet_ResolveHost(IPaddress* ip, const char* host, unsigned short port);
    int INet_ResolveIP(IPaddress* ip, char* name, size_t size);  // 1 with the name copied
    TCPsocket INet_TCPOpen(IPaddress* ip);
    TCPsocket INet_TCPConnect(IPaddress* ip);  // without the lock: a connect may take long
    void INet_TCPClose(TCPsocket s);
    TCPsocket INet_TCPAccept(TCPsocket s);
    IPaddress INet_TCPGetPeerAddress(TCPsocket s);  // host 0 when none
    SDLNet_SocketSet INet_AllocSocketSet(int n);
    void INet_FreeSocketSet(SDLNet_SocketSet set);
    int INet_TCPAddSocket(SDLNet_SocketSet set, TCPsocket s);
    int INet_TCPDelSocket(SDLNet_SocketSet set, TCPsocket s);
    int INet_SocketReady(TCPsocket s);
    int INet_CheckSockets(SDLNet_SocketSet set, int ms);

    // 02_DataNet.cpp: transport, sequence streams and the incoming queue.
    int SendDataNet(TCPsocket s, sDataNet* dn, int role);
    // *cut (when given): the DataNet went out in part only.
    int SendDataNet_Unsafe(TCPsocket s, sDataNet* dn, int role, int* cut = 0);
    int SendOnClientLink(sDataNet* dn, int* closed = 0);  // 0 once the link is closed (*closed = 1) or shut
    int ReceiveDataNet(TCPsocket s, sDataNet* dn, int role);
    int ReceiveDataNet_Unsafe(TCPsocket s, sDataNet* dn, int role);
    static void CryptXOR32(char* buf, int len);
    static void RandSeed(unsigned int seed, int& index, unsigned int* state);
    static unsigned int Rand(int& index, unsigned int* state);
    void DebugDN(sDataNet* dn);
    int ReceiveData(char** data, unsigned int* size);
    void FreeData(char*& data);
    void RemoveQueueEntry(int i);

    // 03_Server.cpp
    int CreateServer(unsigned short port, unsigned int password, unsigned char blocking);
    void SetCoreServerCallback(CoreServerCallback cb);
    static int RunServerT(void* arg);
    int AddClient(TCPsocket s, char* name, Uint32 size);
    void RemoveClient(int i, unsigned char kill);
    void PingClients();
    void KillServer();
    void DataDispatcher(sDataNet* dn, int skip, int only);
    void UpdateSocketSet();
    int SearchClient(TCPsocket s);
    int SearchClient(const char* name);
    int SendToSlot(int i, sDataNet* dn);
    void SweepDroppedClients();
    void AcceptConnection();
    int MakeRoomForPending(Uint32 ip);  // 1 when one more connection from ip may wait for its login
    void ClosePending(int p);
    void ReportRefusals(int force);
    void ServePendingLogins();
    void ServeLogin(int p, sDataNet* dn);
    // Reads once from client i (scratch: kNetReadChunk bytes) and handles the
    // DataNets that completes, each in turn in *dn (its payload released
    // after); these and HandleClientDataNet give 1 when client i was dropped.
    // flagErr and stop as the thread's loop keeps them.
    int ServeClient(int i, char* scratch, sDataNet* dn, Kandorix_ILogSystem& log, Uint8& flagErr, int& stop);
    int HandleClientDataNet(int i, sDataNet* dn, Kandorix_ILogSystem& log, Uint8& flagErr, int& stop);
    // Right after a socket check: a client whose DataNet is past its deadline,
    // or stalled with nothing waiting on its link, fails as a cut read would.
    void DropOverdueClients(Uint32 now);
    // The pass since the socket check that ended at `since` was the server's
    // own time: the deadlines of the DataNets under way leave it out.
    void ExcuseBusyTime(Uint32 since);
    int DropFailedClient(int i, int error, const sDataNet* dn);
    void SendClientsInfo(int i, Kandorix_ILogSystem& log);
    void RelayUserData(int i, sDataNet* dn, Kandorix_ILogSystem& log);
    int PasswordLocked(Uint32 ip);
    void NoteLoginResult(Uint32 ip, int wrongPassword);

    // 04_Client.cpp
    int ConnectTo(const char* host, unsigned short port, const char* name, unsigned int password);
    int SendData(const char* data, int size, char mode);
    int SendQuery(Uint8 cmd, int* closed = 0);  // the kit's own requests: quiet when there is no link
    int Query(Uint8 cmd, const char* op);       // the application's: a failure says why
    static int RunClientT(void* arg);
    void KillClient();
    // Reads once from the server and handles what that completes; 0, or the
    // thread's error code. Each DataNet goes through *dn; on an error *dn
    // holds the one that failed.
    int ServeServerLink(char* scratch, sDataNet* dn, Kandorix_ILogSystem& log, int& stop, int wait);
    int ServerLinkOverdue(sDataNet* dn);  // 33 when a DataNet begun on the link stalls
    int HandleServerDataNet(sDataNet* dn, Kandorix_ILogSystem& log, int& stop);  // 0, or the thread's error code
    void StoreClientsInfo(const char* data, Uint32 size);
    void AppendToQueue(sDataNet* dn, Kandorix_ILogSystem& log);

private:
    cInternalNetwork(const cInternalNetwork&);
    cInternalNetwork& operator=(const cInternalNetwork&);
};

// ---------------------------------------------------------------------------
// The wire form (02_DataNet.cpp). Offsets: 0 type, 1 cmd, 2 aux, 4 size,
// 8 checksum, little-endian; then the payload. Both are scrambled.
// ---------------------------------------------------------------------------
void PutDataNetHeader(unsigned char* p, const sDataNet& dn);
void GetDataNetHeader(const unsigned char* p, sDataNet* dn);
// The three login commands keep the aux their sender gave them.
int IsLoginDataNet(const sDataNet& dn);
// CRC-32 of the header (checksum field 0) plus CRC-32 of the payload.
Uint32 DataNetChecksum(const sDataNet& dn, const char* payload);
// Sets aux (from the send stream, unless a login command) and the checksum.
void SealDataNet(sDataNet* dn, int* sendIndex, Uint32* sendState);
// Copies len bytes scrambled; src and dst may be the same. Scrambling a whole
// payload in pieces gives the same bytes when every piece but the last is a
// multiple of 4 long.
void ScrambleCopy(char* dst, const char* src, int len);

// Reads one DataNet. The payload is a new buffer of size + 1 bytes with a 0
// after the data (names are always terminated); the caller frees it with
// delete[]. With a receive stream the sequence value is checked. The result is
// 0, or the receive error (1 closed, 2 oversize or no memory, 3 payload cut,
// 4 header cut, 5 checksum, 6 sequence); on an error dn->data is null.
int ReadDataNet(const sByteSource& src, sDataNet* dn, const sReadLimits& limits, int* recvIndex,
                Uint32* recvState);

// Gathering one link's DataNets from bytes as they come. GatherRoom gives the
// place for the next bytes of the DataNet in the making and how many fit
// there (never past its end; null when a larger payload buffer cannot be
// had); GatherCommit takes n bytes written there. GatherFeed copies from a
// buffer instead and tells how many bytes it used. Commit and Feed give
// kNetGatherMore while the DataNet is not whole, 0 with the DataNet in *out
// (as ReadDataNet hands it out), or a receive error of ReadDataNet with the
// header fields in *out and no payload; either way the gather starts afresh.
enum { kNetGatherMore = -1 };
char* GatherRoom(sDataNetGather* g, Uint32* len);
int GatherCommit(sDataNetGather* g, Uint32 n, const sReadLimits& limits, int* recvIndex, Uint32* recvState,
                 sDataNet* out);
int GatherFeed(sDataNetGather* g, const char* p, Uint32 n, Uint32* used, const sReadLimits& limits, int* recvIndex,
               Uint32* recvState, sDataNet* out);
// Where one read of a link goes: straight into the payload in the making
// when its rest fills a whole read, else into scratch (kNetReadChunk bytes);
// *ask is how many bytes to read there. Null when the payload cannot grow.
char* GatherReadPlace(sDataNetGather* g, char* scratch, Uint32* ask);
// The next DataNet out of the n bytes read at `into`, from *at on, which it
// moves on; results as GatherFeed.
int GatherTakeRead(sDataNetGather* g, const char* scratch, const char* into, Uint32 n, Uint32* at,
                   const sReadLimits& limits, int* recvIndex, Uint32* recvState, sDataNet* out);
void GatherClear(sDataNetGather* g);  // drops the DataNet in the making
// The error of a link that ends, or stalls, with this gather: 1 nothing
// begun, 4 in the header, 3 in the payload.
int GatherCutError(const sDataNetGather& g);
// 1 when a DataNet was begun and no byte of it was taken for its stall time.
// That says the peer stalled only when nothing waits unread on its link.
int GatherStalled(const sDataNetGather& g, const sReadLimits& limits, Uint32 now);
// 1 when a DataNet was begun and is not whole by its deadline. The time the
// reader spent elsewhere (uExcused) is its own delay and does not count.
int GatherPastDeadline(const sDataNetGather& g, const sReadLimits& limits, Uint32 now);
// Either of the two.
int GatherOverdue(const sDataNetGather& g, const sReadLimits& limits, Uint32 now);
// Ends a gather that failed: the header fields go to *out (no payload); the error.
int GatherFail(sDataNetGather* g, sDataNet* out, int error);

// The library's log line of a failed receive; 0.
int ReceiveFailed(const sDataNet& dn, int error);
// Counts one DataNet moved without error in a role's statistics.
void CountDataNet(sNetStats& st, const sDataNet& dn, int incoming);

// SDL_net's socket record starts with its ready flag and its descriptor; the
// descriptor of a connected socket is checked against the peer address.
int LinkFd(TCPsocket s);
// Bounds every read and write of a connected socket: a read that waits
// readStallMs, or a write that makes no progress for kNetStallMs, returns short.
void ConfigureLink(TCPsocket s, const IPaddress& peer, Uint32 readStallMs);
void SetLinkReadStall(TCPsocket s, Uint32 ms);
// Ends both directions of a connected socket (its descriptor stays open).
void ShutLink(TCPsocket s);

// A name from the wire for a log line: at most 15 bytes, cut at its
// terminator, every non-printable byte shown as '?'.
struct sLogName {
    char text[kNetNameSize + 4];
    sLogName(const char* p, size_t n);
};

// A worker waits here until its creator has stored the thread pointer.
static inline void WaitForGate(std::atomic<Uint8>& gate) {
    for (int i = 0; i < 5000 && !gate.load(); ++i) SDL_Delay(1);
}

static inline Uint32 HostOrderIP(const IPaddress& ip) { return SDLNet_Read32((void*)&ip.host); }

#define NET_IP_OCTETS(ip) (int)((ip) >> 24), (int)(((ip) >> 16) & 0xFF), (int)(((ip) >> 8) & 0xFF), (int)((ip)&0xFF)

#endif
