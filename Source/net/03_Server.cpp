// The server: CreateServer opens the port and starts the server thread, which
// accepts connections, keeps them pending until their login is whole (each
// address with a share of the places; the silent and the slow are closed),
// logs clients into 16 slots, pings them, answers list requests and relays
// user data, optionally through the application's callback. The thread never
// waits for one peer's bytes: each pass takes what every ready link has sent
// and handles the DataNets that completes. A client whose send fails is
// dropped at the end of the pass, so one client that stops reading holds up
// the others for one bounded send.
#include "net/Net.h"

#include <vector>

// ---------------------------------------------------------------------------
// Start
// ---------------------------------------------------------------------------
int cInternalNetwork::CreateServer(unsigned short port, unsigned int password, unsigned char blocking) {
    if (pServerThread) return 0;
    int error = 0;
    const char* text = "";
    IPaddress ip = {0, 0};
    if (!bInit) {
        error = 1;
        text = "you must init network interface.";
    } else {
        uServerPort = port;
        if (INet_ResolveHost(&ip, 0, port) == -1) error = 3;
    }
    // The name lookups come before the port opens: one may wait seconds for a
    // resolver, and a client that connected meanwhile would be accepted by the
    // system but left without a login answer; this way its connect retries.
    IPaddress self = ip;
    char selfName[256] = "";
    int selfNamed = 0;
    if (!error) {
        char host[256] = "";
        if (INet_ResolveIP(&ip, host, sizeof(host))) {
            INet_ResolveHost(&self, host, port);
            selfNamed = INet_ResolveIP(&self, selfName, sizeof(selfName));
        }
        sockServer = INet_TCPOpen(&ip);
        if (!sockServer) error = 4;
    }
    if (!error) {
        uServerIP = HostOrderIP(self);
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: INetwork Server %s\n", kNetVersion);
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: IP %d.%d.%d.%d\n", NET_IP_OCTETS(uServerIP));
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: host name   : %s\n", selfNamed ? selfName : "N/A");
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: port        : %d\n\n", port);
        setServer = INet_AllocSocketSet(1);
        if (!setServer)
            error = 5;
        else if (INet_TCPAddSocket(setServer, sockServer) == -1)
            error = 6;
    }
    if (!error) {
        iNumClients = 0;
        iNumPending = 0;
        memset(Failures, 0, sizeof(Failures));
        iRefused = iMadeRoom = 0;
        uRefusedIP = 0;
        uLastRefusalReport = SDL_GetTicks() - kNetRefusalReportMs;
        uLastPing = SDL_GetTicks() - 1000;
        bServer = 1;
        uPassword = password;
        iServerThreadState = 0;  // a thread of an earlier server left 2 here
        bServerGate = 0;
        pServerThread = SDL_CreateThread(RunServerT, this);
        if (!pServerThread) {
            bServer = 0;
            error = 7;
        }
    }
    if (error) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [INetwork->CreateServer(%d,%d,%d)] Error(%d): %s\n", port, 0, blocking,
                       error, error >= 3 ? SDL_GetError() : text);
        INet_FreeSocketSet(setServer);
        setServer = 0;
        INet_TCPClose(sockServer);
        sockServer = 0;
        return 0;
    }
    bServerGate = 1;  // the thread may run on: pServerThread is stored
    while (iServerThreadState.load() == 0) SDL_Delay(5);
    if (blocking) {
        SDL_WaitThread(pServerThread, 0);
        pServerThread = 0;
    }
    return 1;
}

void cInternalNetwork::SetCoreServerCallback(CoreServerCallback cb) {
    if (!bInit) {
        ILogSystem.Msg(LOG_LEVEL_ERROR,
                       " \xB7 [INetwork->SetCoreServerCallback()] Error: you must init network interface; the callback "
                       "was not set.\n");
        return;
    }
    if (!bServer.load()) NetLog(LOG_LEVEL_WARNING, " [SERVER] Entering in %sauthoritative mode\n", cb ? "" : "non-");
    CoreServer_Callback = cb;
}

int Kandorix_INetwork::CreateServer(unsigned short port, unsigned int password, unsigned char blocking) {
    return IInternal->CreateServer(port, password, blocking);
}

void Kandorix_INetwork::SetCoreServerCallback(CoreServerCallback cb) { IInternal->SetCoreServerCallback(cb); }

