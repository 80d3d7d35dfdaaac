// The server over loopback, driven by bare peers: logins accepted and refused
// with each reason, relay with and without the callback, pings, list replies,
// close requests, and hostile peers (malformed and oversize headers, wrong
// checksums, silent connections, a client that stops reading, crowds that
// never log in, logins and DataNets that trickle in) while the server keeps
// serving the others and loses nothing; bursts of DataNets in one write.
#include "NetFixture.h"

#include <dlfcn.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Every reverse name lookup of this program passes through here (SDL_net
// resolves addresses with gethostbyaddr). While a test holds the gate, each
// lookup waits until the test lets it go, so the test can look at the
// server's port in the middle of CreateServer's lookups.
namespace {
struct sLookupGate {
    std::mutex m;
    std::condition_variable cv;
    bool armed = false;
    int arrived = 0;   // lookups that came while armed
    int released = 0;  // lookups the test let go
};
sLookupGate g_lookups;
}  // namespace

extern "C" struct hostent* gethostbyaddr(const void* addr, socklen_t len, int type) {
    typedef struct hostent* (*Real)(const void*, socklen_t, int);
    static Real real = (Real)dlsym(RTLD_NEXT, "gethostbyaddr");
    {
        std::unique_lock<std::mutex> lock(g_lookups.m);
        if (g_lookups.armed) {
            int me = ++g_lookups.arrived;
            g_lookups.cv.notify_all();
            // Bounded: a test that fails early never leaves a lookup waiting.
            g_lookups.cv.wait_for(lock, std::chrono::seconds(20),
                                  [me] { return !g_lookups.armed || g_lookups.released >= me; });
        }
    }
    return real ? real(addr, len, type) : 0;
}

namespace {

class Server : public NetTest {};

TEST_F(Server, CreateServerResultsAndStates) {
    EXPECT_FALSE(INetwork->IsServer());
    unsigned short port = StartServer();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(INetwork->IsServer());
    // A second server while the thread exists: 0 without a message.
    log_->Reset();
    EXPECT_EQ(INetwork->CreateServer(FreePort(), 1, 0), 0);
    EXPECT_EQ(log_->Tail(), "");
    std::string net = NetworkLog();
    EXPECT_TRUE(Contains(net, " [SERVER] Info: INetwork Server v4.00\n"));
    EXPECT_TRUE(Contains(net, " [SERVER] Info: port        : " + std::to_string(port) + "\n\n"));
}

TEST_F(Server, CreateServerErrorsNameTheirNumberAndHideThePassword) {
    INetwork->Quit();
    log_->Reset();
    EXPECT_EQ(INetwork->CreateServer(FreePort(), 99999, 0), 0);
    EXPECT_TRUE(log_->Has("Error(1): you must init network interface.\n")) << log_->Tail();
    log_->Reset();
    INetwork->SetCoreServerCallback([](void*, int) { return 1; });  // ignored before Init, and the log says so
    EXPECT_TRUE(log_->Has(" \xB7 [INetwork->SetCoreServerCallback()] Error: you must init network interface; the "
                          "callback was not set.\n"))
        << log_->Tail();
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
    // A port in use: the listening socket cannot be opened.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = 0;
    socklen_t len = sizeof(sa);
    ASSERT_EQ(bind(fd, (struct sockaddr*)&sa, sizeof(sa)), 0);
    ASSERT_EQ(listen(fd, 1), 0);
    getsockname(fd, (struct sockaddr*)&sa, &len);
    unsigned short busy = ntohs(sa.sin_port);
    log_->Reset();
    EXPECT_EQ(INetwork->CreateServer(busy, 99999, 0), 0);
    close(fd);
    std::string tail = log_->Tail();
    EXPECT_TRUE(Contains(tail, "[INetwork->CreateServer(" + std::to_string(busy) + ",0,0)] Error(4): ")) << tail;
    EXPECT_FALSE(Contains(tail, "99999"));
    EXPECT_FALSE(INetwork->IsServer());
    EXPECT_NE(StartServer(), 0);  // nothing was left behind
}

TEST_F(Server, LoginsAreAcceptedOrRefusedWithTheirReason) {
    ASSERT_NE(StartServer(0x12345678u), 0);
    cNetPeer* first = Peer("Alice", 0x12345678u);
    ASSERT_TRUE(first->seeded);
    // Only the low 16 bits of a password are sent and compared.
    Peer("Bob", 0xABCD5678u);

    struct Case {
        const char* what;
        std::string payload;  // sent as the login's payload
        bool login;           // a login command, or a user DataNet
        unsigned password;
        int reason;
    };
    const Case cases[] = {
        {"wrong password", std::string("Carol\0", 6), true, 0x12340000u, 0},
        {"not a login", std::string("hello", 5), false, 0x12345678u, 0},
        {"empty name", std::string("\0", 1), true, 0x12345678u, 1},
        {"no payload", std::string(), true, 0x12345678u, 1},
        {"no terminator", std::string("Carol", 5), true, 0x12345678u, 1},
        {"16 characters", std::string("ABCDEFGHIJKLMNOP\0", 17), true, 0x12345678u, 1},
        {"same name in other case", std::string("aLICE\0", 6), true, 0x12345678u, 2},
    };
    for (const Case& c : cases) {
        cNetPeer p;
        ASSERT_TRUE(p.Connect(port_)) << c.what;
        if (c.login) {
            p.Send(DN_SYSTEM, DN_LOGIN, c.payload.data(), (Uint32)c.payload.size(), (Uint16)(c.password & 0xFFFF));
        } else {
            p.Send(DN_USER, 'B', c.payload.data(), (Uint32)c.payload.size());
        }
        sDataNet dn;
        ASSERT_EQ(p.Receive(&dn, 3000), 0) << c.what;
        EXPECT_EQ(dn.type, DN_SYSTEM) << c.what;
        EXPECT_EQ(dn.cmd, DN_LOGIN_DENIED) << c.what;
        EXPECT_EQ(dn.aux, c.reason) << c.what;
        EXPECT_EQ(dn.size, 0u) << c.what;
        EXPECT_TRUE(p.WaitClosed(2000)) << c.what << ": the refused connection is closed";
    }
    // A 15-character name is fine; the server takes 16 clients and refuses the 17th.
    Peer("ABCDEFGHIJKLMNO", 0x12345678u);
    for (int i = 3; i < 16; ++i) Peer(("client" + std::to_string(i)).c_str(), 0x12345678u);
    cNetPeer extra;
    ASSERT_TRUE(extra.Connect(port_));
    Uint16 reason = 0;
    EXPECT_EQ(extra.Login("extra", 0x12345678u, &reason), DN_LOGIN_DENIED);
    EXPECT_EQ(reason, 3);
    EXPECT_EQ(ListedClients(first), 16);
    std::string net = NetworkLog();
    EXPECT_TRUE(Contains(net, "access denied to 'extra': server can not add more client (limit:16).\n"));
    EXPECT_TRUE(Contains(net, "access denied to 'aLICE': duplicated client name.\n"));
    EXPECT_TRUE(Contains(net, "access denied to 'ABCDEFGHIJKLMNO': invalid client name.\n"))
        << "a name without its terminator in reach is shown bounded";
}

TEST_F(Server, TheOthersLearnOfLoginsAndLogouts) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("Ann");
    cNetPeer* b = Peer("Ben");
    sDataNet dn;
    ASSERT_EQ(a->ReceiveCommand(DN_CLIENT_JOINED, &dn, 3000), 0);
    EXPECT_EQ(std::string(dn.data, dn.size), std::string("Ben\0", 4));
    delete[] dn.data;
    b->Send(DN_SYSTEM, DN_QUIT_CLIENT);
    ASSERT_EQ(b->ReceiveCommand(DN_CLOSE_SERVER, &dn, 3000), 0) << "the leaver gets the kill signal";
    EXPECT_TRUE(b->WaitClosed(2000));
    ASSERT_EQ(a->ReceiveCommand(DN_QUIT_CLIENT, &dn, 3000), 0);
    EXPECT_EQ(std::string(dn.data, dn.size), std::string("Ben\0", 4));
    delete[] dn.data;
    EXPECT_EQ(ListedClients(a), 1);
}

