// The network interface and its state: Init and its refusals, the log mode,
// the connect time-out, the getters, Info, re-Init after a failed Init, Quit
// while clients are connected and while a worker is busy, and the destructor
// that stops a server left running.
#include "NetFixture.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

// SDL_net's start can be made to fail once.
static std::atomic<bool> g_failNetInit(false);
extern "C" int SDLNet_Init(void) {
    typedef int (*InitFn)(void);
    static InitFn real = (InitFn)dlsym(RTLD_NEXT, "SDLNet_Init");
    if (g_failNetInit.exchange(false)) {
        SDL_SetError("no network today");
        return -1;
    }
    return real();
}

namespace {

TEST(NetworkLife, InitNeedsTheLibrary) {
    LogCapture log("kandorix.log", LOG_LEVEL_INFO, "network test");
    Kandorix_INetwork net;  // as Kandorix.Init makes it
    EXPECT_EQ(net.Init(LOG_NEWFILE), 0);
    EXPECT_TRUE(log.Has(" \xB7 [INetwork->Init()] Error: Kandorix was not initialized.\n"));
    EXPECT_EQ(net.GetMyIP(), 0u);
    EXPECT_EQ(net.GetMyUserName(), nullptr);
    // The time-out needs only the state object.
    const int cases[][2] = {{100, 500}, {-5, 500}, {499, 500}, {500, 500}, {501, 501}, {2000, 2000}};
    for (auto& c : cases) {
        net.SetTimeOut(c[0]);
        EXPECT_EQ(IInternal->iTimeOut, c[1]) << c[0];
    }
}

class Network : public NetTest {};

TEST_F(Network, ASecondInitChangesNothing) {
    ASSERT_NE(StartServer(), 0);
    log_->Reset();
    EXPECT_EQ(INetwork->Init(LOG_NEWFILE), 0);
    EXPECT_TRUE(log_->Has(" \xB7 [INetwork->Init()] Warning: INetwork is already initialized.\n"));
    EXPECT_TRUE(INetwork->IsServer());
    Peer("still");
}

TEST_F(Network, GettersWithoutRolesAndInfoRightAfterInit) {
    EXPECT_FALSE(INetwork->IsServer());
    EXPECT_FALSE(INetwork->IsClient());
    EXPECT_EQ(INetwork->GetMyIP(), 0u);
    EXPECT_EQ(INetwork->GetMyUserName(), nullptr);
    sClientInfo* list = (sClientInfo*)&list;
    EXPECT_EQ(INetwork->GetClientsInfo(&list), 0);
    EXPECT_EQ(list, (sClientInfo*)&list) << "an empty list leaves the pointer";
    std::string before = NetworkLog();
    INetwork->Info();
    EXPECT_EQ(NetworkLog(), before);
    EXPECT_TRUE(Contains(before, " \xB7 INetwork Debug Information\n"));
}

TEST_F(Network, InfoReportsBothRolesAfterTraffic) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* peer = Peer("peer");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    ASSERT_EQ(INetwork->SendData("12345", 5, 1), 1);
    sDataNet dn = NextUser(peer);
    delete[] dn.data;
    ASSERT_TRUE(WaitUntil([] { return IInternal->Stats[0].iInSystem.load() > 0; }, 3000));
    INetwork->Info();
    std::string net = NetworkLog();
    EXPECT_TRUE(Contains(net, "\n \xB7 INetwork Client Statistics:\n"));
    EXPECT_TRUE(Contains(net, "\n \xB7 INetwork Server Statistics:\n"));
    EXPECT_TRUE(Contains(net, "Maximum population "));
    EXPECT_TRUE(Contains(net, "   -> Outcoming: System DataNet  ")) << net;
    EXPECT_GE(IInternal->Stats[0].iOutUser.load(), 1);
    EXPECT_GE(IInternal->Stats[0].iOutBytes.load(), 12 + 5);
}

TEST_F(Network, LogModeZeroWritesNoNetworkLog) {
    INetwork->Quit();
    remove("Network.log");
    ASSERT_EQ(INetwork->Init(0), 1);
    ASSERT_NE(StartServer(), 0);
    Peer("quiet");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    INetwork->Quit();
    EXPECT_FALSE(FileExists("Network.log"));
    EXPECT_FALSE(FileExists("NetworkServerT.log"));
    EXPECT_FALSE(FileExists("NetworkClientT.log"));
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
}

