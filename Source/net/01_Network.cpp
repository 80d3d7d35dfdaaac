// The network interface and its state object: Init and Quit, the stop of the
// worker threads (asked by a flag, waited for in bounded steps, never
// cancelled), the getters, the client list copy, the statistics and the
// network log, and the SDL_net wrappers. The state object owns the client
// slots, both client lists, the network log and the five locks.
#include "net/Net.h"

#include <stdarg.h>

// The single state object behind every Kandorix_INetwork call; the constructor sets it and the
// destructor clears it, and only SetTimeOut checks it for null before use.
cInternalNetwork* IInternal = 0;

// Zeroes every counter of one side; Stats[0] holds the client's figures and Stats[1] the server's,
// as Info prints them.
void sNetStats::Clear() {
    iWaiting = 0;
    iMaxPopulation = 0;
    iDropped = 0;
    iInSystem = 0;
    iInUser = 0;
    iInBytes = 0;
    iOutSystem = 0;
    iOutUser = 0;
    iOutBytes = 0;
}

// Copies at most n bytes and at most kNetNameSize - 1, stopping at the first zero byte, and turns
// control bytes and 0x7F to 0x9F into '?'; for example "ab\ncd" with n = 5 becomes "ab?cd". A null
// p gives empty text.
sLogName::sLogName(const char* p, size_t n) {
    size_t len = 0;
    if (p)
        while (len < n && len < kNetNameSize - 1 && p[len]) ++len;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)p[i];
        text[i] = (c >= 0x20 && c < 0x7F) || c >= 0xA0 ? (char)c : '?';
    }
    text[len] = 0;
}

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------
cInternalNetwork::cInternalNetwork() {
    // Every counter, flag, socket and buffer starts at zero, so Quit and the destructor can tell
    // what was never opened.
    memset(uSendState, 0, sizeof(uSendState));
    memset(uRecvState, 0, sizeof(uRecvState));
    iSendIndex = iRecvIndex = 0;
    memset(&ClientGather, 0, sizeof(ClientGather));
    CoreServer_Callback = 0;
    Stats[0].Clear();
    Stats[1].Clear();
    pLog = 0;
    bInit = 0;
    bServer = 0;
    bClient = 0;
    iClientThreadState = 0;
    iServerThreadState = 0;
    iLogMode = 0;
    uServerIP = uRemoteIP = 0;
    uServerPort = uRemotePort = 0;
    uPassword = 0;
    pServerThread = pClientThread = 0;
    bServerGate = 0;
    bClientGate = 0;
    memset(szUserName, 0, sizeof(szUserName));
    // The default link timeout is set directly here; SetTimeOut, which raises any value below 500,
    // is not involved.
    iTimeOut = 2000;
    iNumClients = 0;
    sockServer = sockClient = 0;
    setServer = setClient = 0;
    memset(Queue, 0, sizeof(Queue));
    pClients = new sClientSlot[kNetMaxClients];
    memset(pClients, 0, sizeof(sClientSlot) * kNetMaxClients);
    // The memset above leaves every field zero, so each slot's iPingIndex is set to 1 afterwards.
    for (int i = 0; i < kNetMaxClients; ++i) pClients[i].iPingIndex = 1;
    pClientsInfo = new sClientInfo[kNetMaxClients];
    pClientsInfoCopy = new sClientInfo[kNetMaxClients];
    memset(pClientsInfo, 0, sizeof(sClientInfo) * kNetMaxClients);
    memset(pClientsInfoCopy, 0, sizeof(sClientInfo) * kNetMaxClients);
    uLastPing = 0;
    memset(Pending, 0, sizeof(Pending));
    iNumPending = 0;
    memset(Failures, 0, sizeof(Failures));
    iRefused = iMadeRoom = 0;
    uRefusedIP = 0;
    uLastRefusalReport = 0;
}

// Waits for a worker that was asked to stop: 1 when it ended within the usual
// 550 ms, 0 when it needed the extra grace (or is still running after it).
static int WaitForWorker(std::atomic<Uint8>& state) {
    // Polls every 50 ms until kNetStopWaitMs has passed or the worker reports state 2, which marks
    // its end; the result is read once more after the loop.
    for (Uint32 waited = 0; waited < kNetStopWaitMs && state.load() != 2; waited += 50) SDL_Delay(50);
    return state.load() == 2;
}

// The extra wait polls in 10 ms steps up to kNetStopGraceMs and returns nothing; the
// SDL_WaitThread that follows blocks until the thread ends either way.
static void WaitForWorkerGrace(std::atomic<Uint8>& state) {
    for (Uint32 waited = 0; waited < kNetStopGraceMs && state.load() != 2; waited += 10) SDL_Delay(10);
}

