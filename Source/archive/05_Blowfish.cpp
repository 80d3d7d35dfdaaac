// Archive ciphers: Blowfish (ECB, little-endian words, the archive's signed
// key-byte packing) under the header key or the password, and the one-byte
// XOR scramble of mode-2 blocks.
#include "archive/Archive.h"

#include "ArchiveKeys.h"

#include "BlowfishTables.inc"

Uint32 cInternalStuffDPF::F(Uint32 x) {
    const sBlowfishSchedule* s = currentSchedule;
    return ((s->S[0][x >> 24] + s->S[1][(x >> 16) & 0xFF]) ^ s->S[2][(x >> 8) & 0xFF]) + s->S[3][x & 0xFF];
}

// Runs 16 Feistel rounds with P[0] to P[15], undoes the last round's swap, then whitens with P[16]
// and P[17], all under the schedule currentSchedule points to.
void cInternalStuffDPF::Blowfish_encipher(Uint32* xl, Uint32* xr) {
    const Uint32* P = currentSchedule->P;
    Uint32 l = *xl, r = *xr;
    for (int i = 0; i < 16; ++i) {
        l ^= P[i];
        r ^= F(l);
        Uint32 t = l;
        l = r;
        r = t;
    }
    Uint32 t = l;
    l = r;
    r = t;
    r ^= P[16];
    l ^= P[17];
    *xl = l;
    *xr = r;
}

// Applies the same rounds with P taken from 17 down to 2, then P[1] and P[0], so it inverts
// Blowfish_encipher under the same schedule.
void cInternalStuffDPF::Blowfish_decipher(Uint32* xl, Uint32* xr) {
    const Uint32* P = currentSchedule->P;
    Uint32 l = *xl, r = *xr;
    for (int i = 17; i > 1; --i) {
        l ^= P[i];
        r ^= F(l);
        Uint32 t = l;
        l = r;
        r = t;
    }
    Uint32 t = l;
    l = r;
    r = t;
    r ^= P[1];
    l ^= P[0];
    *xl = l;
    *xr = r;
}

// Rebuilds whichever schedule currentSchedule points to, so callers set that pointer first.
// Starting from the initial tables, it XORs the key cyclically into the 18 P words. It then
// enciphers a chained block 9 times to refill P and 512 times to refill the S-boxes, each time
// with the entries rewritten so far.
void cInternalStuffDPF::BFKey(const unsigned char* key, int len) {
    sBlowfishSchedule* s = currentSchedule;
    memcpy(s->P, kBlowfishInitP, sizeof(s->P));
    memcpy(s->S[0], kBlowfishInitS0, sizeof(s->S[0]));
    memcpy(s->S[1], kBlowfishInitS1, sizeof(s->S[1]));
    memcpy(s->S[2], kBlowfishInitS2, sizeof(s->S[2]));
    memcpy(s->S[3], kBlowfishInitS3, sizeof(s->S[3]));
    // With no key bytes P keeps its initial values, but the refill below still runs.
    if (len > 0) {
        int j = 0;
        for (int i = 0; i < 18; ++i) {
            Uint32 data = 0;
            // Example: key bytes 01 FF 02 03 give 0x00000001, then 0xFFFFFFFF because the widened
            // FF sets every upper bit, then 0xFFFFFF02, then 0xFFFF0203.
            for (int k = 0; k < 4; ++k) {
                // Key bytes are widened as signed chars: a byte of 0x80 or more
                // fills the upper bits. Stored archives depend on this packing.
                data = (data << 8) | (Uint32)(int32_t)(signed char)key[j];
                // The key repeats as often as needed: a 5-byte key is read cyclically over all 72
                // bytes.
                if (++j >= len) j = 0;
            }
            s->P[i] ^= data;
        }
    }
    // Each encipherment starts from the previous output, so the fill order fixes the resulting
    // tables.
    Uint32 xl = 0, xr = 0;
    for (int i = 0; i < 18; i += 2) {
        Blowfish_encipher(&xl, &xr);
        s->P[i] = xl;
        s->P[i + 1] = xr;
    }
    for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 256; k += 2) {
            Blowfish_encipher(&xl, &xr);
            s->S[b][k] = xl;
            s->S[b][k + 1] = xr;
        }
    }
}

