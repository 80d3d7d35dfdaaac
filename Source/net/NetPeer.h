// A bare DataNet peer on a POSIX socket to 127.0.0.1, for programs that need
// more connections than the one client a process may hold: the tests, the
// benchmark and the demo. It writes and reads the wire form through the
// library's own sealing, scrambling and reader, and can also send raw bytes.
// A crowd of connections that never log in plays the peers a server must
// outlast.
#ifndef KANDORIX_NET_PEER_H
#define KANDORIX_NET_PEER_H

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/Net.h"

// The loopback address with port (0: the kernel chooses one when it is bound).
inline struct sockaddr_in LoopbackAddress(unsigned short port) {
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// Binds fd to a port of the kernel's choice on one of the loopback addresses
// (127.0.0.2, 127.0.0.3 ... are loopback too: a peer from "another machine").
inline bool BindLoopbackSource(int fd, const char* from) {
    struct sockaddr_in sa = LoopbackAddress(0);
    return fd >= 0 && inet_pton(AF_INET, from, &sa.sin_addr) == 1 &&
           bind(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0;
}

// Called after the i-th of many connections in a row: a short pause after
// every fourth lets the server take them before the system's queue of
// connections not yet accepted (5 for an SDL_net server) overflows, which
// would delay the next by the system's retry of a second or more.
inline void PaceConnects(size_t i) {
    if (i % 4 == 3) SDL_Delay(20);
}

// Binds fd to a loopback port of the kernel's choice; that port, or 0.
inline unsigned short BindAnyLoopbackPort(int fd) {
    struct sockaddr_in sa = LoopbackAddress(0);
    socklen_t len = sizeof(sa);
    if (fd < 0 || bind(fd, (struct sockaddr*)&sa, sizeof(sa)) != 0 ||
        getsockname(fd, (struct sockaddr*)&sa, &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

// A loopback port no one listens on right now (the kernel's choice for a
// bound socket), for a server the caller is about to start.
inline unsigned short FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    unsigned short port = BindAnyLoopbackPort(fd);
    if (fd >= 0) close(fd);
    return port;
}

class cNetPeer {
public:
    int fd;
    Uint32 sendState[624];
    Uint32 recvState[624];
    int sendIndex;
    int recvIndex;
    int seeded;  // the streams run once a login was accepted

    cNetPeer() : fd(-1), sendIndex(625), recvIndex(625), seeded(0) {}
    ~cNetPeer() { Close(); }

    // rcvbuf > 0 shrinks the receive buffer (a peer that stops reading fills it
    // fast); from names the loopback address to connect from (127.0.0.1 by default).
    bool Connect(unsigned short port, int rcvbuf = 0, const char* from = 0) {
        Close();
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (from && !BindLoopbackSource(fd, from)) {
            Close();
            return false;
        }
        if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        struct timeval tv = {10, 0};  // a server that stops reading fails the send, not the program
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        struct timeval rv = {2, 0};  // each read of the rest of a DataNet waits at most this
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rv, sizeof(rv));
        struct sockaddr_in sa = LoopbackAddress(port);
        if (connect(fd, (struct sockaddr*)&sa, sizeof(sa)) != 0) {
            Close();
            return false;
        }
        return true;
    }

    // Takes over an accepted connection (a peer that plays the server).
    void Adopt(int accepted) {
        Close();
        fd = accepted;
    }

    // Starts both streams as a login with this seed does.
    void Seed(Uint16 seed) {
        cInternalNetwork::RandSeed(seed, sendIndex, sendState);
        cInternalNetwork::RandSeed(seed, recvIndex, recvState);
        seeded = 1;
    }

    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
        seeded = 0;
    }

    bool SendRaw(const void* p, size_t n) {
        const char* c = (const char*)p;
        while (n > 0) {
            ssize_t r = send(fd, c, n, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            c += r;
            n -= (size_t)r;
        }
        return true;
    }

    // The wire bytes of one DataNet, sealed with this peer's send stream.
    std::string Wire(Uint8 type, Uint8 cmd, const void* payload, Uint32 size, Uint16 aux = 0) {
        sDataNet dn = {type, cmd, aux, size, 0, (char*)payload};
        SealDataNet(&dn, &sendIndex, seeded ? sendState : 0);
        std::string out(kNetHeaderSize + size, '\0');
        PutDataNetHeader((unsigned char*)&out[0], dn);
        cInternalNetwork::CryptXOR32(&out[0], kNetHeaderSize);
        if (size) ScrambleCopy(&out[kNetHeaderSize], (const char*)payload, (int)size);
        return out;
    }

    bool Send(Uint8 type, Uint8 cmd, const void* payload = 0, Uint32 size = 0, Uint16 aux = 0) {
        std::string w = Wire(type, cmd, payload, size, aux);
        return SendRaw(w.data(), w.size());
    }

    bool Readable(Uint32 ms) {
        struct pollfd p = {fd, POLLIN, 0};
        for (;;) {
            int r = poll(&p, 1, (int)ms);
            if (r < 0 && errno == EINTR) continue;
            return r > 0;
        }
    }

    // 0 and a DataNet (free dn->data with delete[]), -1 when nothing came
    // within ms (0: the caller knows the socket is readable), else the reader's error.
    int Receive(sDataNet* dn, Uint32 ms) {
        memset(dn, 0, sizeof(*dn));
        if (ms > 0 && !Readable(ms)) return -1;
        sByteSource src = {PeerRead, PeerWait, this};
        sReadLimits limits = {kNetMaxUserPayload, kNetMaxUserPayload, 2000, 20000};
        return ReadDataNet(src, dn, limits, &recvIndex, seeded ? recvState : 0);
    }

    // Receives until a DataNet of this command arrives (others are dropped).
    int ReceiveCommand(Uint8 cmd, sDataNet* dn, Uint32 ms) {
        Uint32 start = SDL_GetTicks();
        for (;;) {
            Uint32 spent = SDL_GetTicks() - start;
            if (spent >= ms) return -1;
            int r = Receive(dn, ms - spent);
            if (r != 0) return r;
            if (dn->cmd == cmd) return 0;
            delete[] dn->data;
            dn->data = 0;
        }
    }

    // Logs in; the answer's command ('$' seeds the streams, '"' carries the reason in aux), or -1.
    int Login(const char* name, unsigned int password, Uint16* aux = 0, Uint32 ms = 3000) {
        if (!Send(DN_SYSTEM, DN_LOGIN, name, (Uint32)strlen(name) + 1, (Uint16)(password & 0xFFFF))) return -1;
        sDataNet dn;
        if (Receive(&dn, ms) != 0) return -1;
        delete[] dn.data;
        if (aux) *aux = dn.aux;
        if (dn.type == DN_SYSTEM && dn.cmd == DN_LOGIN_ACCEPTED) Seed(dn.aux);
        return dn.cmd;
    }

    // Answers pings and drops everything else until the server closes the
    // connection or ms pass; true when it was closed.
    bool WaitClosed(Uint32 ms) {
        Uint32 start = SDL_GetTicks();
        char buf[4096];
        while (SDL_GetTicks() - start < ms) {
            if (!Readable(50)) continue;
            ssize_t r = recv(fd, buf, sizeof(buf), 0);
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return true;
        }
        return false;
    }

private:
    static int PeerRead(void* ctx, char* buf, int len) {
        cNetPeer* p = (cNetPeer*)ctx;
        for (;;) {
            ssize_t r = recv(p->fd, buf, (size_t)len, 0);
            if (r < 0 && errno == EINTR) continue;
            return (int)r;
        }
    }
    static int PeerWait(void*, Uint32) { return 1; }  // the socket's read time-out bounds the wait

    cNetPeer(const cNetPeer&);
    cNetPeer& operator=(const cNetPeer&);
};

// count connections from the loopback address `from` that never log in: each
// stays silent, or sends the header of a login one byte every `everyMs`, and
// is opened again as soon as the server closes it. A thread of its own drives
// them with non-blocking sockets, so a full accept queue delays only it.
class cNetCrowd {
public:
    enum Kind { kSilent, kDribble };

    cNetCrowd() {}
    ~cNetCrowd() { Stop(); }

    bool Start(unsigned short port, const char* from, int count, Kind kind, Uint32 everyMs = 200) {
        Stop();
        port_ = port;
        from_ = from;
        kind_ = kind;
        everyMs_ = everyMs;
        cNetPeer wire;  // only seals the login whose header is sent
        header_ = wire.Wire(DN_SYSTEM, DN_LOGIN, "crowd", 6, 0).substr(0, kNetHeaderSize);
        conns_.assign((size_t)count, Conn());
        for (size_t i = 0; i < conns_.size(); ++i) {
            struct pollfd p = {-1, POLLOUT, 0};
            if (!Open(conns_[i]) || (p.fd = conns_[i].fd, poll(&p, 1, 10000) != 1)) return false;
            PaceConnects(i);
        }
        stop_ = false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (Conn& c : conns_)
            if (c.fd >= 0) close(c.fd);
        conns_.clear();
    }

    // Connections the server has closed so far (each was opened again).
    int Closed() const { return closed_.load(); }

private:
    struct Conn {
        int fd = -1;
        size_t sent = 0;
        Uint32 next = 0;
    };

    bool Open(Conn& c) {
        c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        c.sent = 0;
        c.next = SDL_GetTicks() + everyMs_;
        if (!BindLoopbackSource(c.fd, from_.c_str())) return false;
        struct sockaddr_in sa = LoopbackAddress(port_);
        return connect(c.fd, (struct sockaddr*)&sa, sizeof(sa)) == 0 || errno == EINPROGRESS;
    }

    void Run() {
        std::vector<struct pollfd> fds(conns_.size());
        char sink[256];
        while (!stop_.load()) {
            for (size_t i = 0; i < conns_.size(); ++i) fds[i] = {conns_[i].fd, POLLIN, 0};
            poll(fds.data(), fds.size(), 10);
            Uint32 now = SDL_GetTicks();
            for (size_t i = 0; i < conns_.size(); ++i) {
                Conn& c = conns_[i];
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    ssize_t r = recv(c.fd, sink, sizeof(sink), 0);
                    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
                        close(c.fd);
                        ++closed_;
                        Open(c);
                        continue;
                    }
                }
                if (kind_ == kDribble && c.sent < header_.size() && (Sint32)(now - c.next) >= 0) {
                    if (send(c.fd, &header_[c.sent], 1, MSG_NOSIGNAL) == 1) ++c.sent;
                    c.next = now + everyMs_;
                }
            }
        }
    }

    unsigned short port_ = 0;
    std::string from_;
    Kind kind_ = kSilent;
    Uint32 everyMs_ = 200;
    std::string header_;
    std::vector<Conn> conns_;
    std::atomic<bool> stop_{true};
    std::atomic<int> closed_{0};
    std::thread thread_;

    cNetCrowd(const cNetCrowd&);
    cNetCrowd& operator=(const cNetCrowd&);
};

#endif