// ---------------------------------------------------------------------------
// The thread
// ---------------------------------------------------------------------------
int cInternalNetwork::RunServerT(void* arg) {
    cInternalNetwork* net = (cInternalNetwork*)arg;
    tOnServerThread = true;
    WaitForGate(net->bServerGate);
    {
        Kandorix_ILogSystem log;
        log.Init("NetworkServerT.log", net->iLogMode, LOG_LEVEL_WARNING, "INetwork Server Dedicated Thread", 0, 0, 0);
        log.ShowTime(1);
        std::vector<char> scratch(kNetReadChunk);
        sDataNet dn;  // the latest DataNet received, for the closing diagnostic
        memset(&dn, 0, sizeof(dn));
        int stop = 0;
        Uint8 flagErr = 0;
        net->iServerThreadState = 1;
        while (!stop && net->bServer.load()) {
            if (net->INet_CheckSockets(net->setServer, (int)kNetPollMs) == -1) {
                flagErr = 10;
                break;
            }
            Uint32 polled = SDL_GetTicks();
            net->DropOverdueClients(polled);
            net->PingClients();
            net->SweepDroppedClients();
            // Logins already under way first: a burst of new connections cannot push them out.
            net->ServePendingLogins();
            if (net->INet_SocketReady(net->sockServer)) net->AcceptConnection();
            for (int i = 0; i < net->iNumClients; ++i) {
                sClientSlot& c = net->pClients[i];
                if (!c.sock || c.bDrop || !net->INet_SocketReady(c.sock)) continue;
                if (net->ServeClient(i, &scratch[0], &dn, log, flagErr, stop)) --i;  // the next client moved into slot i
            }
            net->SweepDroppedClients();
            net->ReportRefusals(0);
            net->ExcuseBusyTime(polled);
        }
        if (flagErr) {
            log.Msg(LOG_LEVEL_WARNING, " [SERVER] Error: internal failure! (bFlagErr:%d).\n", flagErr);
            net->DebugDN(&dn);
        }
        net->KillServer();
        log.Msg(LOG_LEVEL_WARNING, " [SERVER] Info: server closed.\n");
    }
    net->iServerThreadState = 2;
    return 1;
}

// A client whose receive failed is dropped without the kill signal; 1.
int cInternalNetwork::DropFailedClient(int i, int error, const sDataNet* dn) {
    ReceiveFailed(*dn, error);
    RemoveClient(i, 0);
    return 1;
}

int cInternalNetwork::ServeClient(int i, char* scratch, sDataNet* dn, Kandorix_ILogSystem& log, Uint8& flagErr,
                                  int& stop) {
    sClientSlot& c = pClients[i];
    sDataNetGather& g = c.gather;
    Uint32 ask = 0;
    char* into = GatherReadPlace(&g, scratch, &ask);
    if (!into) return DropFailedClient(i, GatherFail(&g, dn, 2), dn);
    int n = SDLNet_TCP_Recv(c.sock, into, (int)ask);  // ready: it does not wait
    if (n <= 0) return DropFailedClient(i, GatherFail(&g, dn, GatherCutError(g)), dn);
    for (Uint32 at = 0; at < (Uint32)n;) {
        int result = GatherTakeRead(&g, scratch, into, (Uint32)n, &at, kNetLinkLimits, &c.iRecvIndex, c.uRecvState, dn);
        if (result == kNetGatherMore) break;
        if (result != 0) return DropFailedClient(i, result, dn);
        CountDataNet(Stats[1], *dn, 1);
        int dropped = HandleClientDataNet(i, dn, log, flagErr, stop);
        delete[] dn->data;
        dn->data = 0;
        if (dropped) return 1;
        // A server about to stop, or a client about to be dropped, takes nothing more.
        if (stop || pClients[i].bDrop) break;
    }
    return 0;
}

// A client is judged by what it sent, never by the server's own delay. The
// socket check has just looked at every link: one that shows ready holds
// bytes that came while the thread was busy (relaying to a slow reader, in
// the application's callback), so its sender has not stalled; and the time
// the thread spent in its passes is left out of every deadline.
void cInternalNetwork::DropOverdueClients(Uint32 now) {
    for (int i = 0; i < iNumClients; ++i) {
        sClientSlot& c = pClients[i];
        int stalled = GatherStalled(c.gather, kNetLinkLimits, now) && !INet_SocketReady(c.sock);
        if (!stalled && !GatherPastDeadline(c.gather, kNetLinkLimits, now)) continue;
        sDataNet dn;
        DropFailedClient(i, GatherFail(&c.gather, &dn, GatherCutError(c.gather)), &dn);
        --i;  // the next client moved into slot i
    }
}

