// The client over loopback: ConnectTo's errors, retries and Escape, logins
// refused and repeated, the list after connecting, SendData and the queries,
// pings, the incoming queue, the server's close, hostile servers (played by a
// bare peer: bursts, stalls), a failed thread start, senders racing the link's
// close, and a process that runs a server and a client next to a peer that
// stops reading.
#include "NetFixture.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <atomic>
#include <thread>

// Thread creation can be switched off to see how a failed start is handled.
static std::atomic<bool> g_noThreads(false);
// Interposes on SDL_CreateThread. This definition has C linkage in the test binary, so calls
// resolve here, and dlsym(RTLD_NEXT) finds the next definition in library search order. While
// g_noThreads is set, it stores an SDL error text and returns null, so the caller takes its
// failure path. AFailedThreadStartFailsCleanly expects that text after Error(7) and Error(17).
extern "C" SDL_Thread* SDL_CreateThread(int (*fn)(void*), void* data) {
    typedef SDL_Thread* (*CreateFn)(int (*)(void*), void*);
    // A function-local static, so the lookup runs once, on the first call.
    static CreateFn real = (CreateFn)dlsym(RTLD_NEXT, "SDL_CreateThread");
    if (g_noThreads.load()) {
        SDL_SetError("threads are switched off");
        return 0;
    }
    return real(fn, data);
}

namespace {

// A server played by the test: it accepts one client and answers its login.
class FakeServer {
public:
    // Opens a listening socket on a loopback port chosen by the fixture, with a backlog of 4. The
    // port is kept in the public port field for ConnectTo.
    FakeServer() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        port = BindAnyLoopbackPort(listen_);
        listen(listen_, 4);
    }
    ~FakeServer() {
        if (thread_.joinable()) thread_.join();
        close(listen_);
    }
    // Accepts and answers the login on a thread of its own (ConnectTo blocks meanwhile).
    void ServeLogin(Uint16 seed = 0x2468) {
        // The thread writes link, name and loginAux. The test thread may read them only after
        // Join, which ConnectToFake calls before returning.
        thread_ = std::thread([this, seed] {
            struct pollfd p = {listen_, POLLIN, 0};
            // Waits up to 5 s for a connection; if none comes, the thread ends without adopting a
            // socket and the client's login gets no answer.
            if (poll(&p, 1, 5000) != 1) return;
            link.Adopt(accept(listen_, 0, 0));
            sDataNet login;
            // Receive returns 0 on success. The login payload is the user name, and aux carries
            // the password given to ConnectTo (SendDataModesAndSizes expects 77).
            if (link.Receive(&login, 3000) != 0) return;
            // An empty login payload may leave data null, which is stored as an empty name.
            name.assign(login.data ? login.data : "");
            loginAux = login.aux;
            // Accepts by echoing the name back with the seed in aux. The seed is applied to the
            // link only after this accept has been sent.
            link.Send(DN_SYSTEM, DN_LOGIN_ACCEPTED, login.data, login.size, seed);
            delete[] login.data;
            link.Seed(seed);
        });
    }
    // Must be called before reading link, name or loginAux from the test thread; the destructor
    // joins as well.
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    // Set by the constructor; 0 is not checked here.
    unsigned short port;
    // The accepted connection. Tests use it to act as the server: sending, receiving and writing
    // raw frames.
    cNetPeer link;
    std::string name;
    // Aux field of the login DataNet, i.e. the password the client sent.
    Uint16 loginAux = 0;

private:
    int listen_;
    std::thread thread_;
};

class Client : public NetTest {
protected:
    // ServeLogin has to start before ConnectTo, because ConnectTo blocks until its login is
    // answered. The password is fixed at 77.
    int ConnectToFake(FakeServer& fake, const char* name = "me") {
        fake.ServeLogin();
        int r = INetwork->ConnectTo("127.0.0.1", fake.port, name, 77);
        fake.Join();
        return r;
    }
    // ReceiveData until a DataNet of cmd comes (others are freed); its payload in *data.
    int ReceiveUntil(int cmd, char** data, unsigned int* size, Uint32 ms = 3000) {
        Uint32 start = SDL_GetTicks();
        // Unsigned subtraction keeps the elapsed time right even if the tick counter wraps.
        while (SDL_GetTicks() - start < ms) {
            int r = INetwork->ReceiveData(data, size);
            if (r == cmd) return r;
            if (r == DN_CLOSED) return r;
            // A zero result means nothing was queued and *data was not set, so there is nothing to
            // free.
            if (r) INetwork->FreeData(*data);
            SDL_Delay(2);
        }
        return 0;
    }
};