// ---------------------------------------------------------------------------
// Relay
// ---------------------------------------------------------------------------
std::atomic<int> g_verdict(1);
std::atomic<int> g_calls(0);
int Verdict(void* data, int size) {
    ++g_calls;
    if (data && size > 0) ((char*)data)[0] = 'V';  // the callback may edit what is relayed
    return g_verdict.load();
}

TEST_F(Server, RelayWithoutAndWithTheCallback) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* from = Peer("from");
    cNetPeer* to1 = Peer("to1");
    cNetPeer* to2 = Peer("to2");
    const std::string payload = "state:42";

    // No callback: '@' to every other client, nothing back to the sender.
    from->Send(DN_USER, 'B', payload.data(), (Uint32)payload.size());
    for (cNetPeer* p : {to1, to2}) {
        sDataNet dn = NextUser(p);
        EXPECT_EQ(dn.cmd, DN_DATA);
        EXPECT_EQ(std::string(dn.data ? dn.data : "", dn.size), payload);
        delete[] dn.data;
    }
    EXPECT_EQ(NextUser(from, 300).type, 0);

    struct Case {
        int verdict;
        int toSender;  // command back to the sender, 0 none
        bool toOthers;
    };
    const Case cases[] = {{0, DN_DATA_DENIED, false}, {1, DN_DATA_VALIDATED, true}, {2, 0, false}};
    INetwork->SetCoreServerCallback(Verdict);
    for (const Case& c : cases) {
        g_verdict = c.verdict;
        from->Send(DN_USER, 'H', payload.data(), (Uint32)payload.size());
        sDataNet back = NextUser(from, c.toSender ? 3000 : 300);
        EXPECT_EQ(back.cmd, c.toSender) << "verdict " << c.verdict;
        if (c.toSender) {
            EXPECT_EQ(std::string(back.data, back.size), "Vtate:42");
        }
        delete[] back.data;
        sDataNet other = NextUser(to1, c.toOthers ? 3000 : 300);
        EXPECT_EQ(other.cmd, c.toOthers ? DN_DATA : 0) << "verdict " << c.verdict;
        delete[] other.data;
        if (c.toOthers) delete[] NextUser(to2).data;
    }
    EXPECT_EQ(g_calls.load(), 3);
    EXPECT_TRUE(Contains(ServerThreadLog(), "unknown CoreServer_Callback() returned value 2. Doing nothing!"));
    INetwork->SetCoreServerCallback(0);
}

// A callback that shuts down: Kandorix.Quit() is refused there (it would free
// the network the thread runs on), INetwork->Quit() stops the server once the
// callback returns (a blocking CreateServer returns); the application's thread
// then closes the network as usual and can start it again.
int QuitsFromTheCallback(void*, int) {
    ++g_calls;
    Kandorix.Quit();
    INetwork->Quit();
    return 1;
}

TEST_F(Server, ACallbackThatQuitsStopsTheServerAndLeavesTheRestToTheApplication) {
    for (int blocking = 0; blocking <= 1; ++blocking) {
        SCOPED_TRACE(blocking ? "blocking server" : "server in the background");
        g_calls = 0;
        log_->Reset();
        INetwork->SetCoreServerCallback(QuitsFromTheCallback);
        // A peer that logs in, sends one piece of user data and waits for the kill signal.
        std::atomic<unsigned short> port(0);
        std::atomic<int> loggedIn(0), killed(0);
        std::thread peer([&] {
            cNetPeer p;
            if (!WaitUntil([&] { return port.load() && p.Connect(port.load()); }, 5000)) return;
            if (p.Login("quitter", 4321) != DN_LOGIN_ACCEPTED) return;
            loggedIn = 1;
            p.Send(DN_USER, 'H', "bye", 3);
            sDataNet dn;
            if (p.ReceiveCommand(DN_CLOSE_SERVER, &dn, 5000) == 0) killed = 1;
            delete[] dn.data;
        });
        int created = 0;
        for (int attempt = 0; attempt < 5 && !created; ++attempt) {
            unsigned short free = FreePort();
            if (!free) continue;
            if (!blocking) {
                created = INetwork->CreateServer(free, 4321, 0);
                if (created) port = free;
            } else {
                port = free;  // the peer connects once the blocking call listens
                created = INetwork->CreateServer(free, 4321, 1);
            }
        }
        if (!blocking) {
            EXPECT_TRUE(WaitUntil([] { return !INetwork->IsServer(); }, 5000));
        }
        peer.join();
        ASSERT_EQ(created, 1);
        EXPECT_EQ(loggedIn.load(), 1);
        EXPECT_EQ(killed.load(), 1) << "the server stopped as Quit stops it";
        EXPECT_EQ(g_calls.load(), 1);
        EXPECT_EQ(INetwork->IsServer(), 0);
        ASSERT_NE(IImage, nullptr) << "the library still runs";
        EXPECT_TRUE(log_->Has(" \xB7 [Kandorix.Quit()] Error: called on the network's server thread"));
        EXPECT_TRUE(log_->Has(" \xB7 [INetwork->Quit()] Warning: called on the server's thread"));

        INetwork->SetCoreServerCallback(0);
        INetwork->Quit();
        ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
        ASSERT_NE(StartServer(), 0) << "the network starts again";
        Peer("after");
        INetwork->Quit();
        ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
    }
}

