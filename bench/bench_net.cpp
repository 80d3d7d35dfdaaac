// The network on loopback against two references in the same run: raw
// SDL_net (a relay written here that frames each payload with a 4-byte
// length and reads with a plain reader, up to 64 KiB per receive) and ENet
// reliable packets (a relay on an ENet host).
//   FanOut/<n>/<bytes>: n clients; one of them sends kMessages payloads as
//     fast as it can and the server relays each to all n (the sender's copy
//     is its echo: on the kit the server validates through its callback, so
//     the sender gets DN_DATA_VALIDATED and the others DN_DATA); time until
//     every client has all of them. The kit's clients are bare DataNet peers
//     (NetPeer.h: the library's own sealing and reader), since a process
//     holds one library client.
//   Echo/<n>: n clients, one of them measures kEchoes round trips of a 64-byte
//     payload that the server sends back to it (and to the n - 1 others). On
//     the kit, the measuring client is the library's (SendData, then
//     ReceiveData until DN_DATA_VALIDATED) and the server validates through
//     its callback.
//   OneCoreCase/OneWay/64 and OneCoreCase/RoundTrip/64: all three stacks on
//     one processor, in turns (see below); the program ends with the targets
//     of these figures and whether they hold in the run.
//   AttackCase/<attack>: the kit's server under attack (see below).
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "net/NetPeer.h"