// Clearing bClient or bServer is the stop request the worker watches. Each thread is joined before
// the slot arrays, client lists and log are deleted, so no worker can touch freed memory.
cInternalNetwork::~cInternalNetwork() {
    if (bInit)
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [INetwork:~INetwork()] Warning: INetwork is still initialized, use "
                                          "Quit() method to do a safe exiting.\n");
    if (bClient) {
        bClient = 0;
        NetLog(LOG_LEVEL_WARNING, " [INetwork:~INetwork()] Warning: the client is still running, close it or use "
                                  "Quit() method to do a safe exiting.\n");
        if (!WaitForWorker(iClientThreadState)) WaitForWorkerGrace(iClientThreadState);
    }
    if (pClientThread) {
        SDL_WaitThread(pClientThread, 0);
        pClientThread = 0;
    }
    if (bServer) {
        bServer = 0;
        NetLog(LOG_LEVEL_WARNING, " [INetwork:~INetwork()] Warning: the server is still running, close it or use "
                                  "Quit() method to do a safe exiting.\n");
        if (!WaitForWorker(iServerThreadState)) WaitForWorkerGrace(iServerThreadState);
    }
    if (pServerThread) {
        SDL_WaitThread(pServerThread, 0);
        pServerThread = 0;
    }
    bInit = 0;
    iNumClients = 0;
    uPassword = 0;
    GatherClear(&ClientGather);
    delete[] pClients;
    delete[] pClientsInfo;
    delete[] pClientsInfoCopy;
    delete pLog;
    pLog = 0;
    iLogMode = 0;
    szUserName[0] = 0;
}

// Creates the state object that every wrapper method forwards to.
Kandorix_INetwork::Kandorix_INetwork() { IInternal = new cInternalNetwork; }

Kandorix_INetwork::~Kandorix_INetwork() {
    if (!IInternal) return;
    delete IInternal;
    IInternal = 0;
}

// ---------------------------------------------------------------------------
// Init and Quit
// ---------------------------------------------------------------------------
int cInternalNetwork::Init(char logMode) {
    // The library must be started and INetwork not yet open. A failed SDLNet_Init is logged, but
    // Init still sets the log mode, clears the queue and creates the log, and it returns 0.
    if (!LibraryStarted())
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [INetwork->Init()] Error: Kandorix was not initialized.\n");
    if (bInit)
        return LogReturn(0, LOG_LEVEL_WARNING, " \xB7 [INetwork->Init()] Warning: INetwork is already initialized.\n");
    if (SDLNet_Init() == -1)
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [INetwork->Init()] Error: %s\n", SDL_GetError());
    else
        bInit = 1;
    // logMode is kept as a signed value.
    iLogMode = (signed char)logMode;
    // The five locks live as long as the state object, so no thread can meet a
    // destroyed one.
    {
        // The queue is cleared under mtxQueue, the lock ReceiveData and FreeData take.
        cLock lock(mtxQueue);
        memset(Queue, 0, sizeof(Queue));
    }
    Stats[0].Clear();
    Stats[1].Clear();
    delete pLog;  // a failed Init before this one left its log
    pLog = new Kandorix_ILogSystem;
    // Network.log is written from the warning level up, with a time on each line.
    pLog->Init("Network.log", logMode, LOG_LEVEL_WARNING, "INetwork Debug Information", 0, 0, 0);
    pLog->ShowTime(1);
    return bInit;
}

// Clearing bClient asks the client thread to stop; the log records whether it ended within the
// normal wait ("smooth") or needed the grace period ("brute").
void cInternalNetwork::StopClient() {
    if (bClient) {
        NetLog(LOG_LEVEL_WARNING, " [CLIENT] Warning: Quit() is going to close the client!.\n");
        bClient = 0;
        int smooth = WaitForWorker(iClientThreadState);
        NetLog(LOG_LEVEL_WARNING, " [CLIENT] Warning: Quit() has just closed the client using the %s way.\n",
               smooth ? "smooth" : "brute");
        if (!smooth) WaitForWorkerGrace(iClientThreadState);
    }
    if (pClientThread) {
        SDL_WaitThread(pClientThread, 0);
        pClientThread = 0;
    }
    // The user name is cleared even when no client was running.
    szUserName[0] = 0;
}

void cInternalNetwork::StopServer() {
    if (bServer) {
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: Quit() is going to close the server!\n");
        bServer = 0;
        int smooth = WaitForWorker(iServerThreadState);
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: Quit() has just closed the server using the %s way.\n",
               smooth ? "smooth" : "brute");
        if (!smooth) WaitForWorkerGrace(iServerThreadState);
    }
    if (pServerThread) {
        SDL_WaitThread(pServerThread, 0);
        pServerThread = 0;
    }
}

