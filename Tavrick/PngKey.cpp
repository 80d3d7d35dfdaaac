// The colour a PNG file marks as fully transparent, read from its chunks as
// the kit's PNG reader takes them: the kit's loaders leave callers to set keys
// themselves, so the import learns the file's key here.
#include <Kandorix.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Tavrick.h"

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
enum { GREY = 0, RGB = 2, PALETTE = 3 };

Uint32 GetBE32(const unsigned char* p) { return ((Uint32)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

bool ReadAt(int fd, unsigned char* buf, size_t n, off_t at) {
    while (n > 0) {
        ssize_t got = pread(fd, buf, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buf += got, n -= (size_t)got, at += got;
    }
    return true;
}

// A tRNS sample at the file's bit depth as the decoded rows hold it (16-bit
// samples keep their high byte, lower depths are widened to 8 bits).
Uint8 SampleTo8(unsigned v, int depth) {
    if (depth == 16) return (Uint8)(v >> 8);
    if (depth >= 8) return (Uint8)v;
    unsigned most = (1u << depth) - 1;
    return (Uint8)((v & most) * 255 / most);
}

// The one fully transparent entry of a palette's alpha table when every
// other listed entry is opaque (else the image decodes with an alpha
// channel, or without transparency): -1 for none.
int PaletteKey(const unsigned char* alpha, size_t count) {
    int key = -1;
    for (size_t i = 0; i < count; ++i) {
        if (alpha[i] == 0 && key == -1)
            key = (int)i;
        else if (alpha[i] != 255)
            return -1;
    }
    return key;
}

// What one accepted tRNS chunk of `data` marks, by the image's colour type.
bool KeyOfTRNS(int colourType, int depth, const unsigned char* data, size_t n, PngKey* key) {
    if (colourType == PALETTE) {
        key->index = PaletteKey(data, n);
        key->kind = key->index >= 0 ? PngKey::INDEX : PngKey::NONE;
    } else if (colourType == GREY) {
        key->kind = PngKey::INDEX;  // the grey level is its own palette entry
        key->index = SampleTo8((data[0] << 8) | data[1], depth);
    } else {
        key->kind = PngKey::COLOUR;
        key->r = SampleTo8((data[0] << 8) | data[1], depth);
        key->g = SampleTo8((data[2] << 8) | data[3], depth);
        key->b = SampleTo8((data[4] << 8) | data[5], depth);
    }
    return key->kind != PngKey::NONE;
}

}  // namespace

// The chunks before the first IDAT, as libpng judges them: a tRNS counts
// only once, after IHDR (and PLTE for a palette image), with the length its
// colour type allows and an intact CRC; the first one that counts decides.
bool ReadPngKey(const std::string& file, PngKey* key) {
    *key = PngKey();
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    unsigned char head[8 + 8 + 13];
    bool found = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAt(fd, head, sizeof(head), 0) &&
        memcmp(head, kSignature, 8) == 0 && GetBE32(head + 8) == 13 && memcmp(head + 12, "IHDR", 4) == 0) {
        const int depth = head[16 + 8], colourType = head[16 + 9];
        size_t paletteEntries = 0;
        bool palette = false;
        off_t at = 8 + 8 + 13 + 4;
        unsigned char chunk[8 + 256 + 4];
        while (!found && at + 8 <= st.st_size && ReadAt(fd, chunk, 8, at)) {
            Uint32 length = GetBE32(chunk);
            if (length > 0x7FFFFFFF || memcmp(chunk + 4, "IDAT", 4) == 0 || memcmp(chunk + 4, "IEND", 4) == 0) break;
            if (memcmp(chunk + 4, "PLTE", 4) == 0 && !palette) {
                palette = true;
                paletteEntries = length / 3;
                if (colourType == PALETTE && depth <= 8 && paletteEntries > (1u << depth))
                    paletteEntries = 1u << depth;  // libpng drops entries the depth cannot name
            } else if (memcmp(chunk + 4, "tRNS", 4) == 0) {
                size_t allowed = colourType == GREY ? 2 : colourType == RGB ? 6 : 0;
                bool fits = colourType == PALETTE ? palette && length >= 1 && length <= paletteEntries && length <= 256
                                                  : allowed != 0 && length == allowed;
                if (fits && ReadAt(fd, chunk + 8, length + 4, at + 8) &&
                    Kandorix.CRC32((const char*)chunk + 4, (int)length + 4) == GetBE32(chunk + 8 + length)) {
                    KeyOfTRNS(colourType, depth, chunk + 8, length, key);
                    found = true;  // the first tRNS taken decides, whatever it marks
                }
            }
            at += (off_t)8 + length + 4;
        }
    }
    close(fd);
    return key->kind != PngKey::NONE;
}
