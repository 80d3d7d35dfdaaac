// The network on loopback against two references in the same run: raw
// SDL_net (a relay written here that frames each payload with a 4-byte
// length) and ENet reliable packets (a relay on an ENet host).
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
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

Result KitEcho(int n) {
    Result r;
    unsigned short port;
    if (!StartKitServer(port, true)) return r;
    KitPeers others;
    if (!others.Login(port, n - 1, "o") || !INetwork->ConnectTo("127.0.0.1", port, "echo", 1)) return r;
    std::atomic<bool> stop(false);
    std::thread drain = CountOnThread(stop, [&] { others.Drain(); });
    std::string payload(64, 'e');
    std::vector<double> us;
    double start = Now();
    for (int i = 0; i < kEchoes && Now() - start < kGiveUpSeconds; ++i) {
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
    drain.join();
    if ((int)us.size() < kEchoes) r.seconds = -1;
    else Percentiles(us, r);
    INetwork->Quit();
    INetwork->Init(0);
    return r;
}

// ---------------------------------------------------------------------------
// Raw SDL_net: frames of a 4-byte little-endian length and the payload
// ---------------------------------------------------------------------------
bool RecvAll(TCPsocket s, char* buf, int n) {
    for (int got = 0; got < n;) {
        int r = SDLNet_TCP_Recv(s, buf + got, n - got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

bool RecvFrame(TCPsocket s, std::string& payload) {
    unsigned char len[4];
    if (!RecvAll(s, (char*)len, 4)) return false;
    payload.resize(GetLE32(len));
    return payload.empty() || RecvAll(s, &payload[0], (int)payload.size());
}

std::string Frame(const std::string& payload) {
    std::string f(4, '\0');
    PutLE32((unsigned char*)&f[0], (Uint32)payload.size());
    return f + payload;
}

class RawServer {
public:
    bool Start(bool echoToSender) {
        port = FreePort();
        IPaddress ip;
        if (!port || SDLNet_ResolveHost(&ip, 0, port) != 0 || !(listen_ = SDLNet_TCP_Open(&ip))) return false;
        echo_ = echoToSender;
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

private:
    void Run() {
        SDLNet_SocketSet set = SDLNet_AllocSocketSet(64);
        SDLNet_TCP_AddSocket(set, listen_);
        std::string payload;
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
                if (!RecvFrame(clients_[i], payload)) continue;
                std::string f = Frame(payload);
                for (size_t j = 0; j < clients_.size(); ++j)
                    if (j != i || echo_) SDLNet_TCP_Send(clients_[j], f.data(), (int)f.size());
            }
        }
        SDLNet_FreeSocketSet(set);
    }
    TCPsocket listen_ = 0;
    bool echo_ = false;
    std::atomic<bool> stop_{false};
    std::vector<TCPsocket> clients_;
    std::thread thread_;
};

struct RawPeers {
    std::vector<TCPsocket> socks;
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
        counts.assign(n, 0);
        return true;
    }
    ~RawPeers() {
        for (TCPsocket s : socks) SDLNet_TCP_Close(s);
        if (set) SDLNet_FreeSocketSet(set);
    }
    void Drain() {
        if (socks.empty() || SDLNet_CheckSockets(set, 1) <= 0) return;
        std::string payload;
        for (size_t i = 0; i < socks.size(); ++i)
            if (SDLNet_SocketReady(socks[i]) && RecvFrame(socks[i], payload)) ++counts[i];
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
    if (!server.Start(true)) return r;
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

Result RawEcho(int n) {
    Result r;
    RawServer server;
    if (!server.Start(true)) return r;
    {
        RawPeers me, others;
        if (me.Connect(server.port, 1) && others.Connect(server.port, n - 1) && WaitConnected(server.connected, n)) {
            std::atomic<bool> stop(false);
            std::thread drain = CountOnThread(stop, [&] { others.Drain(); });
            std::string f = Frame(std::string(64, 'e')), back;
            std::vector<double> us;
            double start = Now();
            for (int i = 0; i < kEchoes; ++i) {
                double t = Now();
                SDLNet_TCP_Send(me.socks[0], f.data(), (int)f.size());
                if (!RecvFrame(me.socks[0], back)) break;
                us.push_back((Now() - t) * 1e6);
            }
            r.seconds = Now() - start;
            stop = true;
            drain.join();
            if ((int)us.size() < kEchoes) r.seconds = -1;
            else Percentiles(us, r);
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
    bool Start(bool echoToSender) {
        ENetAddress addr;
        addr.host = ENET_HOST_ANY;
        addr.port = FreePort();
        host_ = enet_host_create(&addr, 64, 1, 0, 0);
        if (!host_) return false;
        port = addr.port;
        echo_ = echoToSender;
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

private:
    void Run() {
        ENetEvent ev;
        while (!stop_.load()) {
            int relayed = 0;
            while (enet_host_service(host_, &ev, relayed ? 0 : 1) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                    peers_.push_back(ev.peer);
                    ++connected;
                } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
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

Result ENetEcho(int n) {
    Result r;
    ENetServer server;
    if (!server.Start(true)) return r;
    {
        ENetPeers me, others;
        if (me.Connect(server.port, 1) && others.Connect(server.port, n - 1) && WaitConnected(server.connected, n)) {
            std::atomic<bool> stop(false);
            std::thread drain = CountOnThread(stop, [&] { others.Drain(); });
            std::string payload(64, 'e');
            std::vector<double> us;
            double start = Now();
            for (int i = 0; i < kEchoes && Now() - start < kGiveUpSeconds; ++i) {
                double t = Now();
                int before = me.counts[0];
                enet_peer_send(me.peers[0], 0, enet_packet_create(payload.data(), payload.size(), ENET_PACKET_FLAG_RELIABLE));
                enet_host_flush(me.hosts[0]);
                while (me.counts[0] == before && Now() - start < kGiveUpSeconds) me.ServiceOnce(1);
                us.push_back((Now() - t) * 1e6);
            }
            r.seconds = Now() - start;
            stop = true;
            drain.join();
            if ((int)us.size() < kEchoes) r.seconds = -1;
            else Percentiles(us, r);
        }
    }
    server.Stop();
    return r;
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
        r = stack == kKit ? KitEcho(n) : stack == kRaw ? RawEcho(n) : ENetEcho(n);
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

int main(int argc, char** argv) {
    if (Kandorix.Init(0) != 1 || !INetwork || INetwork->Init(0) != 1 || enet_initialize() != 0) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    INetwork->Quit();
    enet_deinitialize();
    Kandorix.Quit();
    return 0;
}