// Quit does nothing unless Init succeeded. When it does run, it stops the client first, then the
// server, then frees the waiting queue entries, then calls SDLNet_Quit, so no worker uses SDL_net
// after it shuts down.
void cInternalNetwork::Quit() {
    if (!bInit) {
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [INetwork->Quit()] Warning: INetwork is not initialized.\n");
        return;
    }
    // tOnServerThread is set on the thread that runs the server and its CoreServer callback.
    if (tOnServerThread) {
        // From the CoreServer callback: the thread cannot wait for itself, so
        // the server is only asked to stop; it ends when the callback returns.
        ILogSystem.Msg(LOG_LEVEL_WARNING, " \xB7 [INetwork->Quit()] Warning: called on the server's thread (from the "
                                          "CoreServer callback): the server stops when the callback returns; call "
                                          "Quit() from the application's thread to close INetwork.\n");
        bServer = 0;
        return;
    }
    StopClient();
    StopServer();
    int released = 0;
    {
        cLock lock(mtxQueue);
        // k moves on only past entries that are not waiting. Removing an entry shifts the later
        // ones down, so the same k is checked again.
        for (int k = 0; k < kNetQueueSize;) {
            if (Queue[k].aux != 1) {
                ++k;
                continue;
            }
            // Only waiting entries that carry a payload are counted as released.
            if (Queue[k].data) ++released;
            delete[] Queue[k].data;
            RemoveQueueEntry(k);  // handed-out entries stay with the application
        }
    }
    if (released)
        NetLog(LOG_LEVEL_WARNING,
               " [CLIENT] Info: %d DataNets were deleted before quit due to they were not handled.\n", released);
    SDLNet_Quit();
    bInit = 0;
    delete pLog;
    pLog = 0;
}

// ---------------------------------------------------------------------------
// Getters, client list and statistics
// ---------------------------------------------------------------------------
void cInternalNetwork::NetLog(char level, const char* format, ...) {
    // Does nothing before Init or after Quit, when there is no log. Text is cut at 1023 characters
    // and passed through "%s", so a '%' in it is not read as a format.
    if (!pLog) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    pLog->Msg(level, "%s", text);
}

// Counts the slots with a nonzero uIP and copies that many entries from the front of the list, so
// occupied entries must form a run from index 0. For example, three clients means entries 0 to 2
// are copied and 3 is returned. The copy is cleared before the lock is taken; *list is set only
// when n > 0 and points to the internal copy, which the next call overwrites.
int cInternalNetwork::GetClientsInfo(sClientInfo** list) {
    memset(pClientsInfoCopy, 0, sizeof(sClientInfo) * kNetMaxClients);
    cLock lock(mtxClientList);
    int n = 0;
    for (int i = 0; i < kNetMaxClients; ++i)
        if (pClientsInfo[i].uIP != 0) ++n;
    if (n > 0) {
        memcpy(pClientsInfoCopy, pClientsInfo, sizeof(sClientInfo) * n);
        if (list) *list = pClientsInfoCopy;
    }
    return n;
}

// Each side is printed only if it has received at least one system DataNet; the maximum population
// is shown as one more than the stored value.
void cInternalNetwork::Info() {
    if (!bInit) return;
    sNetStats& c = Stats[0];
    if (c.iInSystem.load() != 0) {
        NetLog(LOG_LEVEL_ERROR, "\n \xB7 INetwork Client Statistics:\n");
        NetLog(LOG_LEVEL_ERROR, "   -> Incoming queue: DN waiting %d - Maximum population %d/%d - DN dropped %d\n",
               c.iWaiting.load(), c.iMaxPopulation.load() + 1, kNetQueueSize, c.iDropped.load());
        NetLog(LOG_LEVEL_ERROR, "   -> Incoming:  System DataNet  %d - User DataNet %d - Total data size %d bytes\n",
               c.iInSystem.load(), c.iInUser.load(), c.iInBytes.load());
        NetLog(LOG_LEVEL_ERROR, "   -> Outcoming: System DataNet  %d - User DataNet %d - Total data size %d bytes\n",
               c.iOutSystem.load(), c.iOutUser.load(), c.iOutBytes.load());
    }
    sNetStats& s = Stats[1];
    if (s.iInSystem.load() != 0) {
        NetLog(LOG_LEVEL_ERROR, "\n \xB7 INetwork Server Statistics:\n");
        NetLog(LOG_LEVEL_ERROR, "   -> Incoming:  System DataNet  %d - User DataNet %d - Total data size %d bytes\n",
               s.iInSystem.load(), s.iInUser.load(), s.iInBytes.load());
        NetLog(LOG_LEVEL_ERROR, "   -> Outcoming: System DataNet  %d - User DataNet %d - Total data size %d bytes\n",
               s.iOutSystem.load(), s.iOutUser.load(), s.iOutBytes.load());
    }
}

int Kandorix_INetwork::Init(char logMode) { return IInternal->Init(logMode); }