void cInternalNetwork::ExcuseBusyTime(Uint32 since) {
    Uint32 now = SDL_GetTicks();
    Uint32 busy = now - since;
    for (int i = 0; i < iNumClients && busy > 0; ++i) {
        sDataNetGather& g = pClients[i].gather;
        if (!g.got) continue;
        Uint32 begun = now - g.uFirst;  // a DataNet begun in this pass: only the time after its first byte
        g.uExcused += busy < begun ? busy : begun;
    }
}

int cInternalNetwork::HandleClientDataNet(int i, sDataNet* dn, Kandorix_ILogSystem& log, Uint8& flagErr,
                                          int& stop) {
    sClientSlot& c = pClients[i];
    if (dn->type == DN_USER) {
        RelayUserData(i, dn, log);
        return 0;
    }
    if (dn->type != DN_SYSTEM) {
        RemoveClient(i, 1);
        return 1;
    }
    switch (dn->cmd) {
    case DN_CLIENTS_INFO:
        SendClientsInfo(i, log);
        return 0;
    case DN_QUIT_CLIENT:
        log.Msg(LOG_LEVEL_WARNING, " [SERVER] Client '%s' has requested a QUIT CLIENT signal.\n",
                sLogName(c.szName, kNetNameSize).text);
        RemoveClient(i, 1);
        return 1;
    case DN_CLOSE_SERVER:
        log.Msg(LOG_LEVEL_WARNING, " [SERVER] Client '%s' has requested a CLOSE SERVER signal.\n",
                sLogName(c.szName, kNetNameSize).text);
        stop = 1;  // the rest of this pass is still served
        return 0;
    case DN_PING:
        if (!c.bPinged) return 0;  // an echo of no ping measures nothing
        if (c.iPingIndex >= 10) c.iPingIndex = 0;
        c.iPing[c.iPingIndex++] = (int)(SDL_GetTicks() - c.uPingSent);
        return 0;
    default:
        flagErr = (Uint8)(100 + dn->cmd);
        stop = 1;
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Connections and logins
// ---------------------------------------------------------------------------
void cInternalNetwork::AcceptConnection() {
    for (int n = 0; n < kNetMaxPending; ++n) {
        TCPsocket s = INet_TCPAccept(sockServer);
        if (!s) break;
        IPaddress peer = INet_TCPGetPeerAddress(s);
        Uint32 ip = HostOrderIP(peer);
        if (!MakeRoomForPending(ip)) {
            ++iRefused;
            uRefusedIP = ip;
            INet_TCPClose(s);
            continue;
        }
        ConfigureLink(s, peer, kNetLoginStallMs);
        sPendingLogin& p = Pending[iNumPending++];
        memset(&p, 0, sizeof(p));
        p.sock = s;
        p.uIP = ip;
        p.uAccepted = SDL_GetTicks();
    }
    UpdateSocketSet();
}

static int PendingFrom(const sPendingLogin* list, int count, Uint32 ip) {
    int n = 0;
    for (int p = 0; p < count; ++p) n += list[p].uIP == ip;
    return n;
}

static int OldestPendingFrom(const sPendingLogin* list, int count, Uint32 ip) {
    for (int p = 0; p < count; ++p)
        if (list[p].uIP == ip) return p;
    return -1;
}

// Every address has a share of the places: one that holds its share gives up
// its own oldest waiting connection for the new one, and when all places are
// taken the address that holds the most gives up its oldest, as long as it
// keeps more than the newcomer's address then has. So no address can shut
// out another, and a newcomer from a busy address still gets a turn.
int cInternalNetwork::MakeRoomForPending(Uint32 ip) {
    int mine = PendingFrom(Pending, iNumPending, ip);
    Uint32 victim = ip;
    if (mine < kNetPendingShare) {
        if (iNumPending < kNetMaxPending) return 1;
        int most = 0;
        for (int p = 0; p < iNumPending; ++p) {
            int held = PendingFrom(Pending, iNumPending, Pending[p].uIP);
            if (held > most) {
                most = held;
                victim = Pending[p].uIP;
            }
        }
        if (most <= mine + 1) return 0;
    }
    ClosePending(OldestPendingFrom(Pending, iNumPending, victim));
    ++iMadeRoom;
    uRefusedIP = ip;
    return 1;
}

void cInternalNetwork::ClosePending(int p) {
    if (p < 0 || p >= iNumPending) return;
    GatherClear(&Pending[p].gather);
    INet_TCPClose(Pending[p].sock);
    for (int k = p; k + 1 < iNumPending; ++k) Pending[k] = Pending[k + 1];
    --iNumPending;
    memset(&Pending[iNumPending], 0, sizeof(Pending[0]));
}

// One line for every connection closed for want of a place since the last
// report, at most once a second: a crowd that reconnects at once cannot fill
// the log.
void cInternalNetwork::ReportRefusals(int force) {
    if (!iRefused && !iMadeRoom) return;
    Uint32 now = SDL_GetTicks();
    if (!force && now - uLastRefusalReport < kNetRefusalReportMs) return;
    NetLog(LOG_LEVEL_WARNING,
           " [SERVER] Warning: %d connections refused and %d waiting ones closed to make room, the latest from "
           "%d.%d.%d.%d (%d logins may wait at once, %d from one address).\n",
           iRefused, iMadeRoom, NET_IP_OCTETS(uRefusedIP), (int)kNetMaxPending, (int)kNetPendingShare);
    iRefused = iMadeRoom = 0;
    uLastRefusalReport = now;
}

void cInternalNetwork::ServePendingLogins() {
    int changed = 0;
    Uint32 now = SDL_GetTicks();
    for (int p = 0; p < iNumPending;) {
        sPendingLogin& c = Pending[p];
        sDataNet dn;
        memset(&dn, 0, sizeof(dn));
        int result = kNetGatherMore;
        if (INet_SocketReady(c.sock)) {
            // Only the bytes of the login: what follows it waits in the socket for the client's slot.
            Uint32 len = 0;
            char* room = GatherRoom(&c.gather, &len);
            int n = room ? SDLNet_TCP_Recv(c.sock, room, (int)len) : 0;
            if (n <= 0)
                result = GatherFail(&c.gather, &dn, room ? GatherCutError(c.gather) : 2);
            else
                result = GatherCommit(&c.gather, (Uint32)n, kNetLoginLimits, 0, 0, &dn);
        } else if (GatherOverdue(c.gather, kNetLoginLimits, now)) {
            result = GatherFail(&c.gather, &dn, GatherCutError(c.gather));
        } else if (c.gather.got == 0 && now - c.uAccepted >= kNetLoginSilenceMs) {
            NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: connection from %d.%d.%d.%d sent no login within %u ms; "
                                      "closed.\n",
                   NET_IP_OCTETS(c.uIP), (unsigned)kNetLoginSilenceMs);
            ClosePending(p);
            changed = 1;
            continue;
        }
        if (result == 0) {
            ServeLogin(p, &dn);  // takes entry p off the list
            continue;
        }
        if (result != kNetGatherMore) {
            ReceiveFailed(dn, result);  // nothing is sent
            ClosePending(p);
            changed = 1;
            continue;
        }
        ++p;
    }
    if (changed) UpdateSocketSet();
}

void cInternalNetwork::ServeLogin(int p, sDataNet* login) {
    sPendingLogin c = Pending[p];  // its gather is empty again: the login is whole
    for (int k = p; k + 1 < iNumPending; ++k) Pending[k] = Pending[k + 1];
    --iNumPending;
    memset(&Pending[iNumPending], 0, sizeof(Pending[0]));
    sDataNet& dn = *login;
    CountDataNet(Stats[1], dn, 1);
    int accepted = 0, reason = 0, wrongPassword = 0;
    if (dn.type == DN_SYSTEM && dn.cmd == DN_LOGIN) {
        if (PasswordLocked(c.uIP)) {
            NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: access denied to '%s': too many wrong passwords from "
                                      "%d.%d.%d.%d, try later.\n",
                   sLogName(dn.data, dn.size).text, NET_IP_OCTETS(c.uIP));
        } else if (dn.aux == (uPassword & 0xFFFF)) {
            reason = AddClient(c.sock, dn.data, dn.size);
            accepted = reason == 0;
        } else {
            wrongPassword = 1;
            NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: access denied to '%s': wrong password.\n",
                   sLogName(dn.data, dn.size).text);
        }
    }
    if (accepted) {
        NoteLoginResult(c.uIP, 0);
        Kandorix.RandSeed(SDL_GetTicks());
        int slot = iNumClients - 1;
        sClientSlot& s = pClients[slot];
        sDataNet answer = dn;  // the name goes back as it came
        answer.cmd = DN_LOGIN_ACCEPTED;
        answer.aux = kNetLoginSeed;
        SendToSlot(slot, &answer);
        RandSeed(kNetLoginSeed, s.iSendIndex, s.uSendState);
        RandSeed(kNetLoginSeed, s.iRecvIndex, s.uRecvState);
        sDataNet joined = {DN_SYSTEM, DN_CLIENT_JOINED, 0, (Uint32)strlen(s.szName) + 1, 0, s.szName};
        DataDispatcher(&joined, slot, -1);
    } else {
        if (wrongPassword) NoteLoginResult(c.uIP, 1);
        sDataNet denied = {DN_SYSTEM, DN_LOGIN_DENIED, (Uint16)reason, 0, 0, 0};
        SendDataNet(c.sock, &denied, 1);
        INet_TCPClose(c.sock);
        UpdateSocketSet();
    }
    delete[] dn.data;
    dn.data = 0;
}