namespace {

const int kMessages = 20000;
const int kEchoes = 2000;
const double kGiveUpSeconds = 60;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Result {
    double seconds = -1;  // < 0: the run failed
    double p50 = 0, p99 = 0;
};

void Percentiles(std::vector<double>& us, Result& r) {
    std::sort(us.begin(), us.end());
    r.p50 = us[us.size() / 2];
    r.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// Receivers that only count: one thread drains them all.
template <class Drain>
std::thread CountOnThread(std::atomic<bool>& stop, Drain drain) {
    return std::thread([&stop, drain]() mutable {
        while (!stop.load()) drain();
    });
}

// ---------------------------------------------------------------------------
// The kit
// ---------------------------------------------------------------------------
int Validate(void*, int) { return 1; }

bool StartKitServer(unsigned short& port, bool validate) {
    INetwork->Quit();
    INetwork->Init(getenv("BENCH_NET_LOG") ? LOG_NEWFILE : 0);
    INetwork->SetCoreServerCallback(validate ? Validate : 0);
    port = FreePort();
    return port && INetwork->CreateServer(port, 1, 0);
}

struct KitPeers {
    std::vector<std::unique_ptr<cNetPeer>> peers;
    std::vector<int> counts;
    bool Login(unsigned short port, int n, const char* prefix) {
        for (int i = 0; i < n; ++i) {
            peers.emplace_back(new cNetPeer);
            std::string name = prefix + std::to_string(i);
            if (!peers.back()->Connect(port) || peers.back()->Login(name.c_str(), 1) != DN_LOGIN_ACCEPTED) return false;
        }
        counts.assign(n, 0);
        return true;
    }
    void Drain() {
        std::vector<struct pollfd> fds(peers.size());
        for (size_t i = 0; i < peers.size(); ++i) fds[i] = {peers[i]->fd, POLLIN, 0};
        if (poll(fds.data(), fds.size(), 1) <= 0) return;
        for (size_t i = 0; i < peers.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sDataNet dn;
            if (peers[i]->Receive(&dn, 0) != 0) continue;
            if (dn.type == DN_USER) ++counts[i];
            delete[] dn.data;
        }
    }
    int Least() const { return counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end()); }
};

Result KitFanOut(int n, int bytes) {
    Result r;
    unsigned short port;
    KitPeers clients;  // clients.peers[0] sends
    if (!StartKitServer(port, true) || !clients.Login(port, n, "c")) return r;
    cNetPeer& sender = *clients.peers[0];
    std::atomic<bool> stop(false);
    std::atomic<int> least(0);
    std::thread drain = CountOnThread(stop, [&] {
        clients.Drain();
        least = clients.Least();
    });
    std::string payload((size_t)bytes, 'k');
    double start = Now();
    for (int i = 0; i < kMessages; ++i) sender.Send(DN_USER, 'B', payload.data(), (Uint32)bytes);
    while (least.load() < kMessages && Now() - start < kGiveUpSeconds) std::this_thread::yield();
    double end = Now();
    stop = true;
    drain.join();
    if (least.load() >= kMessages) r.seconds = end - start;
    return r;
}

Result KitEcho(int n, int echoes = kEchoes) {
    Result r;
    unsigned short port;
    if (!StartKitServer(port, true)) return r;
    KitPeers others;
    if (!others.Login(port, n - 1, "o") || !INetwork->ConnectTo("127.0.0.1", port, "echo", 1)) return r;
    std::atomic<bool> stop(false);
    std::thread drain;  // none without others: a thread that polls nothing would only take the core
    if (n > 1) drain = CountOnThread(stop, [&] { others.Drain(); });
    std::string payload(64, 'e');
    std::vector<double> us;
    double start = Now();
    for (int i = 0; i < echoes && Now() - start < kGiveUpSeconds; ++i) {
        double t = Now();
        if (!INetwork->SendData(payload.data(), (int)payload.size(), 1)) break;
        for (;;) {
            char* data = 0;
            unsigned int size = 0;
            int cmd = INetwork->ReceiveData(&data, &size);
            if (cmd) INetwork->FreeData(data);
            if (cmd == DN_DATA_VALIDATED || cmd == DN_CLOSED || Now() - start > kGiveUpSeconds) break;
            if (!cmd) std::this_thread::yield();  // a tight poll; a game polls once a frame
        }
        us.push_back((Now() - t) * 1e6);
    }
    r.seconds = Now() - start;
    stop = true;
    if (drain.joinable()) drain.join();
    if ((int)us.size() < echoes) r.seconds = -1;
    else Percentiles(us, r);
    INetwork->Quit();
    INetwork->Init(0);
    return r;
}

// The library's client sends, one SendData per payload; the server (without
// callback, and with no other client to relay to) counts each user DataNet
// it receives in its statistics.
Result KitOneWay(int bytes, int count) {
    Result r;
    unsigned short port;
    if (!StartKitServer(port, false) || !INetwork->ConnectTo("127.0.0.1", port, "oneway", 1)) return r;
    std::string payload((size_t)bytes, 'o');
    std::atomic<int>& counted = IInternal->Stats[1].iInUser;
    double start = Now();
    for (int i = 0; i < count; ++i)
        if (!INetwork->SendData(payload.data(), bytes, 1)) return r;
    while (counted.load() < count && Now() - start < kGiveUpSeconds) std::this_thread::yield();
    if (counted.load() >= count) r.seconds = Now() - start;
    INetwork->Quit();
    INetwork->Init(0);
    return r;
}

// ---------------------------------------------------------------------------
// Raw SDL_net: frames of a 4-byte little-endian length and the payload, read
// by a plain reader on both ends
// ---------------------------------------------------------------------------
std::string Frame(const std::string& payload) {
    std::string f(4, '\0');
    PutLE32((unsigned char*)&f[0], (Uint32)payload.size());
    return f + payload;
}

// Takes up to 64 KiB per receive and hands each whole frame in it to fn (its
// payload and length, then its bytes as they came); a frame cut at the end
// waits for the next receive.
class PlainReader {
public:
    // One receive on s, which must be ready; false when the link ended.
    template <class Fn>
    bool ReadOnce(TCPsocket s, Fn fn) {
        if (have_ == buf_.size()) buf_.resize(buf_.size() * 2);
        int r = SDLNet_TCP_Recv(s, &buf_[have_], (int)(buf_.size() - have_));
        if (r <= 0) return false;
        have_ += (size_t)r;
        size_t at = 0;
        while (have_ - at >= 4) {
            size_t len = GetLE32((const unsigned char*)&buf_[at]);
            if (have_ - at < 4 + len) {
                if (4 + len > buf_.size()) buf_.resize(4 + len);
                break;
            }
            fn(&buf_[at], 4 + len);
            at += 4 + len;
        }
        memmove(&buf_[0], &buf_[at], have_ - at);
        have_ -= at;
        return true;
    }

private:
    std::vector<char> buf_ = std::vector<char>(64 * 1024);
    size_t have_ = 0;
};

// Relays each frame to the clients (and back to its sender when echoing),
// or only counts what arrives.
class RawServer {
public:
    enum Mode { kRelay, kEcho, kCount };
    bool Start(Mode mode) {
        port = FreePort();
        IPaddress ip;
        if (!port || SDLNet_ResolveHost(&ip, 0, port) != 0 || !(listen_ = SDLNet_TCP_Open(&ip))) return false;
        mode_ = mode;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (TCPsocket c : clients_) SDLNet_TCP_Close(c);
        if (listen_) SDLNet_TCP_Close(listen_);
    }
    unsigned short port = 0;
    std::atomic<int> connected{0};
    std::atomic<int> counted{0};

private:
    void Run() {
        SDLNet_SocketSet set = SDLNet_AllocSocketSet(64);
        SDLNet_TCP_AddSocket(set, listen_);
        std::vector<PlainReader> readers(64);
        while (!stop_.load()) {
            if (SDLNet_CheckSockets(set, 10) <= 0) continue;
            if (SDLNet_SocketReady(listen_)) {
                TCPsocket c = SDLNet_TCP_Accept(listen_);
                if (c) {
                    clients_.push_back(c);
                    SDLNet_TCP_AddSocket(set, c);
                    ++connected;
                }
            }
            for (size_t i = 0; i < clients_.size(); ++i) {
                if (!SDLNet_SocketReady(clients_[i])) continue;
                int n = 0;
                readers[i].ReadOnce(clients_[i], [&](const char* frame, size_t len) {
                    ++n;
                    if (mode_ == kCount) return;
                    for (size_t j = 0; j < clients_.size(); ++j)
                        if (j != i || mode_ == kEcho) SDLNet_TCP_Send(clients_[j], frame, (int)len);
                });
                counted += n;
            }
        }
        SDLNet_FreeSocketSet(set);
    }
    TCPsocket listen_ = 0;
    Mode mode_ = kRelay;
    std::atomic<bool> stop_{false};
    std::vector<TCPsocket> clients_;
    std::thread thread_;
};

struct RawPeers {
    std::vector<TCPsocket> socks;
    std::vector<PlainReader> readers;
    std::vector<int> counts;
    SDLNet_SocketSet set = 0;
    bool Connect(unsigned short port, int n) {
        IPaddress ip;
        SDLNet_ResolveHost(&ip, "127.0.0.1", port);
        set = SDLNet_AllocSocketSet(n > 0 ? n : 1);
        for (int i = 0; i < n; ++i) {
            TCPsocket s = SDLNet_TCP_Open(&ip);
            if (!s) return false;
            socks.push_back(s);
            SDLNet_TCP_AddSocket(set, s);
        }
        readers.resize(n);
        counts.assign(n, 0);
        return true;
    }
    ~RawPeers() {
        for (TCPsocket s : socks) SDLNet_TCP_Close(s);
        if (set) SDLNet_FreeSocketSet(set);
    }
    void Drain() {
        if (socks.empty() || SDLNet_CheckSockets(set, 1) <= 0) return;
        for (size_t i = 0; i < socks.size(); ++i)
            if (SDLNet_SocketReady(socks[i])) readers[i].ReadOnce(socks[i], [&](const char*, size_t) { ++counts[i]; });
    }
    int Least() const { return counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end()); }
};