// Each bad argument makes ConnectTo return 0 without becoming a client, and logs its own numbered
// error. The password 5 would show up as ",5)]" if the logged call echoed its last argument.
TEST_F(Client, ConnectToRefusesBadArgumentsBeforeOpeningAnything) {
    struct Case {
        const char* host;
        unsigned short port;
        const char* name;
        const char* logged;
    };
    // The port is checked before the host, since a null host with port 9 gives Error(2). A
    // 16-character name is too long. The reserved .invalid domain cannot resolve.
    const Case cases[] = {
        {"127.0.0.1", 0, "me", "Error(1): remote server port parameter is null.\n"},
        {0, 9, "me", "Error(2): remote server name parameter is null.\n"},
        {"127.0.0.1", 9, 0, "Error(3): user name parameter is null.\n"},
        {"127.0.0.1", 9, "ABCDEFGHIJKLMNOP", "Error(3): maximun length of user name reached.\n"},
        {"no.such.host.invalid", 9, "me", "Error(5): it was not possible to resolve the host name.\n"},
    };
    for (const Case& c : cases) {
        log_->Reset();
        EXPECT_EQ(INetwork->ConnectTo(c.host, c.port, c.name, 5), 0);
        EXPECT_TRUE(log_->Has(c.logged)) << c.logged << log_->Tail();
        EXPECT_FALSE(log_->Has(",5)]")) << "no password in the log";
        EXPECT_FALSE(INetwork->IsClient());
    }
    // After Quit, ConnectTo reports Error(0). Init restores the state the fixture expects for the
    // remaining steps and teardown.
    INetwork->Quit();
    log_->Reset();
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", 9, "me", 5), 0);
    EXPECT_TRUE(log_->Has("Error(0): you must init network interface.\n"));
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
}

// Sending and the three requests fail without a link, and the log says why:
// before Init, before any ConnectTo, and once the server has closed the link.
TEST_F(Client, WithoutALinkSendingAndAskingFailAndSayWhy) {
    const char* noClient = "no connection with a server, ConnectTo() must succeed first.";
    const char* closed = "the connection with the server is closed.";
    struct Call {
        const char* op;  // as the log names it
        int (*call)();
        const char* afterClose;
    };
    // After the close, SendData reports a failed send, while the three queries say the connection
    // is closed.
    const Call calls[] = {
        {"SendData(1)", [] { return INetwork->SendData("x", 1, 1); }, "data send failed."},
        {"QueryClientsInfo()", [] { return INetwork->QueryClientsInfo(); }, closed},
        {"QueryKillServer()", [] { return INetwork->QueryKillServer(); }, closed},
        {"QueryKillClient()", [] { return INetwork->QueryKillClient(); }, closed},
    };
    // Each call must return 0 and log a line naming the call and the reason expected at that
    // stage.
    auto expectRefused = [&](const char* when, bool afterClose) {
        for (const Call& c : calls) {
            log_->Reset();
            EXPECT_EQ(c.call(), 0) << c.op << " " << when;
            std::string why = afterClose ? c.afterClose : noClient;
            EXPECT_TRUE(log_->Has(std::string(" \xB7 [INetwork->") + c.op + "] Error: " + why + "\n"))
                << c.op << " " << when << "\n" << log_->Tail();
        }
    };
    expectRefused("after Init", false);
    INetwork->Quit();
    expectRefused("before Init", false);
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);

    ASSERT_NE(StartServer(), 0);
    cNetPeer* closer = Peer("closer");
    // The closer peer sends DN_CLOSE_SERVER, which ends this client's link. The test then waits
    // for IsClient to turn false before checking the refusals.
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    ASSERT_TRUE(closer->Send(DN_SYSTEM, DN_CLOSE_SERVER));
    ASSERT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 3000));
    expectRefused("after the server closed the link", true);
}

