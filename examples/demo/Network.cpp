// Demo scene: the network on loopback. The scene runs a server in
// authoritative mode (its callback refuses positions outside the screen),
// the library's client "red" and a second client "blue"; a process holds one
// library client, so blue is a bare DataNet peer (net/NetPeer.h). Each client
// sends its square's position ten times a second; the server relays it to the
// other, and each square is drawn where the other client last heard of it.
#include <stdio.h>

#include "Demo.h"
#include "net/NetPeer.h"

namespace {

struct Square {
    int x, y, dx, dy;
    int seenX, seenY;  // as the other client last received it
    int sent, received;
};

Square g_red = {60, 300, 6, -4, -1, -1, 0, 0};
Square g_blue = {500, 120, -5, 3, -1, -1, 0, 0};
cNetPeer* g_bluePeer = 0;
bool g_running = false;
int g_refused = 0;

// Positions travel as "x,y" text; the server refuses what lies off the screen.
int CheckPosition(void* data, int size) {
    int x = -1, y = -1;
    if (!data || size <= 0 || sscanf((const char*)data, "%d,%d", &x, &y) != 2) return 0;
    return x >= 0 && y >= 0 && x < Kandorix.config.resolutionX && y < Kandorix.config.resolutionY;
}

void Build(int) {}

bool Load(int) {
    const unsigned int password = 2026;
    if (!INetwork->Init(LOG_NEWFILE)) return false;
    INetwork->SetCoreServerCallback(CheckPosition);
    unsigned short port = FreePort();
    if (!port || !INetwork->CreateServer(port, password, 0)) return false;
    g_bluePeer = new cNetPeer;
    if (!g_bluePeer->Connect(port) || g_bluePeer->Login("blue", password) != DN_LOGIN_ACCEPTED) return false;
    if (!INetwork->ConnectTo("127.0.0.1", port, "red", password)) return false;
    printf("network: server on port %d, clients 'red' (library) and 'blue' (peer)\n", port);
    g_running = true;
    return true;
}

void Move(Square& s) {
    s.x += s.dx;
    s.y += s.dy;
    if (s.x < 0 || s.x > Kandorix.config.resolutionX - 24) s.dx = -s.dx;
    if (s.y < 0 || s.y > Kandorix.config.resolutionY - 24) s.dy = -s.dy;
}

void ReadPosition(const char* text, Square& into) {
    int x, y;
    if (text && sscanf(text, "%d,%d", &x, &y) == 2) {
        into.seenX = x;
        into.seenY = y;
        ++into.received;
    }
}

void Step(int frame) {
    if (!g_running) return;
    Move(g_red);
    Move(g_blue);
    char text[32];
    if (frame % 5 == 0) {
        snprintf(text, sizeof(text), "%d,%d", g_red.x, g_red.y);
        if (INetwork->SendData(text, (int)strlen(text) + 1, 1)) ++g_red.sent;
        snprintf(text, sizeof(text), "%d,%d", g_blue.x, g_blue.y);
        if (g_bluePeer->Send(DN_USER, 'H', text, (Uint32)strlen(text) + 1)) ++g_blue.sent;
        if (frame % 50 == 0) {  // now and then a position the server refuses
            g_bluePeer->Send(DN_USER, 'H', "-5,-5", 6);
        }
    }
    // Red (the library's client) takes what waits in its queue.
    char* data = 0;
    unsigned int size = 0;
    for (int cmd; (cmd = INetwork->ReceiveData(&data, &size)) != 0 && cmd != DN_CLOSED;) {
        if (cmd == DN_DATA) ReadPosition(data, g_blue);
        INetwork->FreeData(data);
    }
    // Blue reads whatever has arrived.
    sDataNet dn;
    while (g_bluePeer->Readable(0) && g_bluePeer->Receive(&dn, 0) == 0) {
        if (dn.type == DN_USER && dn.cmd == DN_DATA) ReadPosition(dn.data, g_red);
        if (dn.type == DN_USER && dn.cmd == DN_DATA_DENIED) ++g_refused;
        delete[] dn.data;
    }
}

void DrawSquare(const Square& s, Uint8 r, Uint8 g, Uint8 b) {
    if (s.seenX < 0) return;
    Sint16 x = (Sint16)s.seenX, y = (Sint16)s.seenY;
    IPrimitives->BoxRGBA(Kandorix.screen, x, y, (Sint16)(x + 24), (Sint16)(y + 24), r, g, b, 255);
    IPrimitives->RectangleRGBA(Kandorix.screen, x, y, (Sint16)(x + 24), (Sint16)(y + 24), 255, 255, 255, 255);
}

void Draw(int) {
    if (!g_running) return;
    DrawSquare(g_red, 220, 40, 40);
    DrawSquare(g_blue, 40, 80, 220);
}

void Free() {
    if (g_running) {
        sClientInfo* list = 0;
        int n = INetwork->GetClientsInfo(&list);
        printf("network: red sent %d, blue received %d; blue sent %d, red received %d; %d refused; %d clients\n",
               g_red.sent, g_red.received, g_blue.sent, g_blue.received, g_refused, n);
    }
    g_running = false;
    INetwork->Quit();  // stops the client, then the server, which drops blue
    delete g_bluePeer;
    g_bluePeer = 0;
}

}  // namespace

extern const DemoScene kNetworkScene = {"network", Build, Load, Step, Draw, Free};
