// Archive ciphers: the generated pi tables, the published ECB vectors through
// the archive's little-endian word order, the signed key-byte packing, and
// the XOR scramble.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveKeys.h"
#include "archive/Archive.h"

#include "archive/BlowfishTables.inc"

namespace {

// Writes each byte as two uppercase hex digits, high nibble first, so the byte 0x4E becomes "4E"
// and results compare directly with the vectors' cipher strings.
std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// Reads two hex digits at a time and stops when fewer than two remain, so an odd trailing digit is
// dropped; for example, "4EF9" gives the bytes 0x4E and 0xF9.
std::string Bytes(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += (char)strtoul(std::string(hex + i, 2).c_str(), 0, 16);
    return out;
}

// The archive loads each 4-byte half little-endian; the published vectors
// write them big-endian. Reversing each half maps one onto the other.
std::string SwapHalves(std::string b) {
    // Needs at least 8 bytes. For example, 01 02 03 04 05 06 07 08 becomes 04 03 02 01 08 07 06
    // 05, and a second call restores the original.
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[7]);
    std::swap(b[5], b[6]);
    return b;
}

class Cipher : public ::testing::Test {
protected:
    // Swaps into the archive's order, encrypts a single 8-byte block (count 1) and swaps back, so
    // the result reads like a published big-endian vector.
    std::string Encipher(const std::string& key, const std::string& plain) {
        // Both helpers aim currentSchedule at passwordSchedule before BFKey, so the key is built
        // into the schedule that Schedule returns.
        in.currentSchedule = &in.passwordSchedule;
        in.BFKey((const unsigned char*)key.data(), (int)key.size());
        std::string b = SwapHalves(plain);
        in.BFCrypt((unsigned char*)&b[0], 1);
        return SwapHalves(b);
    }
    sBlowfishSchedule Schedule(const std::string& key) {
        in.currentSchedule = &in.passwordSchedule;
        in.BFKey((const unsigned char*)key.data(), (int)key.size());
        return in.passwordSchedule;
    }
    // Compares every byte of the two schedules, so two keys count as equal only if all their words
    // match.
    static bool Same(const sBlowfishSchedule& a, const sBlowfishSchedule& b) { return memcmp(&a, &b, sizeof(a)) == 0; }

    cInternalStuffDPF in;
};

TEST(BlowfishTables, AreTheDigitsOfPi) {
    EXPECT_EQ(kBlowfishInitP[0], 0x243F6A88u);
    EXPECT_EQ(kBlowfishInitP[17], 0x8979FB1Bu);
    EXPECT_EQ(kBlowfishInitS0[0], 0xD1310BA6u);
    EXPECT_EQ(kBlowfishInitS3[255], 0x3AC372E6u);
}

TEST_F(Cipher, MatchesPublishedVectorsForKeysBelow0x80) {
    struct Vector {
        const char* key;
        const char* plain;
        const char* cipher;
    } vectors[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},  // all-0xFF packs the same either way
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    };
    for (const Vector& v : vectors) EXPECT_EQ(Hex(Encipher(Bytes(v.key), Bytes(v.plain))), v.cipher) << v.key;
}

TEST_F(Cipher, SignedKeyPackingDivergesForHighKeyBytes) {
    // 0x89, 0xAB and 0xCD are swallowed by the sign of the byte after them.
    std::string key = Bytes("0123456789ABCDEF");
    // The published vector for this key gives 61F9C3802281B096, but the signed packing must lead
    // somewhere else.
    EXPECT_NE(Hex(Encipher(key, Bytes("1111111111111111"))), "61F9C3802281B096");
    // Zeroing the three swallowed bytes leaves the schedule unchanged. Changing 0x67 to 0x68, a
    // byte below 0x80, does change it.
    EXPECT_TRUE(Same(Schedule(key), Schedule(Bytes("01234567000000EF"))));
    EXPECT_FALSE(Same(Schedule(key), Schedule(Bytes("01234568000000EF"))));
}