TEST_F(Client, ConnectToRetriesAtAPaceUntilTheTimeOut) {
    // The fixture provides a port where connections are refused; a zero port means none was found.
    RefusingPort closed;
    ASSERT_NE(closed.port, 0);
    INetwork->SetTimeOut(500);
    Uint32 start = SDL_GetTicks();
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", closed.port, "me", 1), 0);
    Uint32 spent = SDL_GetTicks() - start;
    EXPECT_GE(spent, 500u);
    EXPECT_LT(spent, 1500u);
    std::string tail = log_->Tail();
    // The log shows one dot per attempt. Pausing 10 to 20 ms over 500 ms gives about 25 to 50
    // attempts; the bounds of 10 and 60 leave slack for scheduling.
    size_t dots = std::count(tail.begin(), tail.end(), '.');
    EXPECT_GE(dots, 10u) << "it keeps trying";
    EXPECT_LE(dots, 60u) << "it waits 10-20 ms between attempts";
    EXPECT_TRUE(Contains(tail, "Info: timeout set to 500ms. Connecting.."));
    EXPECT_TRUE(Contains(tail, "Error(6): ")) << tail;
    // Set back to 2000 ms so later steps do not inherit the short timeout.
    INetwork->SetTimeOut(2000);
}

class ClientWithEvents : public Client {
protected:
    // The event subsystem comes with video and is needed for SDL_PushEvent.
    ClientWithEvents() { initFlags_ = SDL_INIT_VIDEO; }
};

TEST_F(ClientWithEvents, EscapeCancelsTheAttempts) {
    SDL_Event esc;
    memset(&esc, 0, sizeof(esc));
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.sym = SDLK_ESCAPE;
    // The Escape key event is queued before ConnectTo starts. ConnectTo picks it up between
    // attempts and returns within 1 s despite the 5 s timeout, logging no error.
    ASSERT_EQ(SDL_PushEvent(&esc), 0);
    RefusingPort closed;
    ASSERT_NE(closed.port, 0);
    INetwork->SetTimeOut(5000);
    Uint32 start = SDL_GetTicks();
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", closed.port, "me", 1), 0);
    EXPECT_LT(SDL_GetTicks() - start, 1000u);
    EXPECT_TRUE(log_->Has("Info: attempt to connect to server was cancelled by ESCAPE key.\n"));
    EXPECT_FALSE(log_->Has("Error("));
    INetwork->SetTimeOut(2000);
}

TEST_F(Client, RefusedLoginsLeaveNoClientAndMayBeRepeated) {
    // Logins must carry the password 4321; the peer "taken" holds that name.
    ASSERT_NE(StartServer(4321), 0);
    Peer("taken");
    struct Case {
        const char* name;
        unsigned password;
        const char* logged;
    };
    // A wrong password gives Error(12). "TAKEN" is refused as a duplicate of "taken", so names are
    // compared without regard to case.
    const Case cases[] = {
        {"me", 1, "Error(12): access denied: unknown reason.\n"},
        {"TAKEN", 4321, "Error(10): access denied: duplicated client name.\n"},
    };
    for (const Case& c : cases) {
        log_->Reset();
        EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", port_, c.name, c.password), 0);
        EXPECT_TRUE(log_->Has(c.logged)) << log_->Tail();
        EXPECT_FALSE(INetwork->IsClient());
        // A refused login leaves no user name behind.
        EXPECT_EQ(INetwork->GetMyUserName(), nullptr);
    }
    EXPECT_TRUE(Contains(NetworkLog(), " [CLIENT] Warning: access to server was denied to 'TAKEN'.\n"));
    // After two refusals, a correct login still succeeds.
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    EXPECT_TRUE(INetwork->IsClient());
    EXPECT_STREQ(INetwork->GetMyUserName(), "me");
}

