// The client: ConnectTo connects (retrying until the time-out), logs in and
// starts the client thread, which answers pings, keeps the client list and
// queues everything else for ReceiveData; SendData and the three queries send
// on the same link. The link is cleared under its send lock before it is
// closed, so a sender on another thread never writes to a freed socket.
#include "net/Net.h"

#include <errno.h>

#include <vector>

// Pause between two connect attempts, so a host that refuses at once is retried about every 15 ms
// until iTimeOut runs out.
static const Uint32 kNetConnectRetryMs = 15;

// ---------------------------------------------------------------------------
// Connecting
// ---------------------------------------------------------------------------
static const char* DeniedText(int error) {
    // Maps ConnectTo's error codes to their log text: 9 to 11 are the three login refusals, 12 any
    // other refusal reason, 13 to 15 a wrong or missing answer, and every other code (16, a failed
    // socket check) a broken pipe.
    switch (error) {
    case 9:
        return "access denied: invalid client name.";
    case 10:
        return "access denied: duplicated client name.";
    case 11:
        return "access denied: server can not add more client.";
    case 12:
        return "access denied: unknown reason.";
    case 13:
        return "unexpected DataNet type after a login attempt.";
    case 14:
        return "DataNet received was invalid.";
    case 15:
        return "unknown network activity!.";
    default:
        return "broken pipe with server.";
    }
}

// Returns 1 when an Escape key press is among the pending events; the others are dropped.
static int EscapePressed() {
    // Drains the whole SDL event queue on each call, so the application sees none of the events
    // that arrive while the connect loop runs.
    int escape = 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_ESCAPE) escape = 1;
    return escape;
}