bool WaitConnected(std::atomic<int>& count, int n) {
    double start = Now();
    while (count.load() < n && Now() - start < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count.load() >= n;
}

Result RawFanOut(int n, int bytes) {
    Result r;
    RawServer server;
    if (!server.Start(RawServer::kEcho)) return r;
    {
        RawPeers clients;  // clients.socks[0] sends
        if (clients.Connect(server.port, n) && WaitConnected(server.connected, n)) {
            std::atomic<bool> stop(false);
            std::atomic<int> least(0);
            std::thread drain = CountOnThread(stop, [&] {
                clients.Drain();
                least = clients.Least();
            });
            std::string f = Frame(std::string((size_t)bytes, 'k'));
            double start = Now();
            for (int i = 0; i < kMessages; ++i) SDLNet_TCP_Send(clients.socks[0], f.data(), (int)f.size());
            while (least.load() < kMessages && Now() - start < kGiveUpSeconds) std::this_thread::yield();
            double end = Now();
            stop = true;
            drain.join();
            if (least.load() >= kMessages) r.seconds = end - start;
        }
    }
    server.Stop();
    return r;
}

Result RawEcho(int n, int echoes) {
    Result r;
    RawServer server;
    if (!server.Start(RawServer::kEcho)) return r;
    {
        RawPeers me, others;
        if (me.Connect(server.port, 1) && others.Connect(server.port, n - 1) && WaitConnected(server.connected, n)) {
            std::atomic<bool> stop(false);
            std::thread drain;
            if (n > 1) drain = CountOnThread(stop, [&] { others.Drain(); });
            std::string f = Frame(std::string(64, 'e'));
            std::vector<double> us;
            double start = Now();
            for (int i = 0; i < echoes; ++i) {
                double t = Now();
                SDLNet_TCP_Send(me.socks[0], f.data(), (int)f.size());
                int back = 0;
                while (!back && me.readers[0].ReadOnce(me.socks[0], [&](const char*, size_t) { ++back; })) {
                }
                if (!back) break;
                us.push_back((Now() - t) * 1e6);
            }
            r.seconds = Now() - start;
            stop = true;
            if (drain.joinable()) drain.join();
            if ((int)us.size() < echoes) r.seconds = -1;
            else Percentiles(us, r);
        }
    }
    server.Stop();
    return r;
}

// One sender, one send call per payload, to a server that counts them.
Result RawOneWay(int bytes, int count) {
    Result r;
    RawServer server;
    if (!server.Start(RawServer::kCount)) return r;
    {
        RawPeers me;
        if (me.Connect(server.port, 1) && WaitConnected(server.connected, 1)) {
            std::string f = Frame(std::string((size_t)bytes, 'o'));
            double start = Now();
            for (int i = 0; i < count; ++i) SDLNet_TCP_Send(me.socks[0], f.data(), (int)f.size());
            while (server.counted.load() < count && Now() - start < kGiveUpSeconds) std::this_thread::yield();
            if (server.counted.load() >= count) r.seconds = Now() - start;
        }
    }
    server.Stop();
    return r;
}

// ---------------------------------------------------------------------------
// ENet reliable packets
// ---------------------------------------------------------------------------
class ENetServer {
public:
    // relay false: only count what arrives.
    bool Start(bool echoToSender, bool relay = true) {
        ENetAddress addr;
        addr.host = ENET_HOST_ANY;
        addr.port = FreePort();
        host_ = enet_host_create(&addr, 64, 1, 0, 0);
        if (!host_) return false;
        port = addr.port;
        echo_ = echoToSender;
        relay_ = relay;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (host_) enet_host_destroy(host_);
    }
    unsigned short port = 0;
    std::atomic<int> connected{0};
    std::atomic<int> counted{0};

private:
    void Run() {
        ENetEvent ev;
        while (!stop_.load()) {
            int relayed = 0;
            while (enet_host_service(host_, &ev, relayed ? 0 : 1) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                    peers_.push_back(ev.peer);
                    ++connected;
                } else if (ev.type == ENET_EVENT_TYPE_RECEIVE && !relay_) {
                    ++counted;
                    enet_packet_destroy(ev.packet);
                } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    ++counted;
                    ENetPacket* p = enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
                    int sent = 0;
                    for (ENetPeer* peer : peers_)
                        if (peer != ev.peer || echo_) sent += enet_peer_send(peer, 0, p) == 0;
                    if (!sent) enet_packet_destroy(p);
                    enet_packet_destroy(ev.packet);
                    relayed = 1;
                }
            }
            if (relayed) enet_host_flush(host_);
        }
    }
    ENetHost* host_ = 0;
    bool echo_ = false;
    bool relay_ = true;
    std::atomic<bool> stop_{false};
    std::vector<ENetPeer*> peers_;
    std::thread thread_;
};