TEST_F(Client, TheListArrivesAfterConnectingAndFollowsLogins) {
    ASSERT_NE(StartServer(), 0);
    Peer("first");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    // With a server in the same process, GetMyIP returns 0.
    EXPECT_EQ(INetwork->GetMyIP(), 0u) << "a process with a server reports the server's address";
    char* data = 0;
    // Preset to 99 to prove that ReceiveData sets the size to 0 for the payload-less
    // DN_CLIENTS_INFO.
    unsigned int size = 99;
    ASSERT_EQ(ReceiveUntil(DN_CLIENTS_INFO, &data, &size), DN_CLIENTS_INFO);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    sClientInfo* list = 0;
    // Entries follow login order: "first", then "me". 0x7F000001 is 127.0.0.1.
    ASSERT_EQ(INetwork->GetClientsInfo(&list), 2);
    EXPECT_STREQ(list[0].szName, "first");
    EXPECT_STREQ(list[1].szName, "me");
    EXPECT_EQ(list[1].uIP, 0x7F000001u);
    // A new login: the application sees its name, and its ReceiveData asks for a new list.
    Peer("late");
    ASSERT_EQ(ReceiveUntil(DN_CLIENT_JOINED, &data, &size), DN_CLIENT_JOINED);
    EXPECT_STREQ(data, "late");
    // The 5 bytes are "late" plus its terminator.
    EXPECT_EQ(size, 5u);
    INetwork->FreeData(data);
    // FreeData sets the caller's pointer to null.
    EXPECT_EQ(data, nullptr);
    ASSERT_EQ(ReceiveUntil(DN_CLIENTS_INFO, &data, &size), DN_CLIENTS_INFO);
    EXPECT_EQ(INetwork->GetClientsInfo(&list), 3);
    EXPECT_STREQ(list[2].szName, "late");
}

TEST_F(Client, SendDataModesAndSizes) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake, "me"), 1);
    EXPECT_EQ(fake.name, "me");
    // 77 is the password ConnectToFake passes.
    EXPECT_EQ(fake.loginAux, 77);
    // Without a local server, GetMyIP reports the loopback address.
    EXPECT_EQ(INetwork->GetMyIP(), 0x7F000001u);
    sDataNet dn;
    ASSERT_EQ(fake.link.ReceiveCommand(DN_CLIENTS_INFO, &dn, 3000), 0) << "ConnectTo asks for the list";
    struct Case {
        char mode;
        Uint8 cmd;
    };
    // Mode 1 goes out with cmd 'B'; modes 0 and 2 go out with 'H'.
    const Case cases[] = {{1, 'B'}, {0, 'H'}, {2, 'H'}};
    for (const Case& c : cases) {
        ASSERT_EQ(INetwork->SendData("abcde", 5, c.mode), 1);
        ASSERT_EQ(fake.link.Receive(&dn, 3000), 0);
        EXPECT_EQ(dn.type, DN_USER);
        EXPECT_EQ(dn.cmd, c.cmd) << "mode " << (int)c.mode;
        EXPECT_EQ(std::string(dn.data, dn.size), "abcde");
        delete[] dn.data;
    }
    // A zero-size send puts the bare header on the wire and still fails.
    log_->Reset();
    // Sends a header-only DataNet (size 0) and still returns 0.
    EXPECT_EQ(INetwork->SendData(0, 0, 1), 0);
    EXPECT_TRUE(log_->Has("[INetwork->SendData(0)] Error: data send failed.\n"));
    ASSERT_EQ(fake.link.Receive(&dn, 3000), 0);
    EXPECT_EQ(dn.size, 0u);
    // Impossible sizes are refused before anything is sent.
    EXPECT_EQ(INetwork->SendData("x", -1, 1), 0);
    EXPECT_EQ(INetwork->SendData(0, 10, 1), 0);
    // Receive returns -1 when nothing arrives within 200 ms, which proves neither bad size put
    // anything on the wire.
    EXPECT_EQ(fake.link.Receive(&dn, 200), -1);
    // The payload is never written to: a read-only page goes out as it is.
    long page = sysconf(_SC_PAGESIZE);
    char* ro = (char*)mmap(0, (size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ro, MAP_FAILED);
    memset(ro, 'r', (size_t)page);
    // Any write into the payload would now fault, so a successful send shows the buffer is only
    // read.
    ASSERT_EQ(mprotect(ro, (size_t)page, PROT_READ), 0);
    EXPECT_EQ(INetwork->SendData(ro, (int)page, 1), 1);
    ASSERT_EQ(fake.link.Receive(&dn, 3000), 0);
    EXPECT_EQ(std::string(dn.data, dn.size), std::string((size_t)page, 'r'));
    delete[] dn.data;
    munmap(ro, (size_t)page);
}