TEST_F(Network, AnInitAfterAFailedOneReplacesWhatThatMade) {
    INetwork->Quit();
    log_->Reset();
    g_failNetInit = true;
    EXPECT_EQ(INetwork->Init(LOG_NEWFILE), 0);
    EXPECT_TRUE(log_->Has(" \xB7 [INetwork->Init()] Error: no network today\n"));
    INetwork->Quit();  // refuses: nothing was started
    EXPECT_TRUE(log_->Has("Warning: INetwork is not initialized.\n"));
    // The failed Init's network log is released by this one (the leak check
    // of the sanitizer build sees it otherwise).
    EXPECT_EQ(INetwork->Init(LOG_NEWFILE), 1);
    ASSERT_NE(StartServer(), 0);
    Peer("works");
}

TEST_F(Network, QuitWhileClientsAreConnected) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    cNetPeer* b = Peer("b");
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    Uint32 start = SDL_GetTicks();
    INetwork->Quit();
    EXPECT_LT(SDL_GetTicks() - start, 1500u);
    EXPECT_FALSE(INetwork->IsServer());
    EXPECT_FALSE(INetwork->IsClient());
    for (cNetPeer* p : {a, b}) {
        sDataNet dn;
        EXPECT_EQ(p->ReceiveCommand(DN_CLOSE_SERVER, &dn, 2000), 0) << "every client gets the kill signal";
        EXPECT_TRUE(p->WaitClosed(2000));
    }
    std::string net = NetworkLog();
    EXPECT_TRUE(Contains(net, " [CLIENT] Warning: Quit() has just closed the client using the smooth way.\n"));
    EXPECT_TRUE(Contains(net, " [SERVER] Warning: Quit() has just closed the server using the smooth way.\n"));
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
}

TEST_F(Network, QuitAfterTheClientEndedByItselfOnlyWaitsForIt) {
    ASSERT_NE(StartServer(), 0);
    ASSERT_EQ(INetwork->ConnectTo("127.0.0.1", port_, "me", 4321), 1);
    ASSERT_EQ(INetwork->QueryKillClient(), 1);
    ASSERT_TRUE(WaitUntil([] { return IInternal->iClientThreadState.load() == 2; }, 3000));
    INetwork->Quit();
    EXPECT_FALSE(Contains(NetworkLog(), "Quit() is going to close the client"));
    EXPECT_EQ(IInternal->pClientThread, nullptr);
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
}

TEST_F(Network, QuitKeepsWaitingForAWorkerInTheMiddleOfABoundedSend) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* sender = Peer("sender");
    // Takes at most 4 KiB (its receive buffer) every 10 ms: each piece of the
    // relay of 8 MiB to it makes progress, and the write ends at its deadline,
    // however fast the server is.
    cNetPeer* slow = Peer("slow", 4321, 4096);
    std::atomic<bool> done(false), relaying(false);
    std::thread drain([&] {
        char buf[4096];
        size_t got = 0;  // more than pings and notices: the relay
        while (!done.load()) {
            ssize_t r = slow->Readable(10) ? recv(slow->fd, buf, sizeof(buf), 0) : 0;
            if (r > 0 && (got += (size_t)r) > 16 * 1024) relaying = true;
            SDL_Delay(10);
        }
    });
    std::string big(8 << 20, 'b');
    ASSERT_TRUE(sender->Send(DN_USER, 'B', big.data(), (Uint32)big.size()));
    // The relay has begun: the server is inside the write.
    EXPECT_TRUE(WaitUntil([&] { return relaying.load(); }, 10000));
    Uint32 start = SDL_GetTicks();
    INetwork->Quit();
    Uint32 spent = SDL_GetTicks() - start;
    done = true;
    drain.join();
    EXPECT_LT(spent, kNetDeadlineMs + 2000) << "one write to its deadline, then the end";
    std::string net = NetworkLog();
    EXPECT_TRUE(Contains(net, " [SERVER] Warning: Quit() has just closed the server using the brute way.\n"))
        << spent << " ms\n" << net;
    EXPECT_EQ(IInternal->iServerThreadState.load(), 2) << "the worker ended by itself";
    sDataNet dn;
    EXPECT_EQ(sender->ReceiveCommand(DN_CLOSE_SERVER, &dn, 2000), 0);
    ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
}

TEST_F(Network, DestroyingTheInterfaceStopsARunningServer) {
    ASSERT_NE(StartServer(), 0);
    cNetPeer* a = Peer("a");
    log_->Reset();
    Kandorix.Quit();  // deletes INetwork without its Quit
    EXPECT_TRUE(log_->Has("[INetwork:~INetwork()] Warning: INetwork is still initialized, use Quit() method"));
    EXPECT_TRUE(Contains(NetworkLog(), " [INetwork:~INetwork()] Warning: the server is still running"));
    sDataNet dn;
    EXPECT_EQ(a->ReceiveCommand(DN_CLOSE_SERVER, &dn, 2000), 0);
    EXPECT_TRUE(a->WaitClosed(2000));
    EXPECT_EQ(IInternal, nullptr);
    SDLNet_Quit();  // the destructor leaves SDL_net started
}

}  // namespace