// Wrong passwords are counted per address; see the limits in Net.h.
static sLoginFailures* FindFailures(sLoginFailures* list, Uint32 ip, int create) {
    sLoginFailures* oldest = &list[0];
    for (int i = 0; i < kNetFailureRecords; ++i) {
        if (list[i].uIP == ip && ip != 0) return &list[i];
        if (list[i].uIP == 0 || (oldest->uIP != 0 && (Sint32)(list[i].uLast - oldest->uLast) < 0)) oldest = &list[i];
    }
    if (!create) return 0;
    memset(oldest, 0, sizeof(*oldest));
    oldest->uIP = ip;
    return oldest;
}

int cInternalNetwork::PasswordLocked(Uint32 ip) {
    sLoginFailures* f = FindFailures(Failures, ip, 0);
    return f && f->uLockMs && (Sint32)(SDL_GetTicks() - f->uLockedUntil) < 0;
}

void cInternalNetwork::NoteLoginResult(Uint32 ip, int wrongPassword) {
    sLoginFailures* f = FindFailures(Failures, ip, wrongPassword);
    if (!f) return;
    if (!wrongPassword) {
        memset(f, 0, sizeof(*f));
        return;
    }
    Uint32 now = SDL_GetTicks();
    if (f->iCount && now - f->uLast >= kNetFailureMemoryMs) {
        f->iCount = 0;
        f->uLockMs = 0;
    }
    ++f->iCount;
    f->uLast = now;
    if (f->iCount > kNetFreeFailures) {
        f->uLockMs = f->uLockMs ? f->uLockMs * 2 : kNetFirstLockMs;
        if (f->uLockMs > kNetMaxLockMs) f->uLockMs = kNetMaxLockMs;
        f->uLockedUntil = now + f->uLockMs;
    }
}