TEST_F(Client, PingsAreAnsweredByTheThreadAndSeenByTheApplication) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake), 1);
    ASSERT_TRUE(fake.link.Send(DN_SYSTEM, DN_PING));
    sDataNet echo;
    // The client thread echoes the ping with an empty payload, independently of the application.
    ASSERT_EQ(fake.link.ReceiveCommand(DN_PING, &echo, 3000), 0);
    EXPECT_EQ(echo.size, 0u);
    // Preset to non-null values so the test can see ReceiveData set them to null and 0.
    char* data = (char*)1;
    unsigned int size = 5;
    EXPECT_EQ(ReceiveUntil(DN_PING, &data, &size), DN_PING);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Client, HostileListsAndPayloadsOnSystemCommandsAreBounded) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake), 1);
    // 17 entries and a half, names without terminators: 16 whole entries are kept.
    std::string list;
    for (int i = 0; i < 17; ++i) {
        unsigned char e[kNetClientInfoSize];
        memset(e, 'A' + i, 16);
        PutLE32(e + 16, 0x0A000001u + i);
        PutLE32(e + 20, 10 + i);
        PutLE32(e + 24, 1 + i);
        list.append((const char*)e, sizeof(e));
    }
    // The 14 trailing bytes are not a whole entry, so they are dropped; the 17th whole entry is
    // dropped too, leaving 16.
    list.append(14, 'Z');
    ASSERT_TRUE(fake.link.Send(DN_SYSTEM, DN_CLIENTS_INFO, list.data(), (Uint32)list.size()));
    // Pings and kill signals with payloads: the payloads are not queued (and not lost).
    ASSERT_TRUE(fake.link.Send(DN_SYSTEM, DN_PING, "junk", 4));
    char* data = 0;
    unsigned int size = 0;
    ASSERT_EQ(ReceiveUntil(DN_CLIENTS_INFO, &data, &size), DN_CLIENTS_INFO);
    sClientInfo* info = 0;
    ASSERT_EQ(INetwork->GetClientsInfo(&info), 16);
    // 16 'A' bytes with no terminator are kept as 15 characters.
    EXPECT_EQ(std::string(info[0].szName), std::string(15, 'A'));
    EXPECT_EQ(info[15].uIP, 0x0A000010u);
    EXPECT_EQ(info[15].iPing, 25);
    EXPECT_EQ(info[15].iPingAverage, 16);
    ASSERT_EQ(ReceiveUntil(DN_PING, &data, &size), DN_PING);
    // The ping's junk payload is not handed to the application.
    EXPECT_EQ(size, 0u);
    // A shorter list clears what the longer one left.
    ASSERT_TRUE(fake.link.Send(DN_SYSTEM, DN_CLIENTS_INFO, list.data(), kNetClientInfoSize));
    ASSERT_EQ(ReceiveUntil(DN_CLIENTS_INFO, &data, &size), DN_CLIENTS_INFO);
    // Only one entry remains, so nothing from the 16-entry list survives.
    EXPECT_EQ(INetwork->GetClientsInfo(&info), 1);
    ASSERT_TRUE(fake.link.Send(DN_SYSTEM, DN_CLOSE_SERVER, "junk", 4));
    ASSERT_EQ(ReceiveUntil(DN_CLOSE_SERVER, &data, &size), DN_CLOSE_SERVER);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(Client, ClientThreadErrorsEndItAndWhatWasQueuedStays) {
    struct Case {
        Uint8 type, cmd;
        int error;
    };
    // These errors end the client thread. DN_CLIENT_JOINED, DN_QUIT_CLIENT or DN_DATA without a
    // payload gives errors 1, 2 and 4; an unknown system cmd gives 3; an unknown type gives 5.
    const Case cases[] = {
        {DN_SYSTEM, DN_CLIENT_JOINED, 1}, {DN_SYSTEM, DN_QUIT_CLIENT, 2}, {DN_SYSTEM, 'Q', 3},
        {DN_USER, DN_DATA, 4},            {'x', 'y', 5},
    };
    for (const Case& c : cases) {
        FakeServer fake;
        ASSERT_EQ(ConnectToFake(fake), 1);
        // Queued before the fatal DataNet, and expected to stay readable after the link ends.
        ASSERT_TRUE(fake.link.Send(DN_USER, DN_DATA, "kept", 5));
        ASSERT_TRUE(fake.link.Send(c.type, c.cmd));  // without payload
        EXPECT_TRUE(fake.link.WaitClosed(3000)) << "error " << c.error;
        EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 2000));
        char* data = 0;
        unsigned int size = 0;
        ASSERT_EQ(ReceiveUntil(DN_DATA, &data, &size), DN_DATA) << "error " << c.error;
        EXPECT_STREQ(data, "kept");
        INetwork->FreeData(data);
        // Once "kept" has been read, the only thing left is DN_CLOSED.
        EXPECT_EQ(ReceiveUntil(-1, &data, &size, 300), DN_CLOSED);
        EXPECT_TRUE(Contains(ClientThreadLog(),
                             " [CLIENT] Error(" + std::to_string(c.error) + "): client lost connection with server.\n"));
        // Quit and Init reset everything, so each case starts with a new client thread.
        INetwork->Quit();
        ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
        // The new client thread's state starts over: right after ConnectTo it runs.
    }
}