TEST_F(Cipher, KeysRepeatOverTheSeventyTwoScheduleBytes) {
    std::string k56, k8 = "8bytekey";
    // 'A' + i % 50 stays below 0x80, so the signed packing plays no part in these keys.
    for (int i = 0; i < 56; ++i) k56 += (char)('A' + i % 50);
    // 56 + 16 = 72 bytes: the key repeated from its start fills the schedule bytes exactly as the
    // 56-byte key does when it cycles.
    EXPECT_TRUE(Same(Schedule(k56), Schedule(k56 + k56.substr(0, 16))));
    std::string nine;
    // Nine copies of 8 bytes also make 72 bytes.
    for (int i = 0; i < 9; ++i) nine += k8;
    EXPECT_TRUE(Same(Schedule(k8), Schedule(nine)));
    // A 55-byte key wraps at a different point, so its schedule differs.
    EXPECT_FALSE(Same(Schedule(k56), Schedule(k56.substr(0, 55))));
}

TEST_F(Cipher, RoundTripsUnderBothSchedulesAndTheHeaderKeyIsUnmaskedOnlyToBuild) {
    // 37 blocks of 8 bytes, filled with i * 131 + 7 so that neighbouring bytes differ.
    std::string data(8 * 37, 0), orig;
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 131 + 7);
    orig = data;
    in.BFCryptHeader((unsigned char*)&data[0], 37);
    EXPECT_NE(data, orig);
    // Header encryption must leave the password schedule selected afterwards.
    EXPECT_EQ(in.currentSchedule, &in.passwordSchedule);
    in.BFDecryptHeader((unsigned char*)&data[0], 37);
    EXPECT_EQ(data, orig);
    in.SetPasswordBytes((const unsigned char*)"a password", 10);
    in.BFCrypt((unsigned char*)&data[0], 37);
    EXPECT_NE(data, orig);
    in.BFDecrypt((unsigned char*)&data[0], 37);
    EXPECT_EQ(data, orig);
    // The header schedule is that of the unmasked build key.
    std::string key((const char*)kArchiveHeaderKeyMasked, 16);
    // XORing each byte with the mask recovers the build key, and the check below confirms the
    // stored form differs from it.
    for (char& c : key) c ^= (char)kArchiveHeaderMask;
    sBlowfishSchedule header = in.headerSchedule;
    EXPECT_TRUE(Same(Schedule(key), header));
    EXPECT_NE(std::string((const char*)kArchiveHeaderKeyMasked, 16), key);
}

TEST_F(Cipher, ReplacedPasswordsLeaveNoBytesBehind) {
    in.SetPasswordBytes((const unsigned char*)"a long first password of 30 by", 30);
    in.SetPasswordBytes((const unsigned char*)"8 bytes!", 8);
    EXPECT_EQ(in.passwordLength, 8);
    // After the shorter password, every byte past its 8 must be zero.
    for (int i = 8; i < kDPFMaxPassword; ++i) EXPECT_EQ(in.password[i], 0) << i;
    in.WipeSecrets();
    EXPECT_EQ(in.passwordLength, 0);
    for (int i = 0; i < kDPFMaxPassword; ++i) EXPECT_EQ(in.password[i], 0) << i;
}

TEST(Scramble, FastCryptChangesEveryByteAndIsItsOwnInverse) {
    // Length 0 is included, so FastCrypt must touch nothing when given no bytes.
    for (size_t len : {0u, 1u, 3u, 4u, 7u, 13u}) {
        std::string s(len, 'x'), t = s;
        cInternalStuffDPF::FastCrypt((unsigned char*)&s[0], len, 0xA5);
        for (size_t i = 0; i < len; ++i) EXPECT_EQ((unsigned char)s[i], (unsigned char)('x' ^ 0xA5)) << len << " " << i;
        cInternalStuffDPF::FastCrypt((unsigned char*)&s[0], len, 0xA5);
        EXPECT_EQ(s, t);
    }
    unsigned char b[3] = {1, 2, 3};
    // Crypt reports 1 here, and 0x03 XOR 0xFF leaves 0xFC in the last byte. The call with length
    // -1 also reports 1.
    EXPECT_EQ(cInternalStuffDPF::Crypt(b, 3, 0xFF), 1);
    EXPECT_EQ(b[2], 0xFC);
    EXPECT_EQ(cInternalStuffDPF::Crypt(b, -1, 0xFF), 1);
}

}  // namespace