int cInternalNetwork::AddClient(TCPsocket s, char* name, Uint32 size) {
    sLogName shown(name, size);
    int whole = name && size > 0 && memchr(name, 0, size) != 0;
    if (!whole || !name[0] || strlen(name) > kNetNameSize - 1) {
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: access denied to '%s': invalid client name.\n", shown.text);
        return 1;
    }
    if (SearchClient(name) >= 0) {
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: access denied to '%s': duplicated client name.\n", shown.text);
        return 2;
    }
    if (iNumClients >= kNetMaxClients) {
        NetLog(LOG_LEVEL_WARNING,
               " [SERVER] Warning: access denied to '%s': server can not add more client (limit:%d).\n", shown.text,
               kNetMaxClients);
        return 3;
    }
    sClientSlot& c = pClients[iNumClients];
    memset(&c, 0, sizeof(c));  // a new client starts with an empty ping ring
    c.iPingIndex = 1;
    CopyBounded(c.szName, name, sizeof(c.szName));
    c.sock = s;
    c.uIP = HostOrderIP(INet_TCPGetPeerAddress(s));
    SetLinkReadStall(s, kNetStallMs);
    ++iNumClients;
    UpdateSocketSet();
    NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: client '%s' logged in, it's using socket 0x%lx.\n", shown.text,
           PtrValue(s));
    return 0;
}

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------
int cInternalNetwork::SendToSlot(int i, sDataNet* dn) {
    if (i < 0 || i >= iNumClients || !pClients[i].sock || pClients[i].bDrop) return 0;
    if (SendDataNet(pClients[i].sock, dn, 1)) return 1;
    pClients[i].bDrop = 1;  // removed at the end of the pass
    return 0;
}