TEST_F(Client, ABurstFromTheServerIsQueuedInOrderUpToTheKillSignal) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake), 1);
    // Wire builds the bytes of one framed DataNet. The payload sizes include the terminator, and
    // everything goes out in a single raw send.
    std::string burst = fake.link.Wire(DN_USER, DN_DATA, "a", 2);
    burst += fake.link.Wire(DN_SYSTEM, DN_PING, 0, 0);
    burst += fake.link.Wire(DN_USER, DN_DATA, "b", 2);
    burst += fake.link.Wire(DN_SYSTEM, DN_CLOSE_SERVER, 0, 0);
    burst += fake.link.Wire(DN_USER, DN_DATA, "after", 6);
    ASSERT_TRUE(fake.link.SendRaw(burst.data(), burst.size()));
    sDataNet echo;
    EXPECT_EQ(fake.link.ReceiveCommand(DN_PING, &echo, 3000), 0) << "the ping inside the burst is answered";
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 3000));
    const struct {
        int cmd;
        const char* payload;
    } expect[] = {{DN_DATA, "a"}, {DN_PING, 0}, {DN_DATA, "b"}, {DN_CLOSE_SERVER, 0}, {DN_CLOSED, 0}};
    for (const auto& e : expect) {
        char* data = 0;
        unsigned int size = 0;
        ASSERT_EQ(INetwork->ReceiveData(&data, &size), e.cmd);
        if (e.payload) {
            EXPECT_STREQ(data, e.payload);
        }
        if (data) INetwork->FreeData(data);
    }
}

TEST_F(Client, AServerThatStopsInTheMiddleOfADataNetEndsTheClientAfterTheStall) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake), 1);
    std::string w = fake.link.Wire(DN_USER, DN_DATA, "cut short", 10);
    // Sends the header and only 4 of the 10 payload bytes, then nothing more.
    ASSERT_TRUE(fake.link.SendRaw(w.data(), kNetHeaderSize + 4));
    log_->Reset();
    Uint32 start = SDL_GetTicks();
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, kNetStallMs + 3000));
    // The client waits out kNetStallMs before giving up; 300 ms of slack allows for timer
    // granularity.
    EXPECT_GE(SDL_GetTicks() - start, kNetStallMs - 300) << "not before the stall time";
    EXPECT_TRUE(log_->Has("Error(3): network connection failed!")) << log_->Tail();
    EXPECT_TRUE(Contains(ClientThreadLog(), " [CLIENT] Error(33): client lost connection with server.\n"));
}

TEST_F(Client, AFreshClientRunsAsSoonAsConnectToReturns) {
    ASSERT_NE(StartServer(), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1) << round;
        char* data = 0;
        unsigned int size = 0;
        EXPECT_NE(INetwork->ReceiveData(&data, &size), DN_CLOSED) << round;
        if (data) INetwork->FreeData(data);
        ASSERT_EQ(INetwork->QueryKillClient(), 1);
        ASSERT_EQ(ReceiveUntil(DN_CLOSE_SERVER, &data, &size), DN_CLOSE_SERVER);
        EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 2000));
        INetwork->Quit();
        ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
        ASSERT_NE(StartServer(), 0);
    }
}

