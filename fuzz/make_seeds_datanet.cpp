// Writes the seed corpus of fuzz_datanet into the folder given: streams of
// valid DataNets as a server and a client exchange them (logins, pings, lists,
// user data), each behind the option byte the target reads first.
#include <stdio.h>

#include <string>

#include "FuzzSupport.h"
#include "net/NetPeer.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string dir = argv[1];

    cNetPeer before;  // a connection before its login: no sequence values
    std::string login = before.Wire(DN_SYSTEM, DN_LOGIN, "player", 7, 0x1234);
    WriteSeedFile(dir, "login", 0, login);
    WriteSeedFile(dir, "login_in_pieces", 2 * 3, login + before.Wire(DN_SYSTEM, DN_LOGIN_DENIED, 0, 0, 2));

    cNetPeer link;  // after the login: the streams run from the login seed
    link.Seed(kNetLoginSeed);
    std::string s = link.Wire(DN_SYSTEM, DN_PING, 0, 0);
    s += link.Wire(DN_SYSTEM, DN_CLIENT_JOINED, "other", 6);
    std::string list;
    const char* names[] = {"one", "two", "three"};
    for (const char* name : names) {
        unsigned char e[kNetClientInfoSize] = {0};
        memcpy(e, name, strlen(name));
        PutLE32(e + 16, 0x7F000001u);
        PutLE32(e + 20, 12);
        PutLE32(e + 24, 3);
        list.append((const char*)e, sizeof(e));
    }
    s += link.Wire(DN_SYSTEM, DN_CLIENTS_INFO, list.data(), (Uint32)list.size());
    s += link.Wire(DN_USER, DN_DATA, "game state 0123456789", 21);
    s += link.Wire(DN_USER, DN_DATA_VALIDATED, "ok", 2);
    s += link.Wire(DN_SYSTEM, DN_QUIT_CLIENT, "other", 6);
    s += link.Wire(DN_SYSTEM, DN_CLOSE_SERVER, 0, 0);
    WriteSeedFile(dir, "session", 1, s);
    WriteSeedFile(dir, "session_bytewise", 1 | (1 << 1), s);
    WriteSeedFile(dir, "session_gathered", 1 | (1 << 4), s);
    WriteSeedFile(dir, "session_gathered_in_pieces", 1 | (5 << 1) | (1 << 4), s);
    return 0;
}