void cInternalNetwork::RemoveClient(int i, unsigned char kill) {
    if (i < 0 || i >= iNumClients || !pClients[i].szName[0]) return;
    char name[kNetNameSize];
    CopyBounded(name, pClients[i].szName, sizeof(name));
    if (kill) {
        sDataNet signal = {DN_SYSTEM, DN_CLOSE_SERVER, 0, 0, 0, 0};
        SendToSlot(i, &signal);
    }
    TCPsocket s = pClients[i].sock;
    GatherClear(&pClients[i].gather);
    INet_TCPClose(s);
    NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: client '%s' logged out,it was using socket 0x%lx.\n",
           sLogName(name, sizeof(name)).text, PtrValue(s));
    for (int k = i; k + 1 < iNumClients; ++k) pClients[k] = pClients[k + 1];
    --iNumClients;
    memset(&pClients[iNumClients], 0, sizeof(sClientSlot));
    pClients[iNumClients].iPingIndex = 1;
    UpdateSocketSet();
    sDataNet left = {DN_SYSTEM, DN_QUIT_CLIENT, 0, (Uint32)strlen(name) + 1, 0, name};
    DataDispatcher(&left, -1, -1);
}

void cInternalNetwork::SweepDroppedClients() {
    for (int round = 0; round <= kNetMaxClients; ++round) {
        int i = 0;
        while (i < iNumClients && !pClients[i].bDrop) ++i;
        if (i == iNumClients) return;
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Warning: client '%s' does not take its data. Removing client.\n",
               sLogName(pClients[i].szName, kNetNameSize).text);
        RemoveClient(i, 0);
    }
}

void cInternalNetwork::PingClients() {
    Uint32 now = SDL_GetTicks();
    if (now - uLastPing < 1000) return;
    uLastPing = now;
    sDataNet ping = {DN_SYSTEM, DN_PING, 0, 0, 0, 0};
    for (int i = 0; i < iNumClients;) {
        sClientSlot& c = pClients[i];
        if (c.bDrop) {
            ++i;
            continue;
        }
        c.uPingSent = now;
        c.bPinged = 1;
        if (!SendDataNet(c.sock, &ping, 1)) {
            NetLog(LOG_LEVEL_WARNING, " [SERVER] Error: client '%s' doesn't respond to Ping signal. Removing client.\n",
                   sLogName(c.szName, kNetNameSize).text);
            RemoveClient(i, 0);  // the next client moved into slot i
            continue;
        }
        ++i;
    }
}

void cInternalNetwork::KillServer() {
    if (pServerThread) {
        for (int round = 0; round < kNetMaxClients && iNumClients > 0; ++round) RemoveClient(0, 1);
        while (iNumPending > 0) ClosePending(iNumPending - 1);
        ReportRefusals(1);
        INet_FreeSocketSet(setServer);
        setServer = 0;
        INet_TCPClose(sockServer);
        sockServer = 0;
        NetLog(LOG_LEVEL_WARNING, " [SERVER] Info: Server closed.\n");
    }
    bServer = 0;
}

void cInternalNetwork::DataDispatcher(sDataNet* dn, int skip, int only) {
    if (!dn || iNumClients == 0) return;
    int from = only == -1 ? 0 : only;
    int to = only == -1 ? iNumClients : only + 1;
    for (int j = from; j < to && j < iNumClients; ++j) {
        if (j == skip || !pClients[j].sock || pClients[j].bDrop) continue;
        if (!SendToSlot(j, dn)) {
            NetLog(LOG_LEVEL_ERROR, " [SERVER] Error: DataNet could not be sent to '%s'.\n",
                   sLogName(pClients[j].szName, kNetNameSize).text);
            DebugDN(dn);
        }
    }
}

void cInternalNetwork::UpdateSocketSet() {
    INet_FreeSocketSet(setServer);
    setServer = INet_AllocSocketSet(iNumClients + iNumPending + 1);
    if (!setServer) {
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [Network->UpdateSocketSet()] Error: %s\n", SDL_GetError());
        return;  // the next socket check fails and ends the server
    }
    INet_TCPAddSocket(setServer, sockServer);
    for (int i = 0; i < iNumClients; ++i)
        if (pClients[i].sock) INet_TCPAddSocket(setServer, pClients[i].sock);
    for (int p = 0; p < iNumPending; ++p) INet_TCPAddSocket(setServer, Pending[p].sock);
}