TEST_F(Client, TheQueueHoldsThirtyTwoAndDropsTheNextButStillAnswersPings) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake), 1);
    // 33 DataNets go out while nothing is read; the queue holds 32.
    for (int i = 0; i < 33; ++i) {
        char text[8];
        snprintf(text, sizeof(text), "%d", i);
        ASSERT_TRUE(fake.link.Send(DN_USER, DN_DATA, text, (Uint32)strlen(text) + 1));
    }
    ASSERT_TRUE(fake.link.Send(DN_SYSTEM, DN_PING));
    sDataNet echo;
    ASSERT_EQ(fake.link.ReceiveCommand(DN_PING, &echo, 3000), 0) << "the ping is answered on a full queue";
    // At least two are dropped: the 33rd DataNet and the ping's queue entry. The ping is still
    // echoed.
    ASSERT_TRUE(WaitUntil([] { return IInternal->Stats[0].iDropped.load() >= 2; }, 2000));
    EXPECT_EQ(IInternal->Stats[0].iWaiting.load(), 32);
    char* first = 0;
    unsigned int size = 0;
    EXPECT_EQ(INetwork->ReceiveData(&first, &size), DN_DATA);
    EXPECT_STREQ(first, "0");
    INetwork->FreeData(first);
    ASSERT_TRUE(fake.link.Send(DN_USER, DN_DATA, "again", 6));
    // Reading one DataNet leaves 31, and "again" fills the queue back up to 32.
    ASSERT_TRUE(WaitUntil([] { return IInternal->Stats[0].iWaiting.load() == 32; }, 2000)) << "room for one more";
    // Quit releases what was never read and says how many.
    INetwork->Quit();
    // Quit frees the 32 unread DataNets and logs the count.
    EXPECT_TRUE(Contains(ReadFile("Network.log"), " [CLIENT] Info: 32 DataNets were deleted before quit"));
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
}

TEST_F(Client, WhenTheServerClosesTheApplicationReadsTheKillSignalLast) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* other = Peer("other");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    char* data = 0;
    unsigned int size = 0;
    ASSERT_EQ(ReceiveUntil(DN_CLIENTS_INFO, &data, &size), DN_CLIENTS_INFO);
    // The other client sends "bye" with mode 'B' and then closes the server. "me" gets the data
    // first and the kill signal after it.
    other->Send(DN_USER, 'B', "bye", 4);
    other->Send(DN_SYSTEM, DN_CLOSE_SERVER);
    ASSERT_EQ(ReceiveUntil(DN_DATA, &data, &size), DN_DATA);
    char* bye = data;
    EXPECT_EQ(ReceiveUntil(DN_CLOSE_SERVER, &data, &size), DN_CLOSE_SERVER);
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 2000));
    EXPECT_EQ(INetwork->ReceiveData(&data, &size), DN_CLOSED);
    EXPECT_EQ(data, nullptr);
    // The payload handed out stays valid after the link has ended, until FreeData is called.
    EXPECT_STREQ(bye, "bye") << "a handed-out payload outlives the connection";
    INetwork->FreeData(bye);
    EXPECT_EQ(bye, nullptr);
    EXPECT_EQ(INetwork->SendData("late", 4, 1), 0) << "the link is gone";
}

// A send cut off in the middle of its DataNet (the server stopped reading)
// leaves the link without framing: whatever followed would be read as the
// rest of the cut payload, so nothing more is sent and the client ends.
TEST_F(Client, AfterASendCutShortNoLaterSendReportsSuccess) {
    FakeServer fake;
    ASSERT_EQ(ConnectToFake(fake), 1);
    sDataNet dn;
    ASSERT_EQ(fake.link.ReceiveCommand(DN_CLIENTS_INFO, &dn, 3000), 0);
    // More than the sockets can hold while the server reads nothing.
    int small = 4096;
    // A small receive buffer on the server's side, with no reads, makes a payload of
    // kNetMaxUserPayload block partway through.
    setsockopt(fake.link.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    std::string big(kNetMaxUserPayload, 'b');
    log_->Reset();
    EXPECT_EQ(INetwork->SendData(big.data(), (int)big.size(), 1), 0);
    // The numbers in the quoted log text are taken as they stand; the check only confirms the send
    // was cut.
    EXPECT_TRUE(log_->Has("[INetwork->SendDataNet(64,66)] Error(2): ")) << "cut in the payload\n" << log_->Tail();
    // The server reads again: what is sent now lands in the cut payload.
    std::atomic<bool> done(false);
    // Reads and discards everything until EOF, an error, or done is set.
    std::thread drain([&] {
        char buf[65536];
        while (!done.load())
            if (fake.link.Readable(10) && recv(fake.link.fd, buf, sizeof(buf), 0) <= 0) break;
    });
    // Even with the server reading again, later sends and queries return 0 because the framing is
    // lost, and the client then ends with DN_CLOSED.
    EXPECT_EQ(INetwork->SendData("after", 6, 1), 0) << "sent into the cut payload, it would never arrive";
    EXPECT_EQ(INetwork->QueryClientsInfo(), 0);
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 3000));
    char* data = 0;
    unsigned int size = 0;
    EXPECT_EQ(ReceiveUntil(-1, &data, &size, 3000), DN_CLOSED);
    done = true;
    drain.join();
}