TEST_F(Server, AZeroSizeUserDataNetIsRelayedAsItCame) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* from = Peer("from");
    cNetPeer* to = Peer("to");
    from->Send(DN_USER, 'H');
    sDataNet dn = NextUser(to);
    EXPECT_EQ(dn.cmd, DN_DATA);
    EXPECT_EQ(dn.size, 0u);
    EXPECT_EQ(dn.data, nullptr);
}

// ---------------------------------------------------------------------------
// Pings, lists and the close request
// ---------------------------------------------------------------------------
TEST_F(Server, PingsAreMeasuredAndListedInSlotOrder) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("one");
    Peer("two");
    Peer("three");
    // One ping answered by a: its ring then holds one round trip.
    sDataNet ping;
    ASSERT_EQ(a->ReceiveCommand(DN_PING, &ping, 3000), 0);
    EXPECT_EQ(ping.size, 0u);
    // SDL_Delay counts whole ticks and may end up to one early; the answer is
    // held back at least 40 ms whatever the tick phase.
    SDL_Delay(45);
    a->Send(DN_SYSTEM, DN_PING);
    SDL_Delay(50);
    ASSERT_TRUE(a->Send(DN_SYSTEM, DN_CLIENTS_INFO));
    sDataNet list;
    ASSERT_EQ(a->ReceiveCommand(DN_CLIENTS_INFO, &list, 3000), 0);
    ASSERT_EQ(list.size, 84u);
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        const unsigned char* e = (const unsigned char*)list.data + i * kNetClientInfoSize;
        EXPECT_STREQ((const char*)e, names[i]);
        EXPECT_EQ(GetLE32(e + 16), 0x7F000001u);
    }
    const unsigned char* first = (const unsigned char*)list.data;
    int current = (int)GetLE32(first + 20), average = (int)GetLE32(first + 24);
    EXPECT_GE(current, 40);
    EXPECT_LT(current, 1000);
    EXPECT_EQ(average, current / 10);
    delete[] list.data;
}

TEST_F(Server, ANewClientStartsWithoutTheRoundTripsOfTheSlotsLastOne) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* first = Peer("first");
    sDataNet ping;
    ASSERT_EQ(first->ReceiveCommand(DN_PING, &ping, 3000), 0);
    SDL_Delay(30);
    first->Send(DN_SYSTEM, DN_PING);
    first->Send(DN_SYSTEM, DN_QUIT_CLIENT);
    EXPECT_TRUE(first->WaitClosed(3000));
    cNetPeer* next = Peer("next");  // takes the same slot
    ASSERT_TRUE(next->Send(DN_SYSTEM, DN_CLIENTS_INFO));
    sDataNet list;
    ASSERT_EQ(next->ReceiveCommand(DN_CLIENTS_INFO, &list, 3000), 0);
    ASSERT_EQ(list.size, (Uint32)kNetClientInfoSize);
    EXPECT_STREQ(list.data, "next");
    EXPECT_EQ(GetLE32((const unsigned char*)list.data + 20), 0u);
    EXPECT_EQ(GetLE32((const unsigned char*)list.data + 24), 0u);
    delete[] list.data;
}

// A server whose SDL started three days ago: a round trip counted from a ping
// never sent would be three days long, and ten of them overflow their sum.
class ServerAfterDays : public NetTest {
protected:
    ServerAfterDays() { FakeClock::Skew(3u * 24 * 3600 * 1000); }
    ~ServerAfterDays() override { FakeClock::Skew(0); }
};

TEST_F(ServerAfterDays, EchoesOfPingsNeverSentAreNoRoundTrips) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("early");
    // Right after its login, before the server's next ping round.
    std::string echoes;
    for (int i = 0; i < 10; ++i) echoes += a->Wire(DN_SYSTEM, DN_PING, 0, 0);
    echoes += a->Wire(DN_SYSTEM, DN_CLIENTS_INFO, 0, 0);
    ASSERT_TRUE(a->SendRaw(echoes.data(), echoes.size()));
    sDataNet list;
    ASSERT_EQ(a->ReceiveCommand(DN_CLIENTS_INFO, &list, 3000), 0);
    ASSERT_EQ(list.size, (Uint32)kNetClientInfoSize);
    // 0 when no ping was out; a real round trip when a round came first.
    int current = (int)GetLE32((const unsigned char*)list.data + 20);
    int average = (int)GetLE32((const unsigned char*)list.data + 24);
    delete[] list.data;
    EXPECT_GE(current, 0);
    EXPECT_LT(current, 60000);
    EXPECT_GE(average, 0);
    EXPECT_LT(average, 60000);
}

TEST_F(Server, ListRepliesForgetClientsThatLeft) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    cNetPeer* c = Peer("c");
    ASSERT_EQ(ListedClients(a), 3);
    sClientInfo* list = 0;
    EXPECT_EQ(INetwork->GetClientsInfo(&list), 3) << "the server builds its replies in the process's list";
    for (cNetPeer* p : {b, c}) {
        p->Send(DN_SYSTEM, DN_QUIT_CLIENT);
        EXPECT_TRUE(p->WaitClosed(3000));
    }
    ASSERT_EQ(ListedClients(a), 1);
    EXPECT_EQ(INetwork->GetClientsInfo(&list), 1) << "no entry of a client that has left";
    EXPECT_STREQ(list[0].szName, "a");
    // Socket handles are written in full, not cut to 32 bits.
    std::string net = NetworkLog();
    size_t at = net.find("client 'a' logged in, it's using socket 0x");
    ASSERT_NE(at, std::string::npos);
    std::string hex = net.substr(at + 42, net.find('.', at + 42) - (at + 42));
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    EXPECT_GT(hex.size(), 8u) << "a 64-bit heap address: " << hex;
}

TEST_F(Server, AnyClientCanCloseTheServer) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    b->Send(DN_SYSTEM, DN_CLOSE_SERVER);
    sDataNet dn;
    for (cNetPeer* p : {a, b}) {
        ASSERT_EQ(p->ReceiveCommand(DN_CLOSE_SERVER, &dn, 3000), 0);
        EXPECT_TRUE(p->WaitClosed(2000));
    }
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsServer(); }, 2000));
    EXPECT_TRUE(Contains(ServerThreadLog(), " [SERVER] Client 'b' has requested a CLOSE SERVER signal.\n"));
    // The ended thread keeps its pointer: no new server until Quit and Init.
    EXPECT_EQ(INetwork->CreateServer(FreePort(), 1, 0), 0);
    INetwork->Quit();
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
    EXPECT_NE(StartServer(), 0);
}

