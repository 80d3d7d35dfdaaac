// A program that defines functions of its own under names the kit uses inside
// (with the same parameters, and results that would break the kit's): linked
// against the shared library, it still gets the kit's CRC-32 of a buffer and
// of a file and its random numbers, because the library binds to its own
// internals only. Exit code 0 when every result is right.
#include <Kandorix.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// Names of the kit's internal helpers, as an application might happen to use them.
int OpenRegularFile(const char*) { return -1; }
Uint32 CRC32Continue(Uint32, const unsigned char*, size_t) { return 0; }
int64_t FileLength(int) { return -1; }
Uint32 MTNext(Uint32*, int&) { return 0; }

// The standard CRC-32, bit by bit.
static Uint32 ReferenceCRC32(const unsigned char* p, size_t n) {
    Uint32 crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

static int failures = 0;
static void Expect(const char* what, Uint32 got, Uint32 want) {
    if (got == want) return;
    printf("%s: %08X, not %08X\n", what, (unsigned)got, (unsigned)want);
    ++failures;
}

int main() {
    unsigned char bytes[3000];
    for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = (unsigned char)(i * 7 + i / 251);
    const char* path = "own_names.bin";
    FILE* f = fopen(path, "wb");
    if (!f || fwrite(bytes, 1, sizeof(bytes), f) != sizeof(bytes) || fclose(f) != 0) {
        printf("cannot write %s\n", path);
        return 1;
    }
    const Uint32 want = ReferenceCRC32(bytes, sizeof(bytes));
    Expect("CRC32 of the buffer", Kandorix.CRC32((char*)bytes, (int)sizeof(bytes)), want);
    Expect("CRC32 of the file", Kandorix.CRC32(path), want);
    remove(path);
    Kandorix.RandSeed(5489);
    Expect("first MT19937 number after seed 5489", Kandorix.Rand(), 3499211612u);
    return failures ? 1 : 0;
}
