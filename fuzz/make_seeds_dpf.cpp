// Writes the seed corpus of fuzz_dpf into the folder given on the command
// line: small archives of every kind, each behind the option byte the target
// reads first.
#include <stdio.h>
#include <sys/stat.h>
#include <ucl/ucl.h>

#include <string>

#include "FuzzSupport.h"
#include "archive/Archive.h"

// Adds a "FILE" block whose data points at the string's own bytes. AddData only copies from that
// buffer, so the string need only live through the call. Mode 0 is UCL-compressed, 1 stored and 2
// scrambled.
static int Add(Kandorix_IStuffDPF& dpf, int h, const char* name, int mode, const std::string& data) {
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    strcpy(b.name, name);
    strcpy(b.type, "FILE");
    b.mode = (Uint8)mode;
    b.size = (Uint32)data.size();
    b.data = (char*)data.data();
    return dpf.AddData(h, &b);
}

int main(int argc, char** argv) {
    // The UCL library must be set up before the archive compresses the mode-0 block.
    if (argc < 2 || ucl_init() != UCL_E_OK) return 1;
    std::string dir = argv[1];
    mkdir(dir.c_str(), 0700);
    Kandorix_IStuffDPF dpf;
    const unsigned char pw[] = "fuzzing password";

    int h = dpf.Create("seed_empty.dpf");
    dpf.Close(h);
    WriteSeedFile(dir, "empty", 1, ReadWholeFile("seed_empty.dpf"));

    h = dpf.Create("seed.dpf");
    Add(dpf, h, "compressed", 0, std::string(300, 'c') + "tail");
    Add(dpf, h, "stored", 1, "thirteen byte");
    Add(dpf, h, "scrambled", 2, "scramble me");
    DPF_BlockData d;
    memset(&d, 0, sizeof(d));
    strcpy(d.name, "stored");
    strcpy(d.type, "FILE");
    // Deletes the stored block by name and type before closing, so the file is written after a
    // deletion.
    dpf.Delete(h, &d);
    dpf.Close(h);
    std::string plain = ReadWholeFile("seed.dpf");
    WriteSeedFile(dir, "blocks", 1 | 16, plain);
    WriteSeedFile(dir, "blocks_lowlevel", 1 | 2 | 4 | 8, plain);

    // Protect writes seed_secure.dpf, which is read next. The password is 16 bytes, with its
    // terminating zero left out.
    dpf.Protect("seed.dpf", pw, sizeof(pw) - 1);
    std::string secure = ReadWholeFile("seed_secure.dpf");
    WriteSeedFile(dir, "protected", 1 | 2 | 16, secure);
    WriteSeedFile(dir, "protected_nopw", 1 | 16, secure);
    WriteSeedFile(dir, "protected_unprotect", 1 | 2 | 8, secure);

    // A version 3.0 file with one packed block header.
    std::string v3(256, 0);
    memcpy(&v3[0], "DPFv3.0", 7);
    v3 += std::string("\xB7" "BlockData" "\xB7", 11);
    // The block header holds the name at 0 and the type at 32, sets byte 37 to 1, and has two
    // little-endian lengths at 38 and 42, both 5 for the five bytes of "hello".
    std::string hdr(46, 0);
    memcpy(&hdr[0], "old", 3);
    memcpy(&hdr[32], "FILE", 4);
    hdr[37] = 1;
    PutLE32((unsigned char*)&hdr[38], 5);
    PutLE32((unsigned char*)&hdr[42], 5);
    v3 += hdr + "hello";
    WriteSeedFile(dir, "v3", 0, v3);
    remove("seed_empty.dpf");
    remove("seed.dpf");
    remove("seed_secure.dpf");
    return 0;
}