TEST_F(Server, AnUnknownSystemCommandEndsTheServerWithItsCode) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    a->Send(DN_SYSTEM, 'Z');
    EXPECT_TRUE(a->WaitClosed(3000));
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsServer(); }, 2000));
    EXPECT_TRUE(Contains(ServerThreadLog(), "internal failure! (bFlagErr:190)."));
}

TEST_F(Server, BlockingCreateServerReturnsWhenTheServerHasEnded) {
    unsigned short port = FreePort();
    std::atomic<bool> returned(false);
    std::thread closer([port, &returned] {
        // CreateServer's name lookups may wait seconds for a resolver before
        // the port opens: the closer starts once the server runs.
        WaitUntil([&] { return INetwork->IsServer() || returned.load(); }, 60000);
        if (returned.load()) return;
        cNetPeer p;
        for (int i = 0; i < 500 && !p.Connect(port); ++i) SDL_Delay(10);
        bool sent = p.Login("closer", 7, 0, 20000) == DN_LOGIN_ACCEPTED && p.Send(DN_SYSTEM, DN_CLOSE_SERVER);
        EXPECT_TRUE(sent) << "the closer could not log in and ask the server to close";
        // The watchdog: a server that does not end fails the test instead of
        // hanging it, and is stopped as Quit stops it.
        if (!sent || !WaitUntil([&] { return returned.load(); }, 30000)) {
            ADD_FAILURE() << "the blocking CreateServer had not returned; the server is stopped";
            IInternal->bServer = 0;
        }
        p.WaitClosed(returned.load() ? 0 : 3000);
    });
    EXPECT_EQ(INetwork->CreateServer(port, 7, 1), 1);
    returned = true;
    closer.join();
    EXPECT_FALSE(INetwork->IsServer());
    EXPECT_TRUE(Contains(ServerThreadLog(), "Client 'closer' has requested a CLOSE SERVER signal."));
    EXPECT_NE(StartServer(), 0) << "a new server may start at once";
}

// While CreateServer waits for its name lookups the port is not open yet: a
// connection made then is refused (a client retries it) rather than accepted
// and left without a login answer until the lookups are over.
TEST_F(Server, NoConnectionIsTakenWhileCreateServerLooksUpItsName) {
    unsigned short port = FreePort();
    {
        std::lock_guard<std::mutex> lock(g_lookups.m);
        g_lookups.armed = true;
        g_lookups.arrived = g_lookups.released = 0;
    }
    std::atomic<int> result(-1);
    std::thread creator([&] {
        int r = INetwork->CreateServer(port, 4321, 0);
        std::lock_guard<std::mutex> lock(g_lookups.m);
        result = r;
        g_lookups.cv.notify_all();
    });
    int held = 0;
    for (;;) {
        std::unique_lock<std::mutex> lock(g_lookups.m);
        bool waiting = g_lookups.cv.wait_for(lock, std::chrono::seconds(20),
                                             [&] { return g_lookups.arrived > held || result.load() != -1; });
        if (!waiting || g_lookups.arrived == held) break;  // CreateServer is done (or stuck: see below)
        ++held;
        cNetPeer probe;
        EXPECT_FALSE(probe.Connect(port)) << "the port took a connection during name lookup " << held;
        g_lookups.released = held;
        g_lookups.cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(g_lookups.m);
        g_lookups.armed = false;
        g_lookups.cv.notify_all();
    }
    creator.join();
    ASSERT_EQ(result.load(), 1);
    EXPECT_GE(held, 1) << "CreateServer made no name lookup: the test saw nothing";
    port_ = port;
    cNetPeer* p = Peer("after");
    EXPECT_EQ(ListedClients(p), 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hostile peers
// ---------------------------------------------------------------------------
namespace {

// A header with any fields, scrambled as on the wire.
std::string RawHeader(Uint8 type, Uint8 cmd, Uint32 size, Uint32 checksum = 0) {
    sDataNet dn = {type, cmd, 0, size, checksum, 0};
    std::string out(kNetHeaderSize, '\0');
    PutDataNetHeader((unsigned char*)&out[0], dn);
    cInternalNetwork::CryptXOR32(&out[0], kNetHeaderSize);
    return out;
}

// The bystanders still talk through the server: a relay from one to the other.
void ExpectServing(cNetPeer* a, cNetPeer* b, const std::string& what) {
    std::string text = "still here after " + what;
    ASSERT_TRUE(a->Send(DN_USER, 'B', text.data(), (Uint32)text.size())) << what;
    sDataNet dn;
    memset(&dn, 0, sizeof(dn));
    Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() - start < 3000 && b->Receive(&dn, 3000) == 0 && dn.type != DN_USER) {
        delete[] dn.data;
        dn.data = 0;
    }
    EXPECT_EQ(std::string(dn.data ? dn.data : "", dn.size), text) << what;
    delete[] dn.data;
}

}  // namespace

TEST_F(Server, MalformedHeadersBeforeLoginCloseOnlyThatConnection) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    cNetPeer wire;  // only used to seal a valid login
    std::string login = wire.Wire(DN_SYSTEM, DN_LOGIN, "mallory", 8, 4321 & 0xFFFF);
    std::string badSum = login;
    badSum[kNetHeaderSize + 2] ^= 0x01;  // one payload bit
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;  // the receive error in the library's log
    };
    const Case cases[] = {
        {"a 4 GiB size", RawHeader(DN_SYSTEM, DN_LOGIN, 0xFFFFFFF0u), "Error(2): network connection failed!"},
        {"a login larger than a name needs", RawHeader(DN_SYSTEM, DN_LOGIN, kNetMaxLoginPayload + 1),
         "Error(2): network connection failed!"},
        {"a wrong checksum", badSum, "Error(5): refused a hacking attack!"},
        {"a made-up checksum", RawHeader(DN_SYSTEM, DN_LOGIN, 0, 0xDEADBEEFu), "Error(5): refused a hacking attack!"},
        {"a header cut short", login.substr(0, 5), "Error(4): refused a hacking attack!"},
        {"a payload cut short", login.substr(0, kNetHeaderSize + 3), "Error(3): network connection failed!"},
    };
    for (const Case& c : cases) {
        log_->Reset();
        cNetPeer* p = RawPeer();
        Uint32 start = SDL_GetTicks();
        ASSERT_TRUE(p->SendRaw(c.bytes.data(), c.bytes.size())) << c.what;
        sDataNet dn;
        EXPECT_EQ(p->Receive(&dn, 2000), 1) << c.what << ": closed without an answer";
        EXPECT_LT(SDL_GetTicks() - start, 1500u) << c.what;
        EXPECT_TRUE(log_->Has(c.logged)) << c.what << "\n" << log_->Tail();
        ExpectServing(a, b, c.what);
    }
    EXPECT_EQ(ListedClients(a), 2);
}