void Kandorix_INetwork::Quit() { IInternal->Quit(); }

// True only after a successful Init and while the server flag is set; IsClient works the same way
// for the client.
int Kandorix_INetwork::IsServer() { return IInternal->bInit && IInternal->bServer.load(); }

int Kandorix_INetwork::IsClient() { return IInternal->bInit && IInternal->bClient.load(); }

// When both roles are active, the server's address wins; with neither role active, the result is
// 0.
unsigned int Kandorix_INetwork::GetMyIP() {
    cInternalNetwork* in = IInternal;
    if (!in->bInit) return 0;
    if (in->bServer.load()) return in->uServerIP;
    if (in->bClient.load()) return in->uRemoteIP;
    return 0;
}

char* Kandorix_INetwork::GetMyUserName() {
    return IInternal->bInit && IInternal->bClient.load() ? IInternal->szUserName : 0;
}

int Kandorix_INetwork::GetClientsInfo(sClientInfo** list) { return IInternal->GetClientsInfo(list); }

void Kandorix_INetwork::Info() { IInternal->Info(); }

// Values below 500 ms become 500: for example, 100 gives 500 and 3000 stays 3000. Without a state
// object, the call does nothing.
void Kandorix_INetwork::SetTimeOut(int ms) {
    if (IInternal) IInternal->iTimeOut = ms < 500 ? 500 : ms;
}

// ---------------------------------------------------------------------------
// SDL_net wrappers: one call each under mtxNetLib (name lookups use static
// buffers of the C library), except the socket check.
// ---------------------------------------------------------------------------
int cInternalNetwork::INet_ResolveHost(IPaddress* ip, const char* host, unsigned short port) {
    cLock lock(mtxNetLib);
    return SDLNet_ResolveHost(ip, host, port);
}

// Returns 0 when SDL_net finds no name; otherwise it copies the name into the caller's buffer
// while the lock is still held.
int cInternalNetwork::INet_ResolveIP(IPaddress* ip, char* name, size_t size) {
    cLock lock(mtxNetLib);
    const char* found = SDLNet_ResolveIP(ip);
    if (!found) return 0;
    CopyBounded(name, found, size);  // the text lives in a buffer the next lookup reuses
    return 1;
}

TCPsocket cInternalNetwork::INet_TCPOpen(IPaddress* ip) {
    cLock lock(mtxNetLib);
    return SDLNet_TCP_Open(ip);
}

// Unlike INet_TCPOpen, this takes no mtxNetLib, so other wrappers are not held back while a
// connect blocks.
TCPsocket cInternalNetwork::INet_TCPConnect(IPaddress* ip) { return SDLNet_TCP_Open(ip); }

void cInternalNetwork::INet_TCPClose(TCPsocket s) {
    // A null socket returns before the lock is taken.
    if (!s) return;
    cLock lock(mtxNetLib);
    SDLNet_TCP_Close(s);
}

TCPsocket cInternalNetwork::INet_TCPAccept(TCPsocket s) {
    cLock lock(mtxNetLib);
    return SDLNet_TCP_Accept(s);
}

IPaddress cInternalNetwork::INet_TCPGetPeerAddress(TCPsocket s) {
    // A null socket, or one with no peer address, gives host 0 and port 0; otherwise the address
    // is returned by value, read under the lock.
    IPaddress none = {0, 0};
    cLock lock(mtxNetLib);
    IPaddress* peer = s ? SDLNet_TCP_GetPeerAddress(s) : 0;
    return peer ? *peer : none;
}

SDLNet_SocketSet cInternalNetwork::INet_AllocSocketSet(int n) {
    cLock lock(mtxNetLib);
    return SDLNet_AllocSocketSet(n);
}

void cInternalNetwork::INet_FreeSocketSet(SDLNet_SocketSet set) {
    if (!set) return;
    cLock lock(mtxNetLib);
    SDLNet_FreeSocketSet(set);
}

int cInternalNetwork::INet_TCPAddSocket(SDLNet_SocketSet set, TCPsocket s) {
    cLock lock(mtxNetLib);
    return SDLNet_TCP_AddSocket(set, s);
}

int cInternalNetwork::INet_TCPDelSocket(SDLNet_SocketSet set, TCPsocket s) {
    cLock lock(mtxNetLib);
    return SDLNet_TCP_DelSocket(set, s);
}

// Reads readiness without the lock and reduces any nonzero result to 1.
int cInternalNetwork::INet_SocketReady(TCPsocket s) { return SDLNet_SocketReady(s) ? 1 : 0; }

int cInternalNetwork::INet_CheckSockets(SDLNet_SocketSet set, int ms) {
    // A null set returns -1 without calling SDL_net, the same value SDLNet_CheckSockets returns on
    // error.
    if (!set) return -1;
    return SDLNet_CheckSockets(set, (Uint32)ms);
}
