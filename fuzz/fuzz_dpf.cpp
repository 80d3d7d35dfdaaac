// libFuzzer target: arbitrary bytes as an archive file, walked through the
// public archive interface (open, enumerate, load, count, append, delete,
// protect/unprotect, close). The first input byte selects the options.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>
#include <ucl/ucl.h>

#include <string>

#include "StuffDPF.h"

namespace {

const char kFile[] = "fuzz_input.dpf";
const unsigned char kPassword[] = "fuzzing password";

enum {
    kFixCRC = 1,     // make the header's CRC match, so that the blocks are reached
    kSetPassword = 2,  // set the password that the seeds were protected with
    kLowlevel = 4,
    kMaintain = 8,   // Protect / UnProtect copies
    kWrite = 16,     // append and delete a block
};

void WriteInput(const uint8_t* data, size_t size, int fixCRC) {
    std::string f((const char*)data, size);
    if (fixCRC && f.size() >= 520 && f.compare(0, 5, "DPFv4") == 0) {
        static cInternalStuffDPF cipher;
        unsigned char* h = (unsigned char*)&f[8];
        cipher.BFDecryptHeader(h, 64);
        PutLE32(h + 96, f.size() > 520 ? Kandorix.CRC32(f.data() + 520, (int)(f.size() - 520)) : 0);
        cipher.BFCryptHeader(h, 64);
    }
    FILE* fp = fopen(kFile, "wb");
    if (!fp) return;
    fwrite(f.data(), 1, f.size(), fp);
    fclose(fp);
}

void Walk(Kandorix_IStuffDPF& dpf, int h) {
    DPF_BlockData b;
    int n = 0;
    for (int r = dpf.FindFirst(h, &b); r == 1 && n < 256; r = dpf.FindNext(h, &b), ++n) {
        // Bound the fuzzer's memory: a mode-0 block may claim up to 2 GiB.
        if (b.mode == 0 && b.size > (16u << 20)) continue;
        char type[8], name[32];
        memcpy(type, b.type, sizeof(type));
        memcpy(name, b.name, sizeof(name));
        DPF_BlockData out;
        dpf.LoadBlock(h, type, name, &out);
        dpf.FreeBlock(&out);
        dpf.Search(h, &b);
        dpf.FindFirst(h, &b);  // the shared cursor: start again, skip to where we were
        for (int k = 0; k < n; ++k) dpf.FindNext(h, &b);
    }
    dpf.GetNumBlocks(h);
    dpf.GetNumDelBlocks(h);
    dpf.GetFragment(h);
    dpf.GetSize(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int ready = (ucl_init(), 1);
    (void)ready;
    if (size < 1) return 0;
    int options = data[0];
    WriteInput(data + 1, size - 1, options & kFixCRC);
    {
        Kandorix_IStuffDPF dpf;
        if (options & kSetPassword) dpf.SetPassword(kPassword, sizeof(kPassword) - 1);
        if (options & kLowlevel) dpf.SetAccessMode(1);
        int h = dpf.Open(kFile);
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
        if (options & kMaintain) {
            dpf.Protect(kFile, kPassword, sizeof(kPassword) - 1);
            dpf.UnProtect(kFile, kPassword, sizeof(kPassword) - 1);
        }
    }
    unlink(kFile);
    unlink("fuzz_input_v3.dpf");
    unlink("fuzz_input_secure.dpf");
    unlink("fuzz_input_unsecure.dpf");
    return 0;
}