TEST_F(Server, BrokenDataNetsFromAClientDropOnlyThatClient) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    struct Case {
        const char* what;
        std::string (*bytes)(cNetPeer* m);
        int killSignal;  // another type is dropped with the kill signal, a failed receive without
        const char* logged;
    };
    const Case cases[] = {
        {"another type", [](cNetPeer* m) { return m->Wire('A', 'x', "xy", 2); }, 1, ""},
        {"a size past 16 MiB", [](cNetPeer*) { return RawHeader(DN_USER, 'B', kNetMaxUserPayload + 1); }, 0,
         "Error(2): network connection failed!"},
        {"a wrong checksum",
         [](cNetPeer* m) { return m->Wire(DN_SYSTEM, DN_PING, 0, 0).substr(0, 8) + std::string(4, 'x'); }, 0,
         "Error(5): refused a hacking attack!"},
        {"a replayed DataNet",
         [](cNetPeer* m) {
             std::string ping = m->Wire(DN_SYSTEM, DN_PING, 0, 0);
             return ping + ping;
         },
         0, "Error(6): refused a hacking attack!"},
    };
    int n = 0;
    for (const Case& c : cases) {
        log_->Reset();
        cNetPeer* m = Peer(("m" + std::to_string(n++)).c_str());
        std::string bytes = c.bytes(m);
        ASSERT_TRUE(m->SendRaw(bytes.data(), bytes.size())) << c.what;
        sDataNet dn;
        if (c.killSignal) {
            EXPECT_EQ(m->ReceiveCommand(DN_CLOSE_SERVER, &dn, 3000), 0) << c.what;
        } else {
            int r = 0;
            while ((r = m->Receive(&dn, 3000)) == 0 && dn.cmd != DN_CLOSE_SERVER) delete[] dn.data;
            EXPECT_NE(r, 0) << c.what << ": dropped without the kill signal";
        }
        EXPECT_TRUE(m->WaitClosed(3000)) << c.what;
        EXPECT_TRUE(log_->Has(c.logged)) << c.what << "\n" << log_->Tail();
        ExpectServing(a, b, c.what);
    }
    EXPECT_EQ(ListedClients(a), 2);
}

TEST_F(Server, AHeaderThatArrivesInTwoPiecesIsAccepted) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    std::string w = a->Wire(DN_USER, 'B', "split", 5);
    ASSERT_TRUE(a->SendRaw(w.data(), 5));
    SDL_Delay(60);
    ASSERT_TRUE(a->SendRaw(w.data() + 5, w.size() - 5));
    sDataNet dn = NextUser(b);
    EXPECT_EQ(std::string(dn.data ? dn.data : "", dn.size), "split");
    delete[] dn.data;
}

TEST_F(Server, ASilentConnectionIsClosedAfterThreeSecondsAndBlocksNoOne) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* silent = RawPeer();
    cNetPeer* half = RawPeer();
    half->SendRaw(RawHeader(DN_SYSTEM, DN_LOGIN, 5).data(), kNetHeaderSize);  // a header, then nothing
    Uint32 start = SDL_GetTicks();
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    EXPECT_LT(SDL_GetTicks() - start, 1500u) << "logins go on while others stay silent";
    ExpectServing(a, b, "two silent connections");
    EXPECT_TRUE(half->WaitClosed(2000));
    EXPECT_TRUE(silent->WaitClosed(5000));
    Uint32 spent = SDL_GetTicks() - start;
    EXPECT_GE(spent, kNetLoginSilenceMs - 100);
    EXPECT_LT(spent, kNetLoginSilenceMs + 1500);
    EXPECT_TRUE(Contains(NetworkLog(), "sent no login within 3000 ms; closed."));
    ExpectServing(b, a, "the close");
}

TEST_F(Server, AClientThatStopsReadingIsDroppedAndTheOthersLoseNothing) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* sender = Peer("sender");
    cNetPeer* reader = Peer("reader");
    cNetPeer* stalled = Peer("stalled", 4321, 4096);  // never reads again
    (void)stalled;
    const int kCount = 40;
    const size_t kSize = 256 * 1024;
    std::atomic<int> got(0), intact(0);
    std::thread drain([&] {
        Uint32 start = SDL_GetTicks();
        while (got.load() < kCount && SDL_GetTicks() - start < 30000) {
            sDataNet dn;
            if (reader->Receive(&dn, 1000) != 0) continue;
            if (dn.type == DN_USER) {
                std::string expect(kSize, (char)('A' + got.load() % 26));
                if (dn.size == kSize && memcmp(dn.data, expect.data(), kSize) == 0) ++intact;
                ++got;
            }
            delete[] dn.data;
        }
    });
    std::string payload;
    for (int i = 0; i < kCount; ++i) {
        payload.assign(kSize, (char)('A' + i % 26));
        ASSERT_TRUE(sender->Send(DN_USER, 'B', payload.data(), (Uint32)kSize));
    }
    drain.join();
    EXPECT_EQ(got.load(), kCount);
    EXPECT_EQ(intact.load(), kCount) << "every payload arrives whole and in order";
    EXPECT_TRUE(Contains(NetworkLog(), " [SERVER] Warning: client 'stalled' does not take its data. Removing client.\n"));
    EXPECT_EQ(ListedClients(sender), 2);
}

TEST_F(Server, WrongPasswordsFromOneAddressAreSlowed) {
    ASSERT_NE(StartServer(4321), 0);
    for (int i = 0; i <= kNetFreeFailures; ++i) {
        cNetPeer p;
        ASSERT_TRUE(p.Connect(port_));
        Uint16 reason = 99;
        EXPECT_EQ(p.Login("guess", 1111, &reason), DN_LOGIN_DENIED);
        EXPECT_EQ(reason, 0);
    }
    // Locked out for a second: even the right password is not looked at.
    cNetPeer early;
    ASSERT_TRUE(early.Connect(port_));
    EXPECT_EQ(early.Login("guess", 4321), DN_LOGIN_DENIED);
    EXPECT_TRUE(Contains(NetworkLog(), "too many wrong passwords from 127.0.0.1"));
    SDL_Delay(kNetFirstLockMs + 100);
    cNetPeer late;
    ASSERT_TRUE(late.Connect(port_));
    EXPECT_EQ(late.Login("guess", 4321), DN_LOGIN_ACCEPTED);
    std::string logs = NetworkLog() + ServerThreadLog() + ReadFile("kandorix.log");
    EXPECT_FALSE(Contains(logs, "1111"));
    EXPECT_FALSE(Contains(logs, "4321"));
}