struct ENetPeers {
    std::vector<ENetHost*> hosts;
    std::vector<ENetPeer*> peers;
    std::vector<int> counts;
    bool Connect(unsigned short port, int n) {
        ENetAddress addr;
        enet_address_set_host(&addr, "127.0.0.1");
        addr.port = port;
        for (int i = 0; i < n; ++i) {
            ENetHost* h = enet_host_create(0, 1, 1, 0, 0);
            if (!h) return false;
            hosts.push_back(h);
            peers.push_back(enet_host_connect(h, &addr, 1, 0));
            ENetEvent ev;
            if (enet_host_service(h, &ev, 3000) <= 0 || ev.type != ENET_EVENT_TYPE_CONNECT) return false;
            enet_host_flush(h);  // the server sees the connection once its answer is acknowledged
        }
        counts.assign(n, 0);
        return true;
    }
    ~ENetPeers() {
        for (ENetHost* h : hosts) enet_host_destroy(h);
    }
    // Services every host once; received packets counted.
    void Drain(int wait = 0) {
        ENetEvent ev;
        for (size_t i = 0; i < hosts.size(); ++i)
            while (enet_host_service(hosts[i], &ev, (enet_uint32)wait) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    ++counts[i];
                    enet_packet_destroy(ev.packet);
                }
    }
    // One service call on the first host, waiting up to ms for an event.
    void ServiceOnce(int ms) {
        ENetEvent ev;
        if (enet_host_service(hosts[0], &ev, (enet_uint32)ms) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
            ++counts[0];
            enet_packet_destroy(ev.packet);
        }
    }
    int Least() const { return counts.empty() ? 0 : *std::min_element(counts.begin(), counts.end()); }
};

