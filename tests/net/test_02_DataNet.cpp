// DataNets: the header's fields at their offsets, the scrambling, the
// checksum and the sequence values, the reader on hostile byte streams, the
// gathering of streams cut anywhere, sends on a socket without a slot, and
// the incoming queue with ReceiveData and FreeData.
#include "NetFixture.h"

#include <algorithm>

namespace {

// Bytes handed to the reader in pieces of the given sizes (the last repeats).
struct Chunks {
    // The whole stream to hand out; the reader gets it in the sizes listed in pieces.
    std::string bytes;
    std::vector<int> pieces;
    // pos is how far into bytes the reads have got; next counts reads, so it picks the next entry
    // of pieces.
    size_t pos = 0, next = 0;
    static int Read(void* ctx, char* buf, int len) {
        Chunks* c = (Chunks*)ctx;
        // Once every byte is handed out, each read returns 0, which the reader sees as the end of
        // the stream.
        if (c->pos >= c->bytes.size()) return 0;
        // The index stops at the last entry, so the last size repeats for every later read; with
        // no pieces each read gets as much as it asks for.
        int piece = c->pieces.empty() ? len : c->pieces[std::min(c->next++, c->pieces.size() - 1)];
        // A read never gives more than the caller's len, the current piece or what remains. For
        // example, with 7 bytes left, a piece of 5 and len 12, it gives 5.
        int n = (int)std::min<size_t>({(size_t)len, (size_t)piece, c->bytes.size() - c->pos});
        memcpy(buf, c->bytes.data() + c->pos, (size_t)n);
        c->pos += (size_t)n;
        return n;
    }
    // Always reports data ready, so the reader never waits between pieces and a short stream ends
    // at once.
    static int Wait(void*, Uint32) { return 1; }
};

// Reads one DataNet from bytes through ReadDataNet. recvState and recvIndex are the receiver's
// sequence stream, and cap is the user payload limit, which callers lower to test the size
// refusal.
int ReadBytes(const std::string& bytes, sDataNet* dn, std::vector<int> pieces = {}, Uint32* recvState = 0,
              int* recvIndex = 0, Uint32 cap = kNetMaxUserPayload) {
    Chunks c;
    c.bytes = bytes;
    c.pieces = pieces;
    sByteSource src = {Chunks::Read, Chunks::Wait, &c};
    sReadLimits limits = {cap, kNetMaxSystemPayload, 100, 1000};
    return ReadDataNet(src, dn, limits, recvIndex, recvState);
}

TEST(DataNetWire, HeaderFieldsLieAtTheirOffsetsLittleEndianAndScrambled) {
    // Fields in order: type, command, aux, size, checksum, data.
    sDataNet dn = {DN_USER, 'B', 0xA1B2, 0x00C0FFEE, 0x11223344, 0};
    unsigned char plain[kNetHeaderSize];
    PutDataNetHeader(plain, dn);
    // The plain header, byte by byte: type and command in bytes 0 and 1, then aux, size and
    // checksum, each least significant byte first.
    const unsigned char expect[kNetHeaderSize] = {0x40, 0x42, 0xB2, 0xA1, 0xEE, 0xFF, 0xC0, 0x00, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(memcmp(plain, expect, sizeof(expect)), 0);
    sDataNet back;
    GetDataNetHeader(plain, &back);
    EXPECT_EQ(back.type, dn.type);
    EXPECT_EQ(back.cmd, dn.cmd);
    EXPECT_EQ(back.aux, dn.aux);
    EXPECT_EQ(back.size, dn.size);
    EXPECT_EQ(back.checksum, dn.checksum);
    // Scrambled: each of the three words, read little-endian, XOR the 32-bit mask.
    unsigned char wire[kNetHeaderSize];
    memcpy(wire, plain, sizeof(wire));
    // The scrambling works on a copy, so plain stays unscrambled for the comparison below.
    cInternalNetwork::CryptXOR32((char*)wire, kNetHeaderSize);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(GetLE32(wire + 4 * w), GetLE32(plain + 4 * w) ^ kNetScrambleMask32);
}

TEST(DataNetWire, ScramblingTakesWholeWordsThenSingleBytes) {
    // -4 shows that a negative length scrambles nothing. 13 scrambles three whole words, then byte
    // 12 with the 8-bit mask.
    const int lengths[] = {0, 1, 3, 4, 5, 8, 13, -4};
    for (int len : lengths) {
        unsigned char buf[16], orig[16];
        for (int i = 0; i < 16; ++i) orig[i] = buf[i] = (unsigned char)(i * 37 + 5);
        cInternalNetwork::CryptXOR32((char*)buf, len);
        int n = len > 0 ? len : 0;
        for (int i = 0; i < 16; ++i) {
            unsigned char want = orig[i];
            // Byte i of a whole word takes byte i % 4 of the 32-bit mask, which matches the
            // little-endian word reads above. Bytes past the last whole word take the single-byte
            // mask.
            if (i < n / 4 * 4) want ^= (unsigned char)(kNetScrambleMask32 >> (8 * (i % 4)));
            else if (i < n) want ^= kNetScrambleMask8;
            EXPECT_EQ(buf[i], want) << "length " << len << " byte " << i;
        }
        // XOR undoes itself, so a second pass must restore orig.
        cInternalNetwork::CryptXOR32((char*)buf, len);
        EXPECT_EQ(memcmp(buf, orig, 16), 0) << "twice gives the bytes back, length " << len;
    }
    // In pieces that are multiples of 4 (but the last) the result is the same.
    std::string data(100003, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 131);
    std::string whole = data, pieces(data.size(), '\0');
    cInternalNetwork::CryptXOR32(&whole[0], (int)whole.size());
    // 100003 bytes in pieces of 32768 gives three pieces of whole words and a last piece of 1699
    // bytes. That is 424 words and a 3-byte tail, so the single-byte mask only reaches that tail
    // in both ways.
    for (size_t at = 0; at < data.size(); at += 32768)
        ScrambleCopy(&pieces[at], data.data() + at, (int)std::min<size_t>(32768, data.size() - at));
    EXPECT_EQ(pieces, whole);
}

TEST(DataNetWire, ChecksumIsTheHeadersCRCPlusThePayloadsCRC) {
    // The checksum field holds 0xFFFFFFFF, but the expected value is built from a header with that
    // field zeroed, so the stored checksum must not enter its own sum.
    sDataNet dn = {DN_SYSTEM, DN_PING, 7, 0, 0xFFFFFFFF, 0};
    unsigned char head[kNetHeaderSize];
    sDataNet zero = dn;
    zero.checksum = 0;
    PutDataNetHeader(head, zero);
    Uint32 headCRC = Kandorix.CRC32((const char*)head, kNetHeaderSize);
    // With no payload the checksum is the header's CRC alone.
    EXPECT_EQ(DataNetChecksum(dn, 0), headCRC);
    char payload[] = "123456789";
    dn.size = 9;
    zero.size = 9;
    PutDataNetHeader(head, zero);
    // The constant is taken as the CRC of the nine payload bytes; the two CRCs are added as
    // Uint32, so the sum may wrap. The size field is 9 in both headers, so the size also enters
    // the header's CRC.
    EXPECT_EQ(DataNetChecksum(dn, payload), Kandorix.CRC32((const char*)head, kNetHeaderSize) + 0xCBF43926u);
}

TEST(DataNetWire, LoginCommandsKeepTheirAuxAndDrawNoSequenceValue) {
    Uint32 state[624], ref[624];
    int index = 0, refIndex = 0;
    // Both streams start from the same seed. ref is drawn only where a value is expected, so it
    // shows which value state should give next.
    cInternalNetwork::RandSeed(kNetLoginSeed, index, state);
    cInternalNetwork::RandSeed(kNetLoginSeed, refIndex, ref);
    const Uint8 exempt[] = {DN_LOGIN, DN_LOGIN_ACCEPTED, DN_LOGIN_DENIED};
    for (Uint8 cmd : exempt) {
        sDataNet dn = {DN_SYSTEM, cmd, 0x4242, 0, 0, 0};
        // Login commands draw nothing, so state stays in step with ref and the ping below gets
        // ref's first value.
        SealDataNet(&dn, &index, state);
        EXPECT_EQ(dn.aux, 0x4242) << cmd;
    }
    // Any other DataNet, System or User, takes the next value whatever aux held.
    sDataNet ping = {DN_SYSTEM, DN_PING, 0x4242, 0, 0, 0};
    SealDataNet(&ping, &index, state);
    // aux takes the low 16 bits of the 32-bit draw.
    EXPECT_EQ(ping.aux, (Uint16)(cInternalNetwork::Rand(refIndex, ref) & 0xFFFF));
    sDataNet user = {DN_USER, 'H', 0x4242, 0, 0, 0};
    SealDataNet(&user, &index, state);
    EXPECT_EQ(user.aux, (Uint16)(cInternalNetwork::Rand(refIndex, ref) & 0xFFFF));
}

TEST(DataNetReader, HostileStreamsGiveTheirReceiveError) {
    cNetPeer sender;
    // The receiver below seeds with the same value, so valid carries the first sequence value and
    // second the next.
    sender.Seed(0x3333);
    std::string valid = sender.Wire(DN_USER, 'B', "hello", 5);
    std::string second = sender.Wire(DN_USER, 'B', "again", 5);
    std::string flipped = valid;
    // A payload byte changed after sealing, so the header is intact but the checksum no longer
    // matches.
    flipped[kNetHeaderSize + 1] ^= 0x20;
    sDataNet big = {DN_USER, 'B', 0, 1000, 0, 0};
    std::string oversize(kNetHeaderSize, '\0');
    // A header for 1000 payload bytes against the cap of 999 passed below. Its checksum of 0 is
    // never checked because the size is refused first (error 2, not 5).
    PutDataNetHeader((unsigned char*)&oversize[0], big);
    cInternalNetwork::CryptXOR32(&oversize[0], kNetHeaderSize);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> pieces;
        int error;
    };
    const Case cases[] = {
        {"nothing", "", {}, 1},
        {"a header in two reads", valid, {5, 7, 1000}, 0},
        {"a header cut short", valid.substr(0, 7), {}, 4},
        {"a size above the limit", oversize, {}, 2},
        {"a payload cut short", valid.substr(0, kNetHeaderSize + 2), {}, 3},
        {"one payload bit changed", flipped, {}, 5},
        {"the second DataNet first", second, {}, 6},
    };
    for (const Case& c : cases) {
        Uint32 state[624];
        int index = 0;
        // A fresh receiver state for every case, so each stream is read as the first on its link.
        cInternalNetwork::RandSeed(0x3333, index, state);
        sDataNet dn;
        EXPECT_EQ(ReadBytes(c.bytes, &dn, c.pieces, state, &index, 999), c.error) << c.what;
        // On any error no buffer is left to free.
        if (c.error) {
            EXPECT_EQ(dn.data, nullptr) << c.what;
            continue;
        }
        ASSERT_EQ(dn.size, 5u);
        // Six bytes are read for a size of 5: the buffer holds one byte more than the payload, a
        // terminator.
        EXPECT_EQ(std::string(dn.data, 6), std::string("hello\0", 6)) << "payloads end with a terminator";
        delete[] dn.data;
    }
}

TEST(DataNetReader, AReplayFailsAndEmptyPayloadsHaveNoBuffer) {
    cNetPeer sender;
    sender.Seed(0x1000);
    std::string first = sender.Wire(DN_USER, 'H', 0, 0);
    Uint32 state[624];
    int index = 0;
    cInternalNetwork::RandSeed(0x1000, index, state);
    sDataNet dn;
    // A DataNet with no payload passes with a null data pointer and no buffer.
    ASSERT_EQ(ReadBytes(first, &dn, {}, state, &index), 0);
    EXPECT_EQ(dn.size, 0u);
    EXPECT_EQ(dn.data, nullptr);
    // The same bytes again now meet the receiver's next sequence value, so they fail with the
    // sequence error 6.
    EXPECT_EQ(ReadBytes(first, &dn, {}, state, &index), 6) << "replayed on the same link";
    // A login carries its own aux: no stream is needed to read it.
    std::string login = sender.Wire(DN_SYSTEM, DN_LOGIN, "me", 3, 0x7777);
    ASSERT_EQ(ReadBytes(login, &dn, {}, state, &index), 0);
    EXPECT_EQ(dn.aux, 0x7777);
    delete[] dn.data;
}

// What a gather makes of a stream fed in the pieces given (the last size
// repeats): the DataNets, or the error that ended it.
struct Gathered {
    std::vector<std::string> what;  // type, command and payload of each
    int error = 0;
};

Gathered Gather(const std::string& stream, std::vector<size_t> pieces, Uint16 seed) {
    Uint32 state[624];
    int index = 0;
    cInternalNetwork::RandSeed(seed, index, state);
    sDataNetGather g;
    memset(&g, 0, sizeof(g));
    Gathered out;
    // at is the start of the current piece in stream; next picks its size, and the last size
    // repeats.
    size_t at = 0, next = 0;
    while (at < stream.size() && !out.error) {
        size_t n = std::min(pieces[std::min(next++, pieces.size() - 1)], stream.size() - at);
        Uint32 used = 0;
        // GatherFeed may use only part of what it is given when a DataNet ends inside the piece,
        // so the rest of the piece is fed again from off.
        for (Uint32 off = 0; off < n && !out.error; off += used) {
            sDataNet dn;
            int r = GatherFeed(&g, stream.data() + at + off, (Uint32)(n - off), &used, kNetLinkLimits, &index, state,
                               &dn);
            // A positive result is a receive error and ends the gather. A negative one, such as
            // kNetGatherMore, asks for more bytes. Only 0 yields a DataNet.
            if (r > 0) out.error = r;
            if (r != 0) continue;
            // Each entry is the type as a char, the command as a char, then exactly size payload
            // bytes.
            out.what.push_back(std::string(1, (char)dn.type) + (char)dn.cmd + std::string(dn.data ? dn.data : "", dn.size));
            delete[] dn.data;
        }
        at += n;
    }
    // Frees any partial payload that a gather cut short by an error still holds.
    GatherClear(&g);
    return out;
}

TEST(DataNetGather, AStreamCutAnywhereGivesTheSameDataNets) {
    cNetPeer sender;
    sender.Seed(0x5151);
    std::string big(5000, 'q');
    std::string stream = sender.Wire(DN_USER, 'B', "first", 5);  // one by one: each takes the next sequence value
    stream += sender.Wire(DN_SYSTEM, DN_PING, 0, 0);
    stream += sender.Wire(DN_USER, 'H', big.data(), (Uint32)big.size());
    stream += sender.Wire(DN_SYSTEM, DN_CLIENT_JOINED, "x", 2);
    // Each string is type char, command char, payload; the joined notice's payload of size 2
    // includes the terminator after "x".
    std::vector<std::string> expect = {std::string("@Bfirst"), std::string(" 0"), "@H" + big, std::string(" (x\0", 4)};
    Gathered whole = Gather(stream, {stream.size()}, 0x5151);
    EXPECT_EQ(whole.error, 0);
    EXPECT_EQ(whole.what, expect);
    EXPECT_EQ(Gather(stream, {1}, 0x5151).what, expect) << "byte by byte";
    // The cut points step by 13 bytes through the stream. The first piece is cut bytes and the
    // rest comes in one piece, so headers and payloads are split at many offsets.
    for (size_t cut = 1; cut < stream.size(); cut += 13) {
        Gathered g = Gather(stream, {cut, stream.size()}, 0x5151);
        EXPECT_EQ(g.error, 0) << "cut at " << cut;
        EXPECT_EQ(g.what, expect) << "cut at " << cut;
    }
    // The receive errors stop the stream where they happen.
    std::string bad = stream;
    bad[kNetHeaderSize + 1] ^= 1;
    // In pieces of 7 the error is found partway through, while the bytes of the first DataNet are
    // still coming in.
    EXPECT_EQ(Gather(bad, {7}, 0x5151).error, 5);
    // A receiver seeded one value off expects other sequence values, so the first DataNet already
    // fails with 6.
    EXPECT_EQ(Gather(stream, {7}, 0x5152).error, 6) << "another link's sequence";
}

TEST(DataNetGather, ALargePayloadTakesMemoryAsItsBytesCome) {
    cNetPeer sender;
    sender.Seed(0x7777);
    std::string payload(3u << 20, '\0');
    // The i / 4099 term keeps the pattern from lining up with the 65536-byte pieces, so a
    // misplaced byte would show.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = (char)(i * 7 + i / 4099);
    std::string w = sender.Wire(DN_USER, 'B', payload.data(), (Uint32)payload.size());
    // An announced 16 MiB holds the first room only, until more comes.
    sDataNetGather g;
    memset(&g, 0, sizeof(g));
    std::string head(kNetHeaderSize, '\0');
    sDataNet huge = {DN_USER, 'B', 0, kNetMaxUserPayload, 0, 0};
    PutDataNetHeader((unsigned char*)&head[0], huge);
    cInternalNetwork::CryptXOR32(&head[0], kNetHeaderSize);
    Uint32 used = 0;
    sDataNet dn;
    // Only the header is fed, with no sequence state. The gather asks for more and has taken
    // kNetFirstPayloadRoom, not the 16 MiB announced.
    EXPECT_EQ(GatherFeed(&g, head.data(), kNetHeaderSize, &used, kNetLinkLimits, 0, 0, &dn), kNetGatherMore);
    EXPECT_EQ(g.room, kNetFirstPayloadRoom);
    GatherClear(&g);
    // Grown in steps, the payload arrives whole whatever the pieces.
    Gathered got = Gather(w, {100000, 1, 65536 * 3 + 5}, 0x7777);
    ASSERT_EQ(got.error, 0);
    ASSERT_EQ(got.what.size(), 1u);
    EXPECT_TRUE(got.what[0] == "@B" + payload);
}

// ---------------------------------------------------------------------------
// Sends on real sockets and the queue, without worker threads
// ---------------------------------------------------------------------------
class DataNetState : public NetTest {};

TEST_F(DataNetState, ASendOnASocketWithoutAClientSlotFails) {
    // A port free a moment ago may be taken (another program's outgoing
    // connection) before it is opened here: take another one then.
    IPaddress any, local;
    TCPsocket listening = 0;
    for (int attempt = 0; attempt < 50 && !listening; ++attempt) {
        unsigned short port = FreePort();
        ASSERT_EQ(SDLNet_ResolveHost(&any, 0, port), 0);
        ASSERT_EQ(SDLNet_ResolveHost(&local, "127.0.0.1", port), 0);
        listening = SDLNet_TCP_Open(&any);
    }
    ASSERT_NE(listening, nullptr);
    TCPsocket out = SDLNet_TCP_Open(&local);
    ASSERT_NE(out, nullptr);
    TCPsocket in = 0;
    ASSERT_TRUE(WaitUntil([&] { return (in = SDLNet_TCP_Accept(listening)) != 0; }, 2000));
    log_->Reset();
    sDataNet user = {DN_USER, DN_DATA, 0, 3, 0, (char*)"abc"};
    // in is an accepted socket that is not registered as any client's, so a user DataNet is
    // refused, 0 is returned and the error is logged.
    EXPECT_EQ(IInternal->SendDataNet(in, &user, 1), 0);
    EXPECT_TRUE(log_->Has("[INetwork->SendDataNet(64,64)] Error: the socket belongs to no client.\n"));
    sDataNet denied = {DN_SYSTEM, DN_LOGIN_DENIED, 3, 0, 0, 0};
    // The returned count is the header size only, because the denial carries no payload.
    EXPECT_EQ(IInternal->SendDataNet(in, &denied, 1), kNetHeaderSize) << "a login answer needs no slot";
    // The receiving side reads it with the same limits as a login.
    sDataNet dn;
    ASSERT_EQ(IInternal->ReceiveDataNet_Unsafe(out, &dn, 1), kNetHeaderSize);
    EXPECT_EQ(dn.cmd, DN_LOGIN_DENIED);
    EXPECT_EQ(dn.aux, 3);
    SDLNet_TCP_Close(in);
    SDLNet_TCP_Close(out);
    SDLNet_TCP_Close(listening);
}

class Queue : public NetTest {
protected:
    // The payload is the text with its terminator, so its size is strlen + 1. Null text gives an
    // empty DataNet with no buffer.
    void Append(Uint8 type, Uint8 cmd, const char* text) {
        sDataNet dn = {type, cmd, 0, 0, 0, 0};
        if (text) {
            dn.size = (Uint32)strlen(text) + 1;
            dn.data = new char[dn.size];
            memcpy(dn.data, text, dn.size);
        }
        IInternal->AppendToQueue(&dn, threadLog_);
    }
    Kandorix_ILogSystem threadLog_;
};

TEST_F(Queue, ReceiveDataHandsOutInOrderAndFreeDataReleases) {
    // Non-null and non-zero beforehand, so the checks below show that ReceiveData clears both.
    char* data = (char*)1;
    unsigned int size = 9;
    EXPECT_EQ(INetwork->ReceiveData(&data, &size), DN_CLOSED) << "no client runs";
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // With state 0 ReceiveData answers DN_CLOSED. With 1 it answers 0 when the queue has nothing
    // left.
    IInternal->iClientThreadState = 1;  // as while the client thread runs
    EXPECT_EQ(INetwork->ReceiveData(&data, &size), 0);

    Append(DN_USER, DN_DATA, "one");
    Append(DN_SYSTEM, DN_PING, 0);
    Append(DN_SYSTEM, DN_CLIENT_JOINED, "joe");
    Append(DN_USER, DN_DATA_VALIDATED, "two");
    char *one = 0, *joe = 0, *two = 0;
    EXPECT_EQ(INetwork->ReceiveData(&one, &size), DN_DATA);
    EXPECT_STREQ(one, "one");
    // The size includes the terminator Append stored.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(INetwork->ReceiveData(&data, &size), DN_PING);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(INetwork->ReceiveData(&joe, &size), DN_CLIENT_JOINED);
    EXPECT_STREQ(joe, "joe");
    EXPECT_EQ(INetwork->ReceiveData(&two, &size), DN_DATA_VALIDATED);
    EXPECT_EQ(INetwork->ReceiveData(&data, &size), 0) << "the rest is handed out";
    // Handed-out entries stay until FreeData; a null or unknown pointer changes nothing.
    char* none = 0;
    INetwork->FreeData(none);
    char stranger[4] = "xyz";
    char* unknown = stranger;
    INetwork->FreeData(unknown);
    // A pointer the queue never handed out is left as it is; a freed one is set to null.
    EXPECT_EQ(unknown, stranger);
    INetwork->FreeData(joe);
    EXPECT_EQ(joe, nullptr);
    INetwork->FreeData(one);
    INetwork->FreeData(two);
    // The test reads the first slot's aux as 0 once every entry has been freed.
    EXPECT_EQ(IInternal->Queue[0].aux, 0) << "the queue is empty again";
    IInternal->iClientThreadState = 0;
}

TEST_F(Queue, AFullQueueDropsTheNextAndHasRoomAgainAfterFreeData) {
    IInternal->iClientThreadState = 1;
    // One more than the queue holds, so only the last append is dropped. The expected
    // iMaxPopulation is one below kNetQueueSize.
    for (int i = 0; i < kNetQueueSize + 1; ++i) Append(DN_USER, DN_DATA, std::to_string(i).c_str());
    EXPECT_EQ(IInternal->Stats[0].iDropped.load(), 1);
    EXPECT_EQ(IInternal->Stats[0].iWaiting.load(), kNetQueueSize);
    EXPECT_EQ(IInternal->Stats[0].iMaxPopulation.load(), kNetQueueSize - 1);
    char* data = 0;
    unsigned int size = 0;
    EXPECT_EQ(INetwork->ReceiveData(&data, &size), DN_DATA);
    EXPECT_STREQ(data, "0");
    Append(DN_USER, DN_DATA, "late");
    // The entry handed out but not yet freed still fills its slot, so "late" is dropped too.
    EXPECT_EQ(IInternal->Stats[0].iDropped.load(), 2) << "a handed-out entry still takes its place";
    INetwork->FreeData(data);
    Append(DN_USER, DN_DATA, "later");
    EXPECT_EQ(IInternal->Stats[0].iDropped.load(), 2);
    // The rest come out in order: the entries 1 to kNetQueueSize - 1 appended first, then "later"
    // in the slot freed above.
    for (int i = 1; i <= kNetQueueSize; ++i) {
        ASSERT_EQ(INetwork->ReceiveData(&data, &size), DN_DATA);
        EXPECT_STREQ(data, i < kNetQueueSize ? std::to_string(i).c_str() : "later");
        INetwork->FreeData(data);
    }
    IInternal->iClientThreadState = 0;
}

}  // namespace