TEST_F(Server, NoLogLineShowsALoginsPasswordBits) {
    ASSERT_NE(StartServer(0x5A5A1234u), 0);
    cNetPeer* a = Peer("a", 0x5A5A1234u);
    // A logged-in client that sends a login again stops the server, whose
    // closing diagnostic describes that DataNet.
    a->Send(DN_SYSTEM, DN_LOGIN, "a", 2, 0x1234);
    EXPECT_TRUE(a->WaitClosed(3000));
    EXPECT_TRUE(WaitUntil([] { return !INetwork->IsServer(); }, 2000));
    std::string net = NetworkLog();
    EXPECT_TRUE(Contains(ServerThreadLog(), "(bFlagErr:138)")) << ServerThreadLog();
    EXPECT_TRUE(Contains(net, " - Type: 32 - Cmd: 38 - Aux: 0 - Size: 2\n")) << net;
    std::string logs = net + ServerThreadLog() + ReadFile("kandorix.log");
    EXPECT_FALSE(Contains(logs, std::to_string(0x1234)));
    EXPECT_FALSE(Contains(logs, std::to_string(0x5A5A1234u)));
}

TEST_F(Server, NamesWithControlBytesAreShownWithQuestionMarks) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a\x01z\x7F\xE9");
    (void)a;
    EXPECT_TRUE(Contains(NetworkLog(), "client 'a?z?\xE9' logged in")) << NetworkLog();
}

// ---------------------------------------------------------------------------
// Crowds that never log in, slow senders, and DataNets that come in bursts.
// The crowds connect from other loopback addresses than the clients.
// ---------------------------------------------------------------------------
namespace {

// Connections from one address that never send a byte (and are not reopened).
std::vector<std::unique_ptr<cNetPeer>> OpenSilent(unsigned short port, const char* from, int n) {
    std::vector<std::unique_ptr<cNetPeer>> out;
    for (int i = 0; i < n; ++i) {
        out.emplace_back(new cNetPeer);
        EXPECT_TRUE(out.back()->Connect(port, 0, from)) << from;
        PaceConnects((size_t)i);
    }
    return out;
}

// Waits up to ms until at least want of these connections have been closed
// by the server; how many were closed.
int WaitForClosed(std::vector<std::unique_ptr<cNetPeer>>& conns, int want, Uint32 ms) {
    int closed = 0;
    Uint32 start = SDL_GetTicks();
    do {
        for (auto& c : conns) {
            if (c->fd < 0 || !c->Readable(0)) continue;
            char byte;
            if (recv(c->fd, &byte, 1, 0) <= 0) {
                c->Close();
                ++closed;
            }
        }
        if (closed >= want) break;
        SDL_Delay(5);
    } while (SDL_GetTicks() - start < ms);
    return closed;
}

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(Server, ACrowdThatReconnectsAtOnceShutsOutNoOtherAddress) {
    ASSERT_NE(StartServer(), 0);
    cNetCrowd crowd;
    Uint32 start = SDL_GetTicks();
    ASSERT_TRUE(crowd.Start(port_, "127.0.0.2", 40, cNetCrowd::kSilent));
    // The crowd holds more connections than there are places: wait until the
    // server has turned some away, so that every login below meets the storm.
    ASSERT_TRUE(WaitUntil([&] { return crowd.Closed() >= 8; }, 5000));
    for (int i = 0; i < 20; ++i) {
        cNetPeer p;
        ASSERT_TRUE(p.Connect(port_)) << i;
        EXPECT_EQ(p.Login(("honest" + std::to_string(i)).c_str(), 4321, 0, 5000), DN_LOGIN_ACCEPTED) << i;
    }
    EXPECT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "kit", 4321), 1) << log_->Tail();
    EXPECT_GT(crowd.Closed(), 8);
    crowd.Stop();
    // One report a second at most, however often the crowd came back.
    std::string net = NetworkLog();
    int reports = CountOf(net, " waiting ones closed to make room, the latest from 127.0.0.2 (32 logins may wait at "
                               "once, 8 from one address).\n");
    EXPECT_GE(reports, 1);
    EXPECT_LE(reports, (int)((SDL_GetTicks() - start) / kNetRefusalReportMs) + 2) << net.size() << " bytes";
    EXPECT_LT(net.size(), 64u * 1024);
}

TEST_F(Server, EachAddressKeepsItsShareOfTheWaitingPlaces) {
    ASSERT_NE(StartServer(), 0);
    // One address beyond its share: its oldest make room for its newest, one
    // for each (closed for their silence, all would go at once).
    auto mine = OpenSilent(port_, "127.0.0.3", kNetPendingShare + 4);
    EXPECT_EQ(WaitForClosed(mine, 4, 5000), 4);
    cNetPeer late;
    ASSERT_TRUE(late.Connect(port_, 0, "127.0.0.3"));
    EXPECT_EQ(late.Login("late", 4321), DN_LOGIN_ACCEPTED) << "a newcomer from a busy address gets its turn";
    // Every place taken by four addresses: one that holds the most makes room
    // for a fifth address.
    mine.clear();
    auto a = OpenSilent(port_, "127.0.0.4", kNetPendingShare);
    auto b = OpenSilent(port_, "127.0.0.5", kNetPendingShare);
    auto c = OpenSilent(port_, "127.0.0.6", kNetPendingShare);
    auto d = OpenSilent(port_, "127.0.0.7", kNetPendingShare);
    Peer("fifth");
    EXPECT_TRUE(Contains(NetworkLog(), " waiting ones closed to make room")) << NetworkLog();
}

TEST_F(Server, LoginsThatTrickleInDelayNoOtherLogin) {
    ASSERT_NE(StartServer(), 0);
    // 32 trickling logins, each address within its share: every place is taken.
    cNetCrowd crowds[4];
    const char* from[4] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(crowds[k].Start(port_, from[k], kNetPendingShare, cNetCrowd::kDribble, 200));
    // Each is closed when it passes its deadline, and comes back.
    ASSERT_TRUE(WaitUntil([&] { return crowds[0].Closed() >= 1; }, 5000));
    for (int i = 0; i < 10; ++i) {
        cNetPeer p;
        ASSERT_TRUE(p.Connect(port_)) << i;
        // Generous: a server that reads each trickle to its deadline takes seconds per login.
        EXPECT_EQ(p.Login(("honest" + std::to_string(i)).c_str(), 4321, 0, 3000), DN_LOGIN_ACCEPTED) << i;
    }
    EXPECT_TRUE(log_->Has("Error(4): refused a hacking attack!")) << "the trickles fail as cut headers";
    for (cNetCrowd& c : crowds) c.Stop();
}

