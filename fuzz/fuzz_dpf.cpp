// libFuzzer target: arbitrary bytes as an archive file, walked through the
// public archive interface (open, enumerate, load, count, append, delete,
// protect/unprotect, close). The first input byte selects the options.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>
#include <ucl/ucl.h>

#include <set>
#include <string>

#include "FuzzSupport.h"
#include "archive/Archive.h"

namespace {

const unsigned char kPassword[] = "fuzzing password";

enum {
    kFixCRC = 1,       // make the header's CRC match, so that the blocks are reached
    kSetPassword = 2,  // set the password that the seeds were protected with
    kLowlevel = 4,
    kMaintain = 8,  // Protect / UnProtect copies (with the password set)
    kWrite = 16,    // append and delete a block
};

void WriteInput(const char* file, const uint8_t* data, size_t size, int fixCRC) {
    std::string f((const char*)data, size);
    if (fixCRC && f.size() >= 520 && f.compare(0, 5, "DPFv4") == 0) {
        static cInternalStuffDPF cipher;
        unsigned char* h = (unsigned char*)&f[8];
        cipher.BFDecryptHeader(h, 64);
        PutLE32(h + 96, f.size() > 520 ? Kandorix.CRC32(f.data() + 520, (int)(f.size() - 520)) : 0);
        cipher.BFCryptHeader(h, 64);
    }
    WriteWholeFile(file, f.data(), f.size());
}

// The pair a block is loaded by (LoadBlock always loads the first block of it).
std::string PairOf(const DPF_BlockData& b) {
    return std::string(b.type, strnlen(b.type, sizeof(b.type))) + '\n' +
           std::string(b.name, strnlen(b.name, sizeof(b.name)));
}

// Each (type, name) pair is loaded once per walk: loading a repeated pair again
// would load its first block once more and put the shared cursor back there.
void Walk(Kandorix_IStuffDPF& dpf, int h) {
    std::set<std::string> loaded;
    DPF_BlockData b;
    int n = 0;
    for (int r = dpf.FindFirst(h, &b); r == 1 && n < 256; r = dpf.FindNext(h, &b), ++n) {
        if (!loaded.insert(PairOf(b)).second) continue;
        // Bound the fuzzer's memory by the block that is loaded: a mode-0 block
        // may claim up to 2 GiB. Search finds the pair's first block, which for
        // a pair not seen before in this walk is the block just found, so the
        // shared cursor stays where the walk is.
        DPF_BlockData first = b;
        if (dpf.Search(h, &first) != 1 || (first.mode == 0 && first.size > (16u << 20))) continue;
        char type[8], name[32];
        memcpy(type, b.type, sizeof(type));
        memcpy(name, b.name, sizeof(name));
        DPF_BlockData out;
        dpf.LoadBlock(h, type, name, &out);
        dpf.FreeBlock(&out);
    }
    dpf.GetNumBlocks(h);
    dpf.GetNumDelBlocks(h);
    dpf.GetFragment(h);
    dpf.GetSize(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Building key schedules dominates a run, so the two interfaces (with and
    // without password) live across inputs. Every input gets a file name of
    // its own: the table never remembers it, and each run checks the CRC.
    static int ready = (ucl_init(), 1);
    static Kandorix_IStuffDPF plainDpf, keyedDpf;
    static int keyed = (keyedDpf.SetPassword(kPassword, sizeof(kPassword) - 1), 1);
    static unsigned counter = 0;
    (void)ready;
    (void)keyed;
    if (size < 1) return 0;
    int options = data[0];
    char file[64], base[64];
    snprintf(base, sizeof(base), "fuzz_input_%u", counter++);
    snprintf(file, sizeof(file), "%s.dpf", base);
    WriteInput(file, data + 1, size - 1, options & kFixCRC);
    Kandorix_IStuffDPF& dpf = (options & kSetPassword) ? keyedDpf : plainDpf;
    dpf.SetAccessMode((options & kLowlevel) ? 1 : 0);
    int h = dpf.Open(file);
    if (h > 0) {
        Walk(dpf, h);
        if (options & kWrite) {
            DPF_BlockData b;
            memset(&b, 0, sizeof(b));
            strcpy(b.name, "fuzz");
            strcpy(b.type, "FILE");
            b.mode = (Uint8)(options >> 5);
            b.size = 9;
            b.data = (char*)"fuzzbytes";
            dpf.AddData(h, &b);
            dpf.Delete(h, &b);
            Walk(dpf, h);
        }
        dpf.Close(h);
    }
    if ((options & kMaintain) && &dpf == &keyedDpf) {  // same password: no schedule rebuilds
        dpf.Protect(file, kPassword, sizeof(kPassword) - 1);
        dpf.UnProtect(file, kPassword, sizeof(kPassword) - 1);
    }
    static const char* kSuffixes[] = {".dpf", "_v3.dpf", "_secure.dpf", "_unsecure.dpf"};
    for (const char* suffix : kSuffixes) {
        char name[96];
        snprintf(name, sizeof(name), "%s%s", base, suffix);
        unlink(name);
    }
    return 0;
}
