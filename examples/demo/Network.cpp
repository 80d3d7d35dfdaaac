// Demo scene: the network on loopback. The scene runs a server in
// authoritative mode (its callback refuses positions outside the screen) and
// the library's client "red"; a process holds one library client, so the
// second client "blue" is this program started again as a child process
// (demo --net-client <port>, NetworkClientMain). Each client sends its
// square's position ten times a second; the server relays it to the other.
// Red is drawn where it is, blue where red last heard of it. When the scene
// ends, red asks blue to leave (SIGTERM) and waits for it; each client logs
// out before the server stops, so neither side meets a link that just broke.
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include "Demo.h"

extern char** environ;

namespace {

const unsigned int kPassword = 2026;
const Uint32 kClientMaxMs = 10000;  // the child leaves by itself if the server never closes

struct Square {
    int x, y, dx, dy;
    int seenX, seenY;  // blue: as red last received it
    int sent, received;
};

Square g_red = {60, 300, 6, -4, -1, -1, 0, 0};
Square g_blue = {500, 120, -5, 3, -1, -1, 0, 0};
pid_t g_blueClient = -1;
bool g_running = false;
volatile sig_atomic_t g_blueLeaves = 0;  // set in blue's process when red asks it to leave

void LeaveWhenAsked(int) { g_blueLeaves = 1; }

// Positions travel as "x,y" text; the server refuses what lies off the screen.
int CheckPosition(void* data, int size) {
    int x = -1, y = -1;
    if (!data || size <= 0 || memchr(data, 0, size) == 0 || sscanf((const char*)data, "%d,%d", &x, &y) != 2) return 0;
    return x >= 0 && y >= 0 && x < Kandorix.config.resolutionX && y < Kandorix.config.resolutionY;
}

// A loopback port that nobody listens on right now, chosen by the kernel.
unsigned short FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    unsigned short port = 0;
    if (bind(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0 && getsockname(fd, (struct sockaddr*)&sa, &len) == 0)
        port = ntohs(sa.sin_port);
    close(fd);
    return port;
}

// Starts this very program again as the client "blue", with SIGTERM blocked
// until blue has its handler, so that red's request to leave is never lost
// nor kills blue, however early it comes.
pid_t StartBlueClient(unsigned short port) {
    char portText[8];
    snprintf(portText, sizeof(portText), "%u", port);
    char self[] = "/proc/self/exe", flag[] = "--net-client";
    char* argv[] = {self, flag, portText, 0};
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pid_t pid = -1;
    bool started = posix_spawnattr_setsigmask(&attr, &term) == 0 &&
                   posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK) == 0 &&
                   posix_spawn(&pid, self, 0, &attr, argv, environ) == 0;
    posix_spawnattr_destroy(&attr);
    return started ? pid : -1;
}

void Move(Square& s) {
    s.x += s.dx;
    s.y += s.dy;
    if (s.x < 0 || s.x > Kandorix.config.resolutionX - 24) s.dx = -s.dx;
    if (s.y < 0 || s.y > Kandorix.config.resolutionY - 24) s.dy = -s.dy;
}

void SendPosition(Square& s) {
    char text[32];
    snprintf(text, sizeof(text), "%d,%d", s.x, s.y);
    if (INetwork->SendData(text, (int)strlen(text) + 1, 1)) ++s.sent;
}

// Takes what waits in the client's queue; the other square's position goes
// into `other`. Returns 0 once the client has stopped.
int ReadQueue(Square& other, int* refused) {
    char* data = 0;
    unsigned int size = 0;
    for (int cmd; (cmd = INetwork->ReceiveData(&data, &size)) != 0;) {
        if (cmd == DN_CLOSED) return 0;
        int x, y;
        if (cmd == DN_DATA && data && memchr(data, 0, size) && sscanf(data, "%d,%d", &x, &y) == 2) {
            other.seenX = x;
            other.seenY = y;
            ++other.received;
        }
        if (cmd == DN_DATA_DENIED && refused) ++*refused;
        INetwork->FreeData(data);
    }
    return 1;
}