TEST_F(Client, SendersRacingTheCloseOfTheLinkFailCleanly) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* closer = Peer("closer");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    std::atomic<bool> go(true);
    std::atomic<int> failed(0);
    // Sends and queries run nonstop until told to stop, with a 5 s cap, so some calls fall on the
    // closing link.
    std::thread sender([&] {
        Uint32 start = SDL_GetTicks();
        char payload[512];
        memset(payload, 's', sizeof(payload));
        while (go.load() && SDL_GetTicks() - start < 5000) {
            if (!INetwork->SendData(payload, sizeof(payload), 1)) ++failed;
            INetwork->QueryClientsInfo();
        }
    });
    // Lets the sender run while the link is still up before the close is requested.
    SDL_Delay(100);
    closer->Send(DN_SYSTEM, DN_CLOSE_SERVER);
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsClient(); }, 3000));
    // Gives the sender time to make calls after IsClient has turned false, so that at least one
    // fails.
    SDL_Delay(50);
    go = false;
    sender.join();
    EXPECT_GT(failed.load(), 0) << "sends after the close fail";
}

TEST_F(Client, AFailedThreadStartFailsCleanly) {
    g_noThreads = true;
    // A free port may be taken by another program before the server binds it: try another.
    for (int attempt = 0; attempt < 5; ++attempt) {
        log_->Reset();
        EXPECT_EQ(INetwork->CreateServer(FreePort(), 1, 0), 0);
        if (!log_->Has("Error(4): ")) break;
    }
    // A failed server thread start logs Error(7) followed by SDL's error text.
    EXPECT_TRUE(log_->Has("Error(7): threads are switched off\n")) << log_->Tail();
    g_noThreads = false;
    ASSERT_NE(StartServer(), 0);
    g_noThreads = true;
    log_->Reset();
    // A failed client thread start logs Error(17), and ConnectTo returns 0 without leaving a
    // client.
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 0);
    g_noThreads = false;
    EXPECT_TRUE(log_->Has("Error(17): threads are switched off\n")) << log_->Tail();
    EXPECT_FALSE(INetwork->IsClient());
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me2", 4321), 1) << "the next attempt works";
}

TEST_F(Client, AServerAndAClientInOneProcessDoNotWaitForAPeerThatStopsReading) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* stalled = Peer("stalled", 4321, 4096);
    (void)stalled;
    cNetPeer* reader = Peer("reader");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    // 20 sends of 256 KiB each go to every other client, the stalled peer among them.
    std::string payload(256 * 1024, 'p');
    std::atomic<int> got(0);
    std::thread drain([&] {
        Uint32 start = SDL_GetTicks();
        // Counts user DataNets that reach the reader, giving up after 20 of them or 20 s.
        while (got.load() < 20 && SDL_GetTicks() - start < 20000) {
            sDataNet dn;
            if (reader->Receive(&dn, 500) == 0 && dn.type == DN_USER) ++got;
            delete[] dn.data;
        }
    });
    Uint32 start = SDL_GetTicks();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(INetwork->SendData(payload.data(), (int)payload.size(), 1), 1) << i;
    drain.join();
    EXPECT_EQ(got.load(), 20);
    // The sends finish within 15 s instead of waiting on the peer that does not read, and the
    // server logs that peer by name.
    EXPECT_LT(SDL_GetTicks() - start, 15000u);
    EXPECT_TRUE(Contains(NetworkLog(), "client 'stalled' does not take its data"));
    // The local client is still served.
    char* data = 0;
    unsigned int size = 0;
    // The local client still gets answers after the stall.
    ASSERT_EQ(INetwork->QueryClientsInfo(), 1);
    EXPECT_EQ(ReceiveUntil(DN_CLIENTS_INFO, &data, &size), DN_CLIENTS_INFO);
}

}  // namespace