// Returns 1 only once the client thread runs; 0 at once, with no log, while a client thread
// already exists. Each stage runs only while error is still -1, so the first failure decides the
// code and the cleanup at the end undoes whatever the earlier stages set up.
int cInternalNetwork::ConnectTo(const char* host, unsigned short port, const char* name, unsigned int password) {
    if (pClientThread) return 0;
    IPaddress ip = {0, 0};
    int error = -1, cancelled = 0;
    const char* text = "";
    if (!bInit) {
        error = 0;
        text = "you must init network interface.";
    } else if (!port) {
        error = 1;
        text = "remote server port parameter is null.";
    } else if (!host) {
        error = 2;
        text = "remote server name parameter is null.";
    } else if (!name) {
        error = 3;
        text = "user name parameter is null.";
    } else if (strnlen(name, kNetNameSize) > kNetNameSize - 1) {
        error = 3;
        text = "maximun length of user name reached.";
    }
    if (error < 0) {
        // A set holding only the client link, used for the login answer's wait and for the
        // thread's socket checks.
        setClient = INet_AllocSocketSet(1);
        if (!setClient) error = 4;
    }
    if (error < 0) {
        uRemotePort = port;
        if (INet_ResolveHost(&ip, host, port) == -1) {
            error = 5;
            text = "it was not possible to resolve the host name.";
        }
    }
    // Computed even when resolving failed; ip was zeroed, so the error line then shows 0.0.0.0.
    Uint32 addr = HostOrderIP(ip);
    TCPsocket s = 0;
    if (error < 0) {
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       " \xB7 [INetwork->ConnectTo('%d.%d.%d.%d',%d,'%s',%d)] Info: timeout set to %dms. Connecting..",
                       NET_IP_OCTETS(addr), port, name, 0, iTimeOut);
        Uint32 start = SDL_GetTicks();
        // Unsigned tick difference, so the time-out still holds when SDL_GetTicks wraps. Escape is
        // checked only between failed attempts, not during a connect.
        while (SDL_GetTicks() - start < (Uint32)iTimeOut) {
            s = INet_TCPConnect(&ip);
            if (s) {
                ILogSystem.Msg(LOG_LEVEL_WARNING, "connected!\n");
                break;
            }
            ILogSystem.Msg(LOG_LEVEL_WARNING, ".");
            if (EscapePressed()) {
                cancelled = 1;
                break;
            }
            SDL_Delay(kNetConnectRetryMs);
        }
    }
    if (error < 0 && !cancelled) {
        ILogSystem.Msg(LOG_LEVEL_WARNING, "\n");
        if (!s) error = 6;
    }
    if (error < 0 && !cancelled) {
        {
            // Stored under mtxSend, the lock that senders and every close of the link also take.
            cLock lock(mtxSend);
            sockClient = s;
        }
        // Bounds reads on this link to kNetStallMs, so the receive of the login answer below
        // cannot wait forever on a silent server.
        ConfigureLink(s, ip, kNetStallMs);
        if (INet_TCPAddSocket(setClient, s) == -1) error = 7;
    }
    sDataNet answer;
    memset(&answer, 0, sizeof(answer));
    if (error < 0 && !cancelled) {
        uRemoteIP = addr;
        CopyBounded(szUserName, name, sizeof(szUserName));
        // The login carries the low 16 bits of password as aux (0x12345678 sends 0x5678), and a
        // size that counts the name's NUL.
        sDataNet login = {DN_SYSTEM, DN_LOGIN, (Uint16)(password & 0xFFFF), (Uint32)strlen(szUserName) + 1, 0,
                          szUserName};
        if (!SendOnClientLink(&login)) {
            error = 8;
            text = "we can not log in server, wrong password?.";
        }
    }
    if (error < 0 && !cancelled) {
        // Waits up to 3 s for the server's answer to the login.
        int r = INet_CheckSockets(setClient, 3000);
        if (r == -1)
            error = 16;
        else if (!INet_SocketReady(s))
            error = 15;
        else if (!ReceiveDataNet(s, &answer, 0))
            error = 14;
        // Only the answer's header fields are used below, so its payload is released here.
        delete[] answer.data;
        answer.data = 0;
    }
    if (error < 0 && !cancelled) {
        // On acceptance the answer's aux seeds both sequence streams, send and receive.
        if (answer.type == DN_SYSTEM && answer.cmd == DN_LOGIN_ACCEPTED) {
            NetLog(LOG_LEVEL_WARNING, " [CLIENT] Info: INetwork Client %s.\n", kNetVersion);
            NetLog(LOG_LEVEL_WARNING, " [CLIENT] Info: connected to server '%d.%d.%d.%d' at port %d.\n",
                   NET_IP_OCTETS(addr), port);
            NetLog(LOG_LEVEL_WARNING, " [CLIENT] Info: using IP '%d.%d.%d.%d' and name '%s'.\n",
                   NET_IP_OCTETS(uRemoteIP), szUserName);
            bClient = 1;
            RandSeed(answer.aux, iSendIndex, uSendState);
            RandSeed(answer.aux, iRecvIndex, uRecvState);
            iClientThreadState = 0;  // a thread of an earlier client left 2 here
            // The gate stays closed until pClientThread is stored, so the new thread cannot start
            // its loop earlier.
            bClientGate = 0;
            pClientThread = SDL_CreateThread(RunClientT, this);
            if (pClientThread) {
                bClientGate = 1;  // the thread may run on: pClientThread is stored
                while (iClientThreadState.load() == 0) SDL_Delay(5);
                // Asks for the client list at once; the thread stores the answer when it arrives.
                SendQuery(DN_CLIENTS_INFO);
                return 1;
            }
            bClient = 0;
            error = 17;
        } else if (answer.type == DN_SYSTEM && answer.cmd == DN_LOGIN_DENIED) {
            // Refusal reasons 1 to 3 become errors 9 to 11; for example, aux 2 gives 10, a
            // duplicated name. Any other reason gives 12.
            error = answer.aux >= 1 && answer.aux <= 3 ? 8 + answer.aux : 12;
        } else {
            error = 13;
        }
    }

    if (cancelled) {
        ILogSystem.Msg(LOG_LEVEL_WARNING,
                       "\n \xB7 [INetwork->ConnectTo()] Info: attempt to connect to server was cancelled by ESCAPE key.\n");
    } else {
        // Codes 9 to 16 are logged as a denied access, with the text from DeniedText.
        if (error >= 9 && error <= 16) {
            NetLog(LOG_LEVEL_WARNING, " [CLIENT] Warning: access to server was denied to '%s'.\n", name);
            NetLog(LOG_LEVEL_WARNING, " [CLIENT] Info: client closed.\n");
            text = DeniedText(error);
        }
        // These four codes come from failed SDL calls, so SDL's own error text replaces the empty
        // one.
        if (error == 4 || error == 6 || error == 7 || error == 17) text = SDL_GetError();
        ILogSystem.Msg(LOG_LEVEL_ERROR, " \xB7 [INetwork->ConnectTo('%d.%d.%d.%d',%d,'%s',%d)] Error(%d): %s\n",
                       NET_IP_OCTETS(addr), port, name ? name : "", 0, error, text);
    }
    // The link to close is sockClient once it was stored, else the socket from the connect loop,
    // which is null when no attempt succeeded.
    TCPsocket open = 0;
    {
        cLock lock(mtxSend);
        open = sockClient ? sockClient : s;
        sockClient = 0;
    }
    if (setClient) {
        if (open) INet_TCPDelSocket(setClient, open);
        INet_FreeSocketSet(setClient);
        setClient = 0;
    }
    INet_TCPClose(open);
    szUserName[0] = 0;
    bClient = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// The thread