TEST_F(Server, ASlowSenderHoldsUpNoOtherRelayAndMeetsItsDeadline) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    cNetPeer* slow = Peer("slow");
    // 16 MiB announced, one byte of it every 900 ms.
    std::string head = RawHeader(DN_USER, 'B', kNetMaxUserPayload);
    ASSERT_TRUE(slow->SendRaw(head.data(), head.size()));
    std::atomic<bool> done(false);
    std::thread trickle([&] {
        for (int waited = 0; !done.load(); waited += 10) {
            SDL_Delay(10);
            if (waited % 900 == 0) slow->SendRaw("x", 1);
        }
    });
    Uint32 start = SDL_GetTicks();
    log_->Reset();
    for (int i = 0; i < 30; ++i) ExpectServing(a, b, "relay " + std::to_string(i) + " behind a slow sender");
    EXPECT_LT(SDL_GetTicks() - start, kNetDeadlineMs) << "the relays did not wait for the slow DataNet";
    EXPECT_TRUE(slow->WaitClosed(kNetDeadlineMs + 5000)) << "the slow DataNet has its deadline";
    done = true;
    trickle.join();
    EXPECT_TRUE(log_->Has("Error(3): network connection failed!")) << log_->Tail();
    EXPECT_EQ(ListedClients(a), 2);
}

TEST_F(Server, ABurstOfDataNetsIsHandledInOrderUpToTheOneThatDropsItsSender) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    // One write: 300 user DataNets, a leave request, then more that must not be relayed.
    std::string burst;
    for (int i = 0; i < 300; ++i) {
        std::string text = "n" + std::to_string(i);
        burst += a->Wire(DN_USER, 'B', text.data(), (Uint32)text.size());
    }
    burst += a->Wire(DN_SYSTEM, DN_QUIT_CLIENT, 0, 0);
    for (int i = 0; i < 5; ++i) burst += a->Wire(DN_USER, 'B', "after", 5);
    ASSERT_TRUE(a->SendRaw(burst.data(), burst.size()));
    int next = 0;
    sDataNet dn;
    while (b->Receive(&dn, 3000) == 0) {
        int quit = dn.cmd == DN_QUIT_CLIENT;
        if (dn.type == DN_USER) {
            EXPECT_EQ(std::string(dn.data, dn.size), "n" + std::to_string(next)) << "in order";
            ++next;
        }
        delete[] dn.data;
        if (quit) break;
    }
    EXPECT_EQ(next, 300);
    EXPECT_TRUE(a->WaitClosed(3000));
    EXPECT_EQ(ListedClients(b), 1) << "nothing after the leave request was taken from it";
}

TEST_F(Server, DataNetsSentRightBehindTheLoginAreReadOnTheNewLink) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* b = Peer("b");
    cNetPeer a;
    ASSERT_TRUE(a.Connect(port_));
    // The login and, in the same write, a relay sealed as the accepted link expects it.
    std::string out = a.Wire(DN_SYSTEM, DN_LOGIN, "a", 2, 4321);
    a.Seed(kNetLoginSeed);
    out += a.Wire(DN_USER, 'B', "early", 5);
    ASSERT_TRUE(a.SendRaw(out.data(), out.size()));
    sDataNet dn;
    ASSERT_EQ(a.Receive(&dn, 3000), 0);
    EXPECT_EQ(dn.cmd, DN_LOGIN_ACCEPTED);
    delete[] dn.data;
    dn = NextUser(b);
    EXPECT_EQ(std::string(dn.data ? dn.data : "", dn.size), "early");
    delete[] dn.data;
}

// ---------------------------------------------------------------------------
// A busy server judges its peers by what they sent, not by its own delay
// ---------------------------------------------------------------------------
namespace {

// Reads a peer's link on a thread of its own, at most `chunk` bytes per read
// and then a pause of `pauseMs` (0: as fast as the bytes come), and keeps the
// user DataNets it carries: the payloads of small ones, and how many large
// ones came whole. Pings go unanswered, which the server allows.
class LinkReader {
public:
    LinkReader(cNetPeer* peer, size_t chunk, Uint32 pauseMs) : peer_(peer), chunk_(chunk), pauseMs_(pauseMs) {
        memset(&gather_, 0, sizeof(gather_));
        thread_ = std::thread([this] { Run(); });
    }
    ~LinkReader() {
        stop_ = true;
        thread_.join();
        GatherClear(&gather_);
    }

    bool Closed() const { return closed_.load(); }  // by the server
    bool Broken() const { return broken_.load(); }  // a DataNet that failed the reader's checks
    int WholeLarge() const { return wholeLarge_.load(); }
    std::vector<std::string> Small() const {
        std::lock_guard<std::mutex> lock(m_);
        return small_;
    }

    static const Uint32 kLarge = 8u << 20;
    static const char kLargeFill = 'x';

private:
    void Run() {
        std::vector<char> buf(chunk_);
        while (!stop_.load() && !closed_.load() && !broken_.load()) {
            if (!peer_->Readable(20)) continue;
            ssize_t n = recv(peer_->fd, buf.data(), buf.size(), 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) closed_ = true;
            if (n > 0) Take(buf.data(), (Uint32)n);
            if (pauseMs_) SDL_Delay(pauseMs_);
        }
    }
    void Take(const char* p, Uint32 n) {
        const sReadLimits limits = {kNetMaxUserPayload, kNetMaxUserPayload, 0, 0};
        for (Uint32 at = 0; at < n;) {
            Uint32 used = 0;
            sDataNet dn;
            int r = GatherFeed(&gather_, p + at, n - at, &used, limits, &peer_->recvIndex, peer_->recvState, &dn);
            at += used;
            if (r == kNetGatherMore) return;
            if (r != 0) {
                broken_ = true;
                return;
            }
            if (dn.type == DN_USER && dn.size == kLarge)
                wholeLarge_ += std::string(dn.data, dn.size) == std::string(kLarge, kLargeFill);
            else if (dn.type == DN_USER) {
                std::lock_guard<std::mutex> lock(m_);
                small_.push_back(std::string(dn.data, dn.size));
            }
            delete[] dn.data;
        }
    }