// n counts 8-byte blocks, not bytes, so buf must hold 8*n bytes. Each half is read and written
// little-endian.
static void EncipherBlocks(cInternalStuffDPF* in, unsigned char* buf, int n, int decipher) {
    for (int i = 0; i < n; ++i, buf += 8) {
        Uint32 l = GetLE32(buf), r = GetLE32(buf + 4);
        if (decipher)
            in->Blowfish_decipher(&l, &r);
        else
            in->Blowfish_encipher(&l, &r);
        PutLE32(buf, l);
        PutLE32(buf + 4, r);
    }
}

// Switches to the header schedule only for this call and leaves the password schedule selected
// afterwards.
void cInternalStuffDPF::BFCryptHeader(unsigned char* buf, int n) {
    currentSchedule = &headerSchedule;
    EncipherBlocks(this, buf, n, 0);
    currentSchedule = &passwordSchedule;
}

void cInternalStuffDPF::BFDecryptHeader(unsigned char* buf, int n) {
    currentSchedule = &headerSchedule;
    EncipherBlocks(this, buf, n, 1);
    currentSchedule = &passwordSchedule;
}

void cInternalStuffDPF::BFCrypt(unsigned char* buf, int n) {
    currentSchedule = &passwordSchedule;
    EncipherBlocks(this, buf, n, 0);
}

void cInternalStuffDPF::BFDecrypt(unsigned char* buf, int n) {
    currentSchedule = &passwordSchedule;
    EncipherBlocks(this, buf, n, 1);
}

// XOR with the same byte undoes itself, so one call both scrambles and unscrambles. It always
// returns 1.
int cInternalStuffDPF::Crypt(unsigned char* buf, int len, unsigned char b) {
    for (int i = 0; i < len; ++i) buf[i] ^= b;
    return 1;
}

// The multiplication repeats b in all four bytes, for example 0x5A gives 0x5A5A5A5A, so byte order
// does not matter. memcpy keeps the word accesses free of alignment needs, and the last loop
// handles the len % 4 leftover bytes.
void cInternalStuffDPF::FastCrypt(unsigned char* buf, size_t len, unsigned char b) {
    Uint32 word = 0x01010101u * b;
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        Uint32 v;
        memcpy(&v, buf + i, 4);
        v ^= word;
        memcpy(buf + i, &v, 4);
    }
    for (; i < len; ++i) buf[i] ^= b;
}

// The header key lives masked in the library's data; it is unmasked into a
// local copy only while the two schedules are built, and wiped at once.
void cInternalStuffDPF::BuildSchedules() {
    unsigned char key[sizeof(kArchiveHeaderKeyMasked)];
    memcpy(key, kArchiveHeaderKeyMasked, sizeof(key));
    // Both schedules come from the same unmasked key, and currentSchedule is left on the password
    // schedule.
    currentSchedule = &headerSchedule;
    Crypt(key, (int)sizeof(key), kArchiveHeaderMask);
    BFKey(key, (int)sizeof(key));
    currentSchedule = &passwordSchedule;
    BFKey(key, (int)sizeof(key));  // placeholder until a password is set
    explicit_bzero(key, sizeof(key));
}

// A null pw or a length outside the allowed bounds leaves passwordLength at 0. The password
// schedule then returns to the header-key placeholder.
void cInternalStuffDPF::SetPasswordBytes(const unsigned char* pw, int len) {
    DropAllIndexes();  // protected archives' headers decipher differently now
    explicit_bzero(password, sizeof(password));
    passwordLength = 0;
    if (!pw || len < kDPFMinPassword || len > kDPFMaxPassword) {
        // No password: the schedule goes back to the placeholder.
        unsigned char key[sizeof(kArchiveHeaderKeyMasked)];
        memcpy(key, kArchiveHeaderKeyMasked, sizeof(key));
        Crypt(key, (int)sizeof(key), kArchiveHeaderMask);
        currentSchedule = &passwordSchedule;
        BFKey(key, (int)sizeof(key));
        explicit_bzero(key, sizeof(key));
        return;
    }
    // Only len bytes are copied; the rest of the buffer stays zeroed from the wipe above.
    memcpy(password, pw, (size_t)len);
    passwordLength = (Uint8)len;
    currentSchedule = &passwordSchedule;
    BFKey(password, len);
}

// Both schedules are zeroed rather than rebuilt, so BuildSchedules must run again before any
// ciphering.
void cInternalStuffDPF::WipeSecrets() {
    explicit_bzero(password, sizeof(password));
    passwordLength = 0;
    explicit_bzero(&passwordSchedule, sizeof(passwordSchedule));
    explicit_bzero(&headerSchedule, sizeof(headerSchedule));
}

unsigned char ArchiveScrambleByte() { return kArchiveScrambleByte; }