// ---------------------------------------------------------------------------
int cInternalNetwork::RunClientT(void* arg) {
    cInternalNetwork* net = (cInternalNetwork*)arg;
    // Waits at most about 5 s for ConnectTo to open the gate.
    WaitForGate(net->bClientGate);
    {
        // The thread writes to a log of its own.
        Kandorix_ILogSystem log;
        log.Init("NetworkClientT.log", net->iLogMode, LOG_LEVEL_WARNING, "INetwork Client Dedicated Thread", 0, 0, 0);
        log.ShowTime(1);
        std::vector<char> scratch(kNetReadChunk);
        sDataNet dn;
        memset(&dn, 0, sizeof(dn));
        int error = 0, stop = 0;
        {
            cLock lock(net->mtxRecv);
            // Drops any half-gathered DataNet from an earlier link before reading this one.
            GatherClear(&net->ClientGather);
        }
        // A read of the link waits one poll time at most: the thread waits in
        // it rather than in a socket check before it.
        int waitInRead = LinkFd(net->sockClient) >= 0;
        if (waitInRead) SetLinkReadStall(net->sockClient, kNetPollMs);
        net->iClientThreadState = 1;
        // Ends when the server asks it to close, on the first error, or when another thread clears
        // bClient.
        while (!stop && net->bClient.load()) {
            // Either the read waits itself, or a socket check of kNetPollMs comes first; a check
            // that finds nothing ready only tests the stall and deadline of a DataNet already
            // begun.
            if (waitInRead)
                error = net->ServeServerLink(&scratch[0], &dn, log, stop, 1);
            else if (net->INet_CheckSockets(net->setClient, (int)kNetPollMs) == -1)
                error = 10;
            else if (net->INet_SocketReady(net->sockClient))
                error = net->ServeServerLink(&scratch[0], &dn, log, stop, 0);
            else
                error = net->ServerLinkOverdue(&dn);
            // Any error ends the connection; the failed DataNet's payload is released before it is
            // logged.
            if (error) {
                delete[] dn.data;
                dn.data = 0;
                log.Msg(LOG_LEVEL_WARNING, " [CLIENT] Error(%d): client lost connection with server.\n", error);
                net->DebugDN(&dn);
                stop = 1;
            }
        }
        log.Msg(LOG_LEVEL_WARNING, " [CLIENT] Info: client closed.\n");
        // Held to the end of the block, so the gather is cleared under mtxRecv.
        cLock lock(net->mtxRecv);
        GatherClear(&net->ClientGather);
    }
    // Closes the link and clears bClient; state 2 then tells waiters that the thread has ended.
    net->KillClient();
    net->iClientThreadState = 2;
    return 1;
}

// One read from the server: the rest of a large payload straight into its
// buffer, anything else through scratch; then each DataNet that completes is
// handled and queued in turn. The gather and the receive stream are used
// under mtxRecv, the DataNets handled after it is released. With wait, the
// read itself waits for the link (up to its read time-out); a read that
// times out is no error.
int cInternalNetwork::ServeServerLink(char* scratch, sDataNet* dn, Kandorix_ILogSystem& log, int& stop, int wait) {
    sDataNetGather& g = ClientGather;
    char* into = 0;
    int n = 0, timedOut = 0;
    {
        cLock lock(mtxRecv);
        Uint32 ask = 0;
        // Null when the payload in the making cannot grow; this counts as error 2.
        into = GatherReadPlace(&g, scratch, &ask);
        if (!into) {
            GatherFail(&g, dn, 2);
            ReceiveFailed(*dn, 2);
            return 33;
        }
        errno = 0;
        n = SDLNet_TCP_Recv(sockClient, into, (int)ask);  // ready, or waiting at most the read time-out
        // Only a waiting read that ran out of time counts as a time-out; any other result of 0 or
        // less means the link closed or broke.
        timedOut = n < 0 && wait && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n <= 0 && !timedOut) {
            // GatherCutError tells where the link ended: 1 when nothing was begun, 4 inside a
            // header, 3 inside a payload.
            int error = GatherFail(&g, dn, GatherCutError(g));
            ReceiveFailed(*dn, error);
            return 33;
        }
    }
    // A quiet period is no error unless a DataNet already begun has stalled or missed its
    // deadline.
    if (timedOut) return ServerLinkOverdue(dn);
    // GatherTakeRead moves at past the bytes it used; once stop is set, bytes left in this read
    // are not handled.
    for (Uint32 at = 0; at < (Uint32)n && !stop;) {
        int result = kNetGatherMore;
        {
            cLock lock(mtxRecv);
            result = GatherTakeRead(&g, scratch, into, (Uint32)n, &at, kNetLinkLimits, &iRecvIndex, uRecvState, dn);
        }
        // The read's bytes are used up without completing another DataNet; the rest comes with a
        // later read.
        if (result == kNetGatherMore) break;
        if (result != 0) {
            ReceiveFailed(*dn, result);
            return 33;
        }
        CountDataNet(Stats[0], *dn, 1);
        // Handled before it is queued; DataNets whose payload was dropped here are still queued,
        // without data.
        int error = HandleServerDataNet(dn, log, stop);
        if (error) return error;
        AppendToQueue(dn, log);
    }
    return 0;
}