// Leaves the server as a client that logs out (Quit alone would just close
// the link, which the server reports as a failed connection), and waits until
// the server has let this client go.
void LogOut(Square& other) {
    if (!INetwork->QueryKillClient()) return;
    for (Uint32 asked = SDL_GetTicks(); SDL_GetTicks() - asked < 2000 && ReadQueue(other, 0);) SDL_Delay(10);
}

void Build(int) {}

bool Load(int) {
    if (!INetwork->Init(LOG_NEWFILE)) return false;
    INetwork->SetCoreServerCallback(CheckPosition);
    unsigned short port = FreeLoopbackPort();
    if (!port || !INetwork->CreateServer(port, kPassword, 0)) return false;
    if (!INetwork->ConnectTo("127.0.0.1", port, "red", kPassword)) return false;
    g_blueClient = StartBlueClient(port);
    if (g_blueClient < 0) return false;
    printf("network: server on port %d, clients 'red' (here) and 'blue' (process %d)\n", port, (int)g_blueClient);
    g_running = true;
    return true;
}

void Step(int frame) {
    if (!g_running) return;
    Move(g_red);
    if (frame % 5 == 0) SendPosition(g_red);
    ReadQueue(g_blue, 0);
}

void DrawSquare(int x, int y, Uint8 r, Uint8 g, Uint8 b) {
    if (x < 0) return;
    Sint16 sx = (Sint16)x, sy = (Sint16)y;
    IPrimitives->BoxRGBA(Kandorix.screen, sx, sy, (Sint16)(sx + 24), (Sint16)(sy + 24), r, g, b, 255);
    IPrimitives->RectangleRGBA(Kandorix.screen, sx, sy, (Sint16)(sx + 24), (Sint16)(sy + 24), 255, 255, 255, 255);
}

void Draw(int) {
    if (!g_running) return;
    DrawSquare(g_red.x, g_red.y, 220, 40, 40);
    DrawSquare(g_blue.seenX, g_blue.seenY, 40, 80, 220);
}

void Free() {
    if (g_running)
        printf("network: red sent %d, received %d positions of blue\n", g_red.sent, g_blue.received);
    g_running = false;
    if (g_blueClient > 0) {  // blue logs out while the server is still there
        kill(g_blueClient, SIGTERM);
        int status = 0;
        waitpid(g_blueClient, &status, 0);
        g_blueClient = -1;
    }
    LogOut(g_blue);
    INetwork->Quit();  // stops the server
}

}  // namespace

extern const DemoScene kNetworkScene = {"network", Build, Load, Step, Draw, Free};

// The client "blue" in a process of its own, started by the scene above. It
// keeps its logs in a folder of its own, so the server's stay readable.
int NetworkClientMain(unsigned short port) {
    struct sigaction leave;
    memset(&leave, 0, sizeof(leave));
    leave.sa_handler = LeaveWhenAsked;
    sigaction(SIGTERM, &leave, 0);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_UNBLOCK, &term, 0);
    mkdir("demo-client", 0700);
    if (chdir("demo-client") != 0) return 1;
    ILogSystem.Init("client.log", LOG_NEWFILE, LOG_LEVEL_INFO, "Kandorix demo", "network client 'blue'");
    if (Kandorix.Init(SDL_INIT_TIMER) != 1) return 1;
    int refused = 0;
    Square red = {0, 0, 0, 0, -1, -1, 0, 0};
    Kandorix.config.resolutionX = 640;
    Kandorix.config.resolutionY = 480;
    if (INetwork->Init(LOG_NEWFILE) && INetwork->ConnectTo("127.0.0.1", port, "blue", kPassword)) {
        Uint32 start = SDL_GetTicks();
        for (int tick = 0; !g_blueLeaves && SDL_GetTicks() - start < kClientMaxMs && ReadQueue(red, &refused);
             ++tick) {
            Move(g_blue);
            SendPosition(g_blue);
            if (tick % 10 == 9) INetwork->SendData("-5,-5", 6, 1);  // now and then one the server refuses
            SDL_Delay(100);
        }
        printf("network: blue sent %d, received %d positions of red, %d refused\n", g_blue.sent, red.received,
               refused);
        LogOut(red);
    }
    INetwork->Quit();
    Kandorix.Quit();
    return 0;
}