Result ENetFanOut(int n, int bytes) {
    Result r;
    ENetServer server;
    if (!server.Start(true)) return r;
    {
        // An ENet host is serviced by one thread: the sender's by the sending loop.
        ENetPeers sender, others;
        if (sender.Connect(server.port, 1) && others.Connect(server.port, n - 1) &&
            WaitConnected(server.connected, n)) {
            std::atomic<bool> stop(false);
            std::atomic<int> least(kMessages);
            std::thread drain = CountOnThread(stop, [&] {
                others.Drain();
                least = n > 1 ? others.Least() : kMessages;
            });
            std::string payload((size_t)bytes, 'k');
            double start = Now();
            for (int i = 0; i < kMessages; ++i) {
                enet_peer_send(sender.peers[0], 0,
                               enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
                sender.Drain();
            }
            while ((least.load() < kMessages || sender.counts[0] < kMessages) && Now() - start < kGiveUpSeconds)
                sender.Drain();
            double end = Now();
            stop = true;
            drain.join();
            if (least.load() >= kMessages && sender.counts[0] >= kMessages) r.seconds = end - start;
        }
    }
    server.Stop();
    return r;
}

Result ENetEcho(int n, int echoes = kEchoes) {
    Result r;
    ENetServer server;
    if (!server.Start(true)) return r;
    {
        ENetPeers me, others;
        if (me.Connect(server.port, 1) && others.Connect(server.port, n - 1) && WaitConnected(server.connected, n)) {
            std::atomic<bool> stop(false);
            std::thread drain;
            if (n > 1) drain = CountOnThread(stop, [&] { others.Drain(); });
            std::string payload(64, 'e');
            std::vector<double> us;
            double start = Now();
            for (int i = 0; i < echoes && Now() - start < kGiveUpSeconds; ++i) {
                double t = Now();
                int before = me.counts[0];
                enet_peer_send(me.peers[0], 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
                enet_host_flush(me.hosts[0]);
                while (me.counts[0] == before && Now() - start < kGiveUpSeconds) me.ServiceOnce(1);
                us.push_back((Now() - t) * 1e6);
            }
            r.seconds = Now() - start;
            stop = true;
            if (drain.joinable()) drain.join();
            if ((int)us.size() < echoes) r.seconds = -1;
            else Percentiles(us, r);
        }
    }
    server.Stop();
    return r;
}

// One host sends reliable packets, each serviced at once; the server counts them.
Result ENetOneWay(int bytes, int count) {
    Result r;
    ENetServer server;
    if (!server.Start(false, false)) return r;
    {
        ENetPeers me;
        if (me.Connect(server.port, 1) && WaitConnected(server.connected, 1)) {
            std::string payload((size_t)bytes, 'o');
            double start = Now();
            for (int i = 0; i < count; ++i) {
                enet_peer_send(me.peers[0], 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
                me.Drain();
            }
            while (server.counted.load() < count && Now() - start < kGiveUpSeconds) me.Drain();
            if (server.counted.load() >= count) r.seconds = Now() - start;
        }
    }
    server.Stop();
    return r;
}

// ---------------------------------------------------------------------------
// On one core: every thread of a run (sender, server, receiving client) on
// one processor, BENCH_NET_CPU or the last one the program may use. The three
// stacks take turns, in an order that changes from round to round; the
// figures are medians over the rounds.
//   OneWay/64: 200,000 payloads of 64 bytes from one client, one send call
//     each, to a server that counts them.
//   RoundTrip/64: 10,000 times a 64-byte payload to the server and back to
//     its one client (as Echo/1).
// At the end the program prints the targets of these figures and whether
// they hold in this run.
// ---------------------------------------------------------------------------
const int kOneWayMessages = 200000;
const int kRoundTrips = 10000;
const int kRounds = 3;

class OneCore {
public:
    OneCore() {
        CPU_ZERO(&saved_);
        sched_getaffinity(0, sizeof(saved_), &saved_);
        int cpu = -1;
        if (getenv("BENCH_NET_CPU")) cpu = atoi(getenv("BENCH_NET_CPU"));
        for (int c = CPU_SETSIZE - 1; c >= 0 && cpu < 0; --c)
            if (CPU_ISSET(c, &saved_)) cpu = c;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned = cpu >= 0 && sched_setaffinity(0, sizeof(one), &one) == 0;  // threads started from here inherit it
    }
    ~OneCore() { sched_setaffinity(0, sizeof(saved_), &saved_); }
    bool pinned = false;

private:
    cpu_set_t saved_;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Every round of every repetition: [stack] messages per second, or p50 and p99 in us.
std::vector<double> g_oneWay[3], g_tripP50[3], g_tripP99[3];

void OneCoreCase(benchmark::State& state, bool roundTrip) {
    static std::mt19937 order(20261216);
    std::vector<double> figure[3], tail[3];
    for (auto _ : state) {
        OneCore pin;
        if (!pin.pinned) {
            state.SkipWithError("cannot run on one core");
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            int stacks[3] = {0, 1, 2};
            std::shuffle(stacks, stacks + 3, order);
            for (int k : stacks) {
                Result r;
                if (roundTrip)
                    r = k == 0 ? KitEcho(1, kRoundTrips) : k == 1 ? RawEcho(1, kRoundTrips) : ENetEcho(1, kRoundTrips);
                else
                    r = k == 0 ? KitOneWay(64, kOneWayMessages)
                               : k == 1 ? RawOneWay(64, kOneWayMessages) : ENetOneWay(64, kOneWayMessages);
                if (r.seconds < 0) {
                    state.SkipWithError("the run did not complete");
                    return;
                }
                figure[k].push_back(roundTrip ? r.p50 : kOneWayMessages / r.seconds);
                tail[k].push_back(r.p99);
            }
        }
    }
    const char* names[3] = {"kit", "raw", "enet"};
    for (int k = 0; k < 3; ++k) {
        state.counters[std::string(names[k]) + (roundTrip ? "_p50_us" : "_msgs_s")] = Median(figure[k]);
        if (roundTrip) state.counters[std::string(names[k]) + "_p99_us"] = Median(tail[k]);
        std::vector<double>* all = roundTrip ? g_tripP50 : g_oneWay;
        all[k].insert(all[k].end(), figure[k].begin(), figure[k].end());
        if (roundTrip) g_tripP99[k].insert(g_tripP99[k].end(), tail[k].begin(), tail[k].end());
    }
    state.counters["kit_per_raw"] = Median(figure[0]) / Median(figure[1]);
    state.counters["kit_per_enet"] = Median(figure[0]) / Median(figure[2]);
}

void Target(const char* what, double value, double bound, bool atLeast) {
    bool holds = atLeast ? value >= bound : value <= bound;
    printf("  %-46s %5.2f (%s %.2f): %s\n", what, value, atLeast ? "at least" : "at most", bound,
           holds ? "holds" : "DOES NOT HOLD");
}

// The targets, from the medians of every round of this run.
void PrintTargets() {
    if (g_oneWay[0].empty() && g_tripP50[0].empty()) return;
    printf("\nOn one core, medians of every round of this run:\n");
    if (!g_oneWay[0].empty()) {
        double kit = Median(g_oneWay[0]), raw = Median(g_oneWay[1]), enet = Median(g_oneWay[2]);
        printf("  one-way 64 B, msgs/s: Kandorix %.0f, raw SDL_net %.0f, ENet %.0f (%zu rounds)\n", kit, raw, enet,
               g_oneWay[0].size());
        Target("one-way 64 B, Kandorix / raw SDL_net", kit / raw, 0.8, true);
        printf("  %-46s %5.2f\n", "one-way 64 B, Kandorix / ENet", kit / enet);
    }
    if (!g_tripP50[0].empty()) {
        double kit = Median(g_tripP50[0]), raw = Median(g_tripP50[1]), enet = Median(g_tripP50[2]);
        printf("  round trip 64 B, p50 us: Kandorix %.1f, raw SDL_net %.1f, ENet %.1f (%zu rounds)\n", kit, raw, enet,
               g_tripP50[0].size());
        Target("round trip 64 B, Kandorix / raw SDL_net", kit / raw, 1.3, false);
        Target("round trip 64 B, Kandorix / ENet (the kit leads)", kit / enet, 1.0, false);
    }
}

// ---------------------------------------------------------------------------
// Attacks on the kit's server, each against the same honest traffic without
// an attacker (the reference). The attackers connect from 127.0.0.2 (and
// up), the honest clients from 127.0.0.1.
//   Silent: 40 connections that never send a login, each reopened as soon as
//     the server closes it.
//   Dribble: 32 connections that send a login header one byte every 200 ms,
//     reopened in the same way; 8 from each of 127.0.0.2 to 127.0.0.5, so
//     that no address holds more than its share of the waiting places.
//   SlowSender: a logged-in client announces a 16 MiB DataNet and sends one
//     byte of it every 900 ms.
// During 10 s, 33 honest logins one after another (every 300 ms, each leaves
// again at once), then one ConnectTo of the library; a second pair of clients
// relays a message every 50 ms. The logs grow as the attack lasts 12 s.
// ---------------------------------------------------------------------------
enum Attack { kNoAttack, kSilentCrowd, kDribbleCrowd, kSlowSender };

struct AttackResult {
    bool ran = false;
    int honestOk = 0;
    double loginP50Ms = 0, loginMaxMs = 0;
    bool connectToOk = false;
    double relayMaxMs = 0;  // the longest a relayed message took
    double logMB = 0;       // Network.log and the server thread's log, grown during the 12 s
};

const int kHonestLogins = 33;
const Uint32 kAttackMs = 12000;

double LogBytes() {
    double total = 0;
    const char* files[] = {"Network.log", "NetworkServerT.log"};
    for (const char* f : files) {
        struct stat st;
        if (stat(f, &st) == 0) total += (double)st.st_size;
    }
    return total;
}

// A relays a time stamp to b every 50 ms until stop; the longest a message
// took to arrive.
double RelayWhile(cNetPeer& a, cNetPeer& b, std::atomic<bool>& stop) {
    double worst = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            sDataNet dn;
            if (b.Receive(&dn, 50) != 0) continue;
            if (dn.type == DN_USER && dn.size == sizeof(double)) {
                double sent;
                memcpy(&sent, dn.data, sizeof(sent));
                worst = std::max(worst, (Now() - sent) * 1000);
            }
            delete[] dn.data;
        }
    });
    while (!stop.load()) {
        double t = Now();
        a.Send(DN_USER, 'B', &t, sizeof(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    return worst;
}

AttackResult RunAttack(Attack attack) {
    AttackResult r;
    INetwork->Quit();
    INetwork->Init(LOG_NEWFILE);
    INetwork->SetCoreServerCallback(0);
    unsigned short port = FreePort();
    if (!port || !INetwork->CreateServer(port, 1, 0)) return r;
    cNetPeer a, b, slow;
    if (!a.Connect(port) || a.Login("relay_a", 1) != DN_LOGIN_ACCEPTED || !b.Connect(port) ||
        b.Login("relay_b", 1) != DN_LOGIN_ACCEPTED)
        return r;
    cNetCrowd crowd[4];
    double logStart = LogBytes();
    double start = Now();
    if (attack == kSilentCrowd && !crowd[0].Start(port, "127.0.0.2", 40, cNetCrowd::kSilent)) return r;
    const char* from[4] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int k = 0; k < 4 && attack == kDribbleCrowd; ++k)
        if (!crowd[k].Start(port, from[k], 8, cNetCrowd::kDribble, 200)) return r;
    std::atomic<bool> stopSlow(false);
    std::thread dribbler;
    if (attack == kSlowSender) {
        if (!slow.Connect(port, 0, "127.0.0.2") || slow.Login("slow", 1) != DN_LOGIN_ACCEPTED) return r;
        std::string head(kNetHeaderSize, '\0');
        sDataNet big = {DN_USER, 'B', 0, kNetMaxUserPayload, 0, 0};
        PutDataNetHeader((unsigned char*)&head[0], big);
        cInternalNetwork::CryptXOR32(&head[0], kNetHeaderSize);
        slow.SendRaw(head.data(), head.size());
        dribbler = std::thread([&] {
            while (!stopSlow.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(900));
                slow.SendRaw("x", 1);
            }
        });
    }
    std::atomic<bool> stopRelay(false);
    double relayWorst = 0;
    std::thread relay([&] { relayWorst = RelayWhile(a, b, stopRelay); });

    std::vector<double> ms;
    double honestStart = Now();
    for (int i = 0; i < kHonestLogins; ++i) {
        double due = honestStart + i * 0.3;
        while (Now() < due) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double left = 10 - (Now() - honestStart);
        if (left <= 0) break;
        cNetPeer h;
        std::string name = "honest" + std::to_string(i);
        double t = Now();
        if (h.Connect(port) && h.Login(name.c_str(), 1, 0, (Uint32)(left * 1000)) == DN_LOGIN_ACCEPTED &&
            Now() - honestStart <= 10) {
            ++r.honestOk;
            ms.push_back((Now() - t) * 1000);
        }
    }
    INetwork->SetTimeOut(2000);
    r.connectToOk = INetwork->ConnectTo("127.0.0.1", port, "kit", 1) == 1;
    while (Now() - start < kAttackMs / 1000.0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.logMB = (LogBytes() - logStart) / 1e6;
    stopRelay = true;
    relay.join();
    stopSlow = true;
    if (dribbler.joinable()) dribbler.join();
    for (cNetCrowd& c : crowd) c.Stop();
    r.relayMaxMs = relayWorst;
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        r.loginP50Ms = ms[ms.size() / 2];
        r.loginMaxMs = ms.back();
    }
    r.ran = true;
    INetwork->Quit();
    INetwork->Init(0);
    return r;
}

void AttackCase(benchmark::State& state, Attack attack) {
    AttackResult r;
    for (auto _ : state) {
        r = RunAttack(attack);
        if (!r.ran) {
            state.SkipWithError("the run did not complete");
            return;
        }
        state.SetIterationTime(kAttackMs / 1000.0);
    }
    state.counters["honest_ok"] = r.honestOk;
    state.counters["login_p50_ms"] = r.loginP50Ms;
    state.counters["login_max_ms"] = r.loginMaxMs;
    state.counters["connectto_ok"] = r.connectToOk;
    state.counters["relay_max_ms"] = r.relayMaxMs;
    state.counters["log_MB"] = r.logMB;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------
enum Stack { kKit, kRaw, kENet };

void FanOut(benchmark::State& state, Stack stack) {
    int n = (int)state.range(0), bytes = (int)state.range(1);
    Result r;
    for (auto _ : state) {
        r = stack == kKit ? KitFanOut(n, bytes) : stack == kRaw ? RawFanOut(n, bytes) : ENetFanOut(n, bytes);
        if (r.seconds < 0) {
            state.SkipWithError("the run did not complete");
            return;
        }
        state.SetIterationTime(r.seconds);
    }
    state.counters["msgs/s"] = kMessages / r.seconds;
    state.counters["deliveries/s"] = (double)kMessages * n / r.seconds;
}

void Echo(benchmark::State& state, Stack stack) {
    int n = (int)state.range(0);
    Result r;
    for (auto _ : state) {
        r = stack == kKit ? KitEcho(n) : stack == kRaw ? RawEcho(n, kEchoes) : ENetEcho(n);
        if (r.seconds < 0) {
            state.SkipWithError("the run did not complete");
            return;
        }
        state.SetIterationTime(r.seconds / kEchoes);
    }
    state.counters["p50_us"] = r.p50;
    state.counters["p99_us"] = r.p99;
}

}  // namespace

BENCHMARK_CAPTURE(FanOut, Kandorix, kKit)->ArgsProduct({{1, 4, 16}, {64, 1024}})->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(FanOut, RawSDLnet, kRaw)->ArgsProduct({{1, 4, 16}, {64, 1024}})->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(FanOut, ENet, kENet)->ArgsProduct({{1, 4, 16}, {64, 1024}})->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(Echo, Kandorix, kKit)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Echo, RawSDLnet, kRaw)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Echo, ENet, kENet)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OneCoreCase, OneWay/64, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OneCoreCase, RoundTrip/64, true)->Iterations(1)->Unit(benchmark::kMillisecond);
// Each attack lasts 12 s: one run is enough to see it.
BENCHMARK_CAPTURE(AttackCase, None, kNoAttack)->Iterations(1)->Repetitions(1)->UseManualTime();
BENCHMARK_CAPTURE(AttackCase, Silent, kSilentCrowd)->Iterations(1)->Repetitions(1)->UseManualTime();
BENCHMARK_CAPTURE(AttackCase, Dribble, kDribbleCrowd)->Iterations(1)->Repetitions(1)->UseManualTime();
BENCHMARK_CAPTURE(AttackCase, SlowSender, kSlowSender)->Iterations(1)->Repetitions(1)->UseManualTime();

int main(int argc, char** argv) {
    if (Kandorix.Init(0) != 1 || !INetwork || INetwork->Init(0) != 1 || enet_initialize() != 0) return 1;
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTargets();
    INetwork->Quit();
    enet_deinitialize();
    Kandorix.Quit();
    return 0;
}