int cInternalNetwork::ServerLinkOverdue(sDataNet* dn) {
    cLock lock(mtxRecv);
    // Returns 0 unless a DataNet already begun has stalled or is past its deadline.
    if (!GatherOverdue(ClientGather, kNetLinkLimits, SDL_GetTicks())) return 0;
    int error = GatherFail(&ClientGather, dn, GatherCutError(ClientGather));
    ReceiveFailed(*dn, error);
    return 33;
}

static void DropPayload(sDataNet* dn) {
    delete[] dn->data;
    dn->data = 0;
    dn->size = 0;
}

int cInternalNetwork::HandleServerDataNet(sDataNet* dn, Kandorix_ILogSystem& log, int& stop) {
    // A user DataNet must carry a payload (error 4 otherwise); any type other than user or system
    // gives error 5.
    if (dn->type == DN_USER) return dn->size > 0 ? 0 : 4;
    if (dn->type != DN_SYSTEM) return 5;
    switch (dn->cmd) {
    case DN_CLIENT_JOINED:
        // Joined and quit notices must carry the client's name; an empty one gives error 1 or 2.
        if (dn->size == 0) return 1;
        log.Msg(LOG_LEVEL_WARNING, " [CLIENT] Client '%s' logged in.\n", sLogName(dn->data, dn->size).text);
        return 0;
    case DN_QUIT_CLIENT:
        if (dn->size == 0) return 2;
        log.Msg(LOG_LEVEL_WARNING, " [CLIENT] Client '%s' logged out.\n", sLogName(dn->data, dn->size).text);
        return 0;
    case DN_CLOSE_SERVER:
        log.Msg(LOG_LEVEL_WARNING, " [CLIENT] Server send us kill signal.\n");
        DropPayload(dn);  // handed out without payload: nobody would free one
        stop = 1;
        return 0;
    case DN_PING: {
        log.Msg(LOG_LEVEL_INFO, " [CLIENT] Server send us ping signal.\n");
        // The copy shares the payload pointer, so the ping's payload goes back to the server; only
        // the copy is passed to the send.
        sDataNet echo = *dn;
        SendOnClientLink(&echo);
        DropPayload(dn);
        return 0;
    }
    case DN_CLIENTS_INFO:
        log.Msg(LOG_LEVEL_INFO, " [CLIENT] Server send us the list of clients with updated information.\n");
        StoreClientsInfo(dn->data, dn->size);
        DropPayload(dn);
        return 0;
    default:
        return 3;
    }
}

void cInternalNetwork::StoreClientsInfo(const char* data, Uint32 size) {
    // For example, 448 bytes give 16 entries; 60 bytes give 2, and the 4 bytes left over are
    // ignored.
    Uint32 n = size / kNetClientInfoSize;  // whole entries only
    if (n > kNetMaxClients) n = kNetMaxClients;
    cLock lock(mtxClientList);
    // All entries are cleared first, so clients missing from the new list leave no stale entry.
    memset(pClientsInfo, 0, sizeof(sClientInfo) * kNetMaxClients);
    for (Uint32 k = 0; k < n; ++k) {
        const unsigned char* p = (const unsigned char*)data + k * kNetClientInfoSize;
        sClientInfo& e = pClientsInfo[k];
        memcpy(e.szName, p, sizeof(e.szName));
        e.szName[sizeof(e.szName) - 1] = 0;
        // Each entry holds the name from offset 0, then three little-endian 32-bit values at 16,
        // 20 and 24: the IP, the ping and the average ping.
        e.uIP = GetLE32(p + 16);
        e.iPing = (Sint32)GetLE32(p + 20);
        e.iPingAverage = (Sint32)GetLE32(p + 24);
    }
}