int cInternalNetwork::SearchClient(TCPsocket s) {
    for (int i = 0; i < iNumClients; ++i)
        if (pClients[i].szName[0] && pClients[i].sock == s) return i;
    return -1;
}

int cInternalNetwork::SearchClient(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < iNumClients; ++i)
        if (pClients[i].szName[0] && strcasecmp(pClients[i].szName, name) == 0) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Lists and relay
// ---------------------------------------------------------------------------
void cInternalNetwork::SendClientsInfo(int i, Kandorix_ILogSystem& log) {
    log.Msg(LOG_LEVEL_WARNING, " [SERVER] Client '%s' has requested a CLIENTS INFO signal.\n",
            sLogName(pClients[i].szName, kNetNameSize).text);
    unsigned char wire[kNetMaxClients * kNetClientInfoSize];
    sClientInfo entries[kNetMaxClients];
    int n = 0;
    {
        cLock lock(mtxClientList);
        for (int j = 0; j < iNumClients; ++j) {
            sClientSlot& c = pClients[j];
            if (!c.szName[0]) continue;
            sClientInfo& e = pClientsInfo[n];
            memset(&e, 0, sizeof(e));
            CopyBounded(e.szName, c.szName, sizeof(e.szName));
            e.uIP = c.uIP;
            e.iPing = c.iPingIndex > 0 ? c.iPing[c.iPingIndex - 1] : 0;
            int sum = 0;
            for (int k = 0; k < 10; ++k) sum += c.iPing[k];
            e.iPingAverage = sum / 10;
            unsigned char* w = wire + n * kNetClientInfoSize;
            memcpy(w, e.szName, sizeof(e.szName));
            PutLE32(w + 16, e.uIP);
            PutLE32(w + 20, (Uint32)e.iPing);
            PutLE32(w + 24, (Uint32)e.iPingAverage);
            entries[n++] = e;
        }
        // Entries past the count would otherwise show clients that have left.
        for (int j = n; j < kNetMaxClients; ++j) memset(&pClientsInfo[j], 0, sizeof(sClientInfo));
    }
    for (int j = 0; j < n; ++j)
        log.Msg(LOG_LEVEL_WARNING, " [SERVER] '%s' - IP '%d.%d.%d.%d' - Current %dms - Average %dms.\n",
                sLogName(entries[j].szName, kNetNameSize).text, NET_IP_OCTETS(entries[j].uIP), entries[j].iPing,
                entries[j].iPingAverage);
    if (n == 0) return;
    sDataNet reply = {DN_SYSTEM, DN_CLIENTS_INFO, 0, (Uint32)(n * kNetClientInfoSize), 0, (char*)wire};
    SendToSlot(i, &reply);
}

void cInternalNetwork::RelayUserData(int i, sDataNet* dn, Kandorix_ILogSystem& log) {
    sLogName name(pClients[i].szName, kNetNameSize);
    const char* shown = name.text;
    sDataNet out = *dn;
    CoreServerCallback cb = CoreServer_Callback.load();
    if (!cb) {
        log.Msg(LOG_LEVEL_INFO, " [SERVER] Info: sending data from '%s' to others (%d bytes).\n", shown,
                (int)dn->size);
        out.cmd = DN_DATA;
        DataDispatcher(&out, i, -1);
        return;
    }
    int r = cb(dn->size ? dn->data : 0, (int)dn->size);
    if (r == 0) {
        log.Msg(LOG_LEVEL_INFO, " [SERVER] Info: received data from '%s' was denied by CoreServer callback.\n", shown);
        out.cmd = DN_DATA_DENIED;
        SendToSlot(i, &out);
    } else if (r == 1) {
        log.Msg(LOG_LEVEL_INFO, " [SERVER] Info: received data from '%s' was validated by CoreServer callback.\n",
                shown);
        out.cmd = DN_DATA_VALIDATED;
        SendToSlot(i, &out);
        out.cmd = DN_DATA;
        DataDispatcher(&out, i, -1);
    } else {
        log.Msg(LOG_LEVEL_WARNING, " [SERVER] Warning: unknown CoreServer_Callback() returned value %d. Doing nothing!\n",
                r);
    }
}
