// Network tests: a free loopback port, bounded waits, a fixture that starts the
// library (with its log captured) and the network, and helpers that run a
// server and log peers in. Everything stays on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestSupport.h"
#include "net/NetPeer.h"

// A loopback port that refuses every connection for as long as this lives.
// A port that is merely free now may be taken meanwhile by a server of a test
// running next to this one, or be picked as the source port of an attempt to
// reach it, which then meets itself; a bound socket that never listens (and
// has no SO_REUSEADDR) rules out both.
class RefusingPort {
public:
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) { port = BindAnyLoopbackPort(fd_); }
    ~RefusingPort() {
        if (fd_ >= 0) close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    unsigned short port = 0;

private:
    int fd_;
};

inline std::string NetworkLog() { return ReadFile("Network.log"); }
inline std::string ServerThreadLog() { return ReadFile("NetworkServerT.log"); }
inline std::string ClientThreadLog() { return ReadFile("NetworkClientT.log"); }

// The library, its log ("kandorix.log", every level) and the network (its
// logs new files); TearDown stops the network first, then the library.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        remove("Network.log");
        remove("NetworkServerT.log");
        remove("NetworkClientT.log");
        log_.reset(new LogCapture("kandorix.log", LOG_LEVEL_INFO, "network test"));
        ASSERT_EQ(Kandorix.Init(initFlags_), 1);
        ASSERT_EQ(INetwork->Init(LOG_NEWFILE), 1);
        INetwork->SetCoreServerCallback(0);
    }
    void TearDown() override {
        peers_.clear();
        if (INetwork) INetwork->Quit();
        Kandorix.Quit();
        log_.reset();
    }

    // A server on a free port; 0 when it did not start.
    unsigned short StartServer(unsigned int password = 4321) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            unsigned short port = FreePort();
            if (port && INetwork->CreateServer(port, password, 0)) return port_ = port;
        }
        return 0;
    }

    // A peer logged in under name (the test fails when it is refused).
    cNetPeer* Peer(const char* name, unsigned int password = 4321, int rcvbuf = 0) {
        peers_.emplace_back(new cNetPeer);
        cNetPeer* p = peers_.back().get();
        EXPECT_TRUE(p->Connect(port_, rcvbuf));
        EXPECT_EQ(p->Login(name, password), DN_LOGIN_ACCEPTED) << name;
        return p;
    }
    cNetPeer* RawPeer() {
        peers_.emplace_back(new cNetPeer);
        EXPECT_TRUE(peers_.back()->Connect(port_));
        return peers_.back().get();
    }

    // Number of logged-in clients as a fresh list reply shows it (asked by p).
    int ListedClients(cNetPeer* p) {
        if (!p->Send(DN_SYSTEM, DN_CLIENTS_INFO)) return -1;
        sDataNet dn;
        if (p->ReceiveCommand(DN_CLIENTS_INFO, &dn, 3000) != 0) return -1;
        delete[] dn.data;
        return (int)(dn.size / kNetClientInfoSize);
    }

    // The next user DataNet a peer gets (pings and notices skipped), or type 0.
    sDataNet NextUser(cNetPeer* p, Uint32 ms = 3000) {
        sDataNet dn;
        Uint32 start = SDL_GetTicks();
        while (SDL_GetTicks() - start < ms) {
            if (p->Receive(&dn, ms - (SDL_GetTicks() - start)) != 0) break;
            if (dn.type == DN_USER) return dn;
            delete[] dn.data;
        }
        memset(&dn, 0, sizeof(dn));
        return dn;
    }

    std::unique_ptr<LogCapture> log_;
    std::vector<std::unique_ptr<cNetPeer>> peers_;
    unsigned short port_ = 0;
    unsigned int initFlags_ = SDL_INIT_TIMER;
};