void cInternalNetwork::AppendToQueue(sDataNet* dn, Kandorix_ILogSystem& log) {
    int dropped = 0;
    {
        cLock lock(mtxQueue);
        // A nonzero aux marks a taken entry; the queue counts as full when its last entry is
        // taken.
        if (Queue[kNetQueueSize - 1].aux != 0) {
            dropped = 1;
            ++Stats[0].iDropped;
        } else {
            // Takes the first free entry; with entries 0 to 4 taken, k is 5.
            int k = 0;
            while (Queue[k].aux != 0) ++k;
            Queue[k] = *dn;
            // aux now holds the entry's state, replacing the DataNet's sequence value.
            Queue[k].aux = 1;
            if (k > Stats[0].iMaxPopulation.load()) Stats[0].iMaxPopulation = k;
            ++Stats[0].iWaiting;
        }
    }
    if (dropped) {
        delete[] dn->data;
        log.Msg(LOG_LEVEL_WARNING, " [CLIENT] Warning: client has dropped an incoming %s DataNet due to full queue.\n",
                dn->type == DN_USER ? "User" : "System");
    }
    // Cleared on both paths: a dropped payload was freed above, a queued one now belongs to its
    // entry.
    dn->data = 0;  // the queue owns it now
}

void cInternalNetwork::KillClient() {
    // The link and socket set are released only while a client thread exists; bClient is cleared
    // either way.
    if (pClientThread) {
        TCPsocket s = 0;
        {
            cLock lock(mtxSend);  // no send is under way once the link is cleared
            s = sockClient;
            sockClient = 0;
        }
        INet_FreeSocketSet(setClient);
        setClient = 0;
        INet_TCPClose(s);
        NetLog(LOG_LEVEL_WARNING, " [CLIENT] Info: client closed.\n");
    }
    bClient = 0;
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------
int cInternalNetwork::SendData(const char* data, int size, char mode) {
    if (!pClientThread)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [INetwork->SendData(%d)] Error: no connection with a server, ConnectTo() must "
                         "succeed first.\n",
                         size);
    // Size 0 is allowed, with or without data; a payload above kNetMaxUserPayload is refused
    // before any send.
    if (size < 0 || (size > 0 && !data) || (Uint32)size > kNetMaxUserPayload)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [INetwork->SendData(%d)] Error: data must be 0 to %u bytes and not null.\n", size,
                         (unsigned)kNetMaxUserPayload);
    // Mode 1 sends cmd 'B'; every other mode sends 'H'.
    sDataNet dn = {DN_USER, (Uint8)(mode == 1 ? 'B' : 'H'), 0, (Uint32)size, 0, (char*)data};  // only read
    // Success means SendOnClientLink reports exactly size bytes sent.
    if (SendOnClientLink(&dn) == size) return 1;
    return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [INetwork->SendData(%d)] Error: data send failed.\n", size);
}

int cInternalNetwork::SendQuery(Uint8 cmd, int* closed) {
    if (closed) *closed = 0;
    // Without a client thread this fails quietly, with no log line.
    if (!pClientThread) return 0;
    sDataNet dn = {DN_SYSTEM, cmd, 0, 0, 0, 0};
    return SendOnClientLink(&dn, closed) ? 1 : 0;
}

// A send that fails on an open link has logged its error already.
int cInternalNetwork::Query(Uint8 cmd, const char* op) {
    if (!pClientThread)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [INetwork->%s()] Error: no connection with a server, ConnectTo() must succeed first.\n",
                         op);
    int closed = 0;
    if (SendQuery(cmd, &closed)) return 1;
    // closed set means the link was already closed; any other failure was logged by the send
    // itself.
    if (closed)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [INetwork->%s()] Error: the connection with the server is closed.\n", op);
    return 0;
}

int Kandorix_INetwork::ConnectTo(const char* host, unsigned short port, const char* name, unsigned int password) {
    return IInternal->ConnectTo(host, port, name, password);
}

int Kandorix_INetwork::SendData(const char* data, int size, char mode) { return IInternal->SendData(data, size, mode); }

// Only sends the request; the client thread stores the answer when it arrives.
int Kandorix_INetwork::QueryClientsInfo() { return IInternal->Query(DN_CLIENTS_INFO, "QueryClientsInfo"); }

int Kandorix_INetwork::QueryKillServer() { return IInternal->Query(DN_CLOSE_SERVER, "QueryKillServer"); }

int Kandorix_INetwork::QueryKillClient() { return IInternal->Query(DN_QUIT_CLIENT, "QueryKillClient"); }