    cNetPeer* peer_;
    size_t chunk_;
    Uint32 pauseMs_;
    sDataNetGather gather_;
    std::atomic<bool> stop_{false}, closed_{false}, broken_{false};
    std::atomic<int> wholeLarge_{0};
    mutable std::mutex m_;
    std::vector<std::string> small_;
    std::thread thread_;
};

// The 100-byte payload of the k-th DataNet of a steady sender, and half of its wire form.
std::string SteadyPayload(int k) {
    std::string p = "steady " + std::to_string(k) + " ";
    p.resize(100, '.');
    return p;
}
const size_t kHalf = (kNetHeaderSize + 100) / 2;

}  // namespace

// The server thread waits in its relay of a large DataNet to a client that
// reads slowly. A client that sends its DataNets in halves 300 ms apart has
// its bytes waiting unread meanwhile: it stays, and every DataNet of it gets
// through. A client that sent half a DataNet and then nothing is dropped.
TEST_F(Server, ASlowRelayCostsAClientThatSendsSteadilyNothingAndStillDropsOneThatStops) {
    ASSERT_NE(StartServer(), 0);
    // Logins fill the slots in order, and a relay visits them in that order:
    // it waits for the slow reader before it reaches anyone else.
    cNetPeer* reader = Peer("reader", 4321, 64 * 1024);
    cNetPeer* steady = Peer("steady");
    cNetPeer* stops = Peer("stops");
    cNetPeer* bulk = Peer("bulk");
    LinkReader atReader(reader, 64 * 1024, 30);  // about 2 MiB/s: the 8 MiB relay takes seconds
    LinkReader atSteady(steady, 1 << 20, 0), atStops(stops, 1 << 20, 0), atBulk(bulk, 1 << 20, 0);

    std::string half = stops->Wire(DN_USER, 'B', SteadyPayload(99).data(), 100).substr(0, kHalf);
    ASSERT_TRUE(stops->SendRaw(half.data(), half.size()));
    // The steady sender is always in the middle of a DataNet: each write ends
    // one and begins the next.
    const int kSteady = 8;
    std::string wire;
    for (int k = 0; k < kSteady; ++k) wire += steady->Wire(DN_USER, 'B', SteadyPayload(k).data(), 100);
    ASSERT_TRUE(steady->SendRaw(wire.data(), kHalf));
    std::thread big([&] {
        std::string payload(LinkReader::kLarge, LinkReader::kLargeFill);
        EXPECT_TRUE(bulk->Send(DN_USER, 'B', payload.data(), (Uint32)payload.size()));
    });
    bool sending = true;
    for (size_t at = kHalf; at < wire.size() && sending; at += 2 * kHalf) {
        SDL_Delay(300);
        sending = steady->SendRaw(wire.data() + at, std::min(2 * kHalf, wire.size() - at));
    }
    big.join();
    EXPECT_TRUE(sending) << "the steady sender's link stays open";

    // Generous bounds that only catch a hang.
    EXPECT_TRUE(WaitUntil([&] { 
        return atReader.Small().size() >= (size_t)kSteady || atReader.Closed() || atSteady.Closed();
    }, 30000));
    EXPECT_TRUE(WaitUntil([&] { return atStops.Closed(); }, 10000)) << "the client that stopped is dropped";
    EXPECT_EQ(atReader.WholeLarge(), 1);
    std::vector<std::string> got = atReader.Small();
    ASSERT_EQ(got.size(), (size_t)kSteady) << "every DataNet of the steady sender arrives";
    for (int k = 0; k < kSteady; ++k) EXPECT_EQ(got[k], SteadyPayload(k)) << "in order and whole";
    EXPECT_FALSE(atSteady.Closed());
    EXPECT_FALSE(atReader.Closed());
    EXPECT_FALSE(atBulk.Closed());
    EXPECT_FALSE(atReader.Broken() || atSteady.Broken() || atBulk.Broken());
    std::string netLog = NetworkLog();
    EXPECT_TRUE(Contains(netLog, " [SERVER] Info: client 'stops' logged out")) << netLog;
    for (const char* name : {"'reader'", "'steady'", "'bulk'"})
        EXPECT_FALSE(Contains(netLog, std::string(" [SERVER] Info: client ") + name + " logged out")) << name;
    EXPECT_TRUE(log_->Has("Error(3): network connection failed!")) << "the stopped DataNet failed as cut\n"
                                                                     << log_->Tail();
}

namespace {
// Holds the server thread for longer than a DataNet's deadline when the data is "hold".
int HoldPastTheDeadline(void* data, int size) {
    if (size == 4 && memcmp(data, "hold", 4) == 0) SDL_Delay(kNetDeadlineMs + 500);
    return 1;
}
}  // namespace

// The application's callback keeps the server thread longer than a DataNet
// may take. A DataNet begun before and finished 300 ms later is taken; one
// that stopped halfway is still dropped.
TEST_F(Server, ACallbackThatHoldsTheServerPastADeadlineCostsNoClientItsDataNet) {
    INetwork->SetCoreServerCallback(HoldPastTheDeadline);
    ASSERT_NE(StartServer(), 0);
    // Slots in login order: both halves ahead of the hold are read before it.
    cNetPeer* steady = Peer("steady");
    cNetPeer* stops = Peer("stops");
    cNetPeer* holder = Peer("holder");
    cNetPeer* other = Peer("other");
    std::string wire = steady->Wire(DN_USER, 'B', SteadyPayload(0).data(), 100);
    std::string half = stops->Wire(DN_USER, 'B', SteadyPayload(1).data(), 100).substr(0, kHalf);
    ASSERT_TRUE(steady->SendRaw(wire.data(), kHalf));
    ASSERT_TRUE(stops->SendRaw(half.data(), half.size()));
    ASSERT_TRUE(holder->Send(DN_USER, 'B', "hold", 4));
    SDL_Delay(300);
    ASSERT_TRUE(steady->SendRaw(wire.data() + kHalf, wire.size() - kHalf));

    sDataNet dn = NextUser(other, kNetDeadlineMs + 10000);
    EXPECT_EQ(std::string(dn.data ? dn.data : "", dn.size), "hold");
    delete[] dn.data;
    dn = NextUser(other, 5000);
    EXPECT_EQ(std::string(dn.data ? dn.data : "", dn.size), SteadyPayload(0)) << "the DataNet begun before the hold";
    delete[] dn.data;
    EXPECT_TRUE(stops->WaitClosed(5000)) << "the client that stopped is dropped";
    std::string netLog = NetworkLog();
    EXPECT_TRUE(Contains(netLog, " [SERVER] Info: client 'stops' logged out")) << netLog;
    EXPECT_FALSE(Contains(netLog, " [SERVER] Info: client 'steady' logged out")) << netLog;
}
