// MPEG stream check: reads an MPEG-1 stream (a system stream, or a video or
// sound stream alone) before SMPEG sees it, and refuses what its headers show
// that the decoder would not survive: a stream that does not begin as one of
// those, sizes, rates and codes out of range, D-pictures, pictures that lean
// on pictures the stream never had, headers cut off, slices outside their
// picture, and anything after the stream's end. What lies inside a slice or
// a sound frame (the coded pictures and samples) is not read. Owns one
// check's state; the bytes come in pieces, so memory stays small for any
// file.
#include "media/Media.h"

#include <stdarg.h>
#include <stdio.h>

#include <vector>

namespace {

// The first reason found, with its place in the file.
class cVerdict {
public:
    cVerdict() : failed(0) { text[0] = 0; }
    int Failed() const { return failed; }
    const char* Text() const { return text; }
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (failed) return;
        failed = 1;
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
    }

private:
    int failed;
    char text[200];
};

// Reads big-endian bit fields from the start of a header; a read past the
// end gives 0 and marks the header as cut off.
class cBits {
public:
    cBits(const Uint8* data, size_t size) : data(data), bits(size * 8), at(0), cut(0) {}
    Uint32 Read(int count) {
        Uint32 v = 0;
        for (int i = 0; i < count; ++i) {
            if (at >= bits) {
                cut = 1;
                return 0;
            }
            v = (v << 1) | ((data[at / 8] >> (7 - at % 8)) & 1);
            ++at;
        }
        return v;
    }
    size_t Used() const { return at; }
    int Cut() const { return cut; }

private:
    const Uint8* data;
    size_t bits, at;
    int cut;
};

// Whether the bytes begin what SMPEG takes for a sound frame's header: the
// sync bits, a layer, a rate and a frequency that are not reserved.
static int SoundHeaderAt(const Uint8* b, size_t n) {
    return n >= 3 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && ((b[1] >> 1) & 3) != 0 && (b[2] >> 4) != 15 &&
           ((b[2] >> 2) & 3) != 3;
}

// ---------------------------------------------------------------------------
// The video stream: start-code units, each checked when the next begins
// ---------------------------------------------------------------------------
enum {
    PICTURE_CODE = 0x00,
    SLICE_FIRST = 0x01,
    SLICE_LAST = 0xAF,
    USER_DATA_CODE = 0xB2,
    SEQUENCE_CODE = 0xB3,
    EXTENSION_CODE = 0xB5,
    SEQUENCE_END_CODE = 0xB7,
    GOP_CODE = 0xB8,
};

class cVideoCheck {
public:
    explicit cVideoCheck(cVerdict& verdict)
        : verdict(verdict), where(0), zeros(0), codeNext(0), code(-1), unitAt(0), unitSize(0), lastNonZero(0),
          kept(0), width(0), height(0), rows(0), inPicture(0), slices(0), lastSlice(0), pictures(0),
          references(0), ended(0) {}

    void Feed(const Uint8* p, size_t n) {
        for (size_t i = 0; i < n && !verdict.Failed(); ++i) Byte(p[i]);
    }

    void Finish() {
        if (verdict.Failed()) return;
        if (codeNext) return verdict.Fail("the video is cut off in a start code at its end");
        EndUnit();
        if (verdict.Failed()) return;
        if (!width) return verdict.Fail("the video has no sequence header");
        // SMPEG waits for more bytes after a sequence header or a group of
        // pictures at the very end, and never returns.
        if (code == SEQUENCE_CODE || code == GOP_CODE)
            return verdict.Fail("the video ends in a header at byte %llu, after which the decoder waits forever",
                                At());
        ClosePicture();
        if (!verdict.Failed() && !pictures) verdict.Fail("the video has no picture");
    }

private:
    // Bytes of a unit kept for its header: a sequence header with both
    // matrices takes 136, a picture or slice header with extra bytes more.
    static const size_t kKeep = 256;

    void Byte(Uint8 b) {
        ++where;
        if (codeNext) {
            codeNext = 0;
            EndUnit();
            BeginUnit(b);
            return;
        }
        if (code < 0 && b != 0 && !(b == 1 && zeros >= 2))
            return verdict.Fail("the video does not begin with a start code (byte %llu)", (unsigned long long)where);
        if (kept < kKeep) unit[kept++] = b;
        ++unitSize;
        if (b == 1 && zeros >= 2) {
            codeNext = 1;  // the prefix 00 00 01 is no part of the unit before it
            unitSize -= 3;
            if (kept > unitSize) kept = (size_t)unitSize;
            zeros = 0;
            return;
        }
        if (b != 0) lastNonZero = unitSize;
        zeros = b == 0 ? zeros + 1 : 0;
    }

    void BeginUnit(Uint8 c) {
        code = c;
        unitAt = where - 4;
        unitSize = 0;
        lastNonZero = 0;
        kept = 0;
        zeros = 0;
    }

    void EndUnit() {
        if (code < 0) return;
        if (ended) return verdict.Fail("the video goes on after its end code (byte %llu)", At());
        if (SoundHeaderAt(unit, kept)) return SoundInside(0);
        if (!width && code != SEQUENCE_CODE)
            return verdict.Fail("the video does not begin with a sequence header (byte %llu)", At());
        if (code == SEQUENCE_CODE) return Sequence();
        if (code == GOP_CODE) return Group();
        if (code == PICTURE_CODE) return Picture();
        if (code >= SLICE_FIRST && code <= SLICE_LAST) return Slice();
        if (code == USER_DATA_CODE) {
            for (size_t i = 0; i < kept; ++i)
                if (SoundHeaderAt(unit + i, kept - i)) return SoundInside(i);
            if (inPicture && slices) ClosePicture();
            return;
        }
        if (code == SEQUENCE_END_CODE) {
            ClosePicture();
            ended = 1;
            return;
        }
        if (code == EXTENSION_CODE) return verdict.Fail("the video is MPEG-2 (extension at byte %llu)", At());
        verdict.Fail("the video has the start code 0x%02X at byte %llu, which no MPEG-1 video has", code, At());
    }

    unsigned long long At() const { return (unsigned long long)unitAt; }

    // SMPEG looks for its next header right after a start code and after
    // the headers it knows, and takes a sound frame's header found there for
    // a sound stream: a video stream alone then plays as sound, or crashes
    // the decoder. No encoder writes such bytes there.
    void SoundInside(size_t offset) {
        verdict.Fail("the video holds what the decoder takes for a sound frame at byte %llu",
                     (unsigned long long)(unitAt + 4 + offset));
    }
    // SMPEG skips the `fixed` bytes of a header's fields (a sequence
    // header's weights are no part of them) and searches on from there: the
    // rest must hold no such bytes, and after the header nothing but the
    // zeros that pad it.
    int SoundAfter(const cBits& bits, size_t fixed) {
        for (size_t at = fixed; at < kept; ++at)
            if (SoundHeaderAt(unit + at, kept - at)) {
                SoundInside(at);
                return 1;
            }
        if (!BitsAfter(bits)) return 0;
        verdict.Fail("the video has bytes after its header at byte %llu", At());
        return 1;
    }

    // The header's bits must lie within the unit, before the zeros that pad it.
    int Whole(const cBits& bits, const char* what) {
        if (!bits.Cut() && bits.Used() <= unitSize * 8) return 1;
        verdict.Fail("the video's %s at byte %llu is cut off", what, At());
        return 0;
    }

    void Sequence() {
        cBits bits(unit, kept);
        Uint32 w = bits.Read(12), h = bits.Read(12), aspect = bits.Read(4), rate = bits.Read(4);
        Uint32 bitRate = bits.Read(18), marker = bits.Read(1);
        bits.Read(10 + 1);  // buffer size, constrained parameters
        int zeroWeight = 0;
        for (int matrix = 0; matrix < 2; ++matrix)
            if (bits.Read(1))
                for (int i = 0; i < 64; ++i) zeroWeight |= bits.Read(8) == 0;
        if (!Whole(bits, "sequence header") || SoundAfter(bits, 8)) return;
        if (w == 0 || h == 0) return verdict.Fail("the video's pictures are %ux%u (byte %llu)", w, h, At());
        if (aspect == 0 || aspect == 15 || rate == 0 || rate > 8 || bitRate == 0 || marker != 1 || zeroWeight)
            return verdict.Fail("the video's sequence header at byte %llu holds a value out of range", At());
        if (width && (w != width || h != height))
            return verdict.Fail("the video changes its size from %ux%u to %ux%u at byte %llu", width, height, w, h,
                                At());
        ClosePicture();
        width = w;
        height = h;
        rows = (h + 15) / 16;
    }

    void Group() {
        cBits bits(unit, kept);
        bits.Read(1);  // drop frame
        Uint32 hours = bits.Read(5), minutes = bits.Read(6), marker = bits.Read(1);
        Uint32 seconds = bits.Read(6), frames = bits.Read(6);
        bits.Read(2);  // closed, broken link
        if (!Whole(bits, "group of pictures") || SoundAfter(bits, 4)) return;
        if (hours > 23 || minutes > 59 || marker != 1 || seconds > 59 || frames > 59)
            return verdict.Fail("the video's time code at byte %llu is out of range", At());
        ClosePicture();
    }

    void Picture() {
        ClosePicture();
        if (verdict.Failed()) return;
        cBits bits(unit, kept);
        bits.Read(10);  // temporal reference
        Uint32 type = bits.Read(3);
        bits.Read(16);  // buffer delay
        if (type == 4) return verdict.Fail("the video's picture at byte %llu is a D-picture", At());
        if (type < 1 || type > 3) return verdict.Fail("the video's picture at byte %llu has no valid type", At());
        for (Uint32 vector = 1; vector < type; ++vector) {
            bits.Read(1);  // full pel
            if (bits.Read(3) == 0 && !bits.Cut())
                return verdict.Fail("the video's picture at byte %llu has a motion code of 0", At());
        }
        const Uint32 extra = bits.Read(1);  // reserved: no encoder sets it
        if (!Whole(bits, "picture header") || SoundAfter(bits, 4)) return;
        if (extra) return verdict.Fail("the video's picture at byte %llu has extra information", At());
        // A P-picture is predicted from one earlier picture, a B-picture
        // from two: the decoder has nothing to draw them from otherwise.
        if ((type == 2 && references < 1) || (type == 3 && references < 2))
            return verdict.Fail("the video's picture at byte %llu refers to pictures before the stream's start",
                                At());
        if (type != 3) ++references;
        inPicture = 1;
        slices = 0;
        lastSlice = 0;
    }

    void Slice() {
        if (!inPicture) return verdict.Fail("the video has a slice outside a picture at byte %llu", At());
        if ((Uint32)code > rows)
            return verdict.Fail("the video's slice at byte %llu lies below its %u rows of macroblocks", At(), rows);
        if (code < lastSlice) return verdict.Fail("the video's slice at byte %llu is out of order", At());
        cBits bits(unit, kept);
        Uint32 scale = bits.Read(5);
        const Uint32 extra = bits.Read(1);  // reserved: no encoder sets it
        if (!Whole(bits, "slice header")) return;
        if (extra) return verdict.Fail("the video's slice at byte %llu has extra information", At());
        if (scale == 0) return verdict.Fail("the video's slice at byte %llu has a quantizer scale of 0", At());
        if (!BitsAfter(bits)) return verdict.Fail("the video's slice at byte %llu holds no macroblock", At());
        lastSlice = code;
        ++slices;
    }

    // Whether a bit after the header is set: the zeros before the next start
    // code pad the unit, and a slice of nothing but its header holds no data.
    int BitsAfter(const cBits& bits) const {
        const size_t used = bits.Used();
        if (lastNonZero * 8 <= used) return 0;
        if (lastNonZero - 1 > used / 8) return 1;
        return (unit[lastNonZero - 1] & (0xFF >> (used % 8))) != 0;  // the byte the header ends in
    }

    void ClosePicture() {
        if (!inPicture) return;
        inPicture = 0;
        if (!slices) return verdict.Fail("the video's picture before byte %llu has no slice", At());
        ++pictures;
    }

    cVerdict& verdict;
    Uint64 where;     // bytes fed so far
    int zeros;        // zero bytes just before
    int codeNext;     // the next byte is a start code's value
    int code;         // the current unit's start code, -1 before the first
    Uint64 unitAt;    // the unit's place
    Uint64 unitSize;  // its bytes after the start code
    Uint64 lastNonZero;
    Uint8 unit[kKeep];
    size_t kept;
    Uint32 width, height, rows;
    int inPicture, slices, lastSlice, pictures, references, ended;
};

// ---------------------------------------------------------------------------
// The sound stream: MPEG-1 audio frames back to back
// ---------------------------------------------------------------------------
class cAudioCheck {
public:
    explicit cAudioCheck(cVerdict& verdict)
        : verdict(verdict), where(0), headerBytes(0), left(0), frames(0), first(0) {}

    void Feed(const Uint8* p, size_t n) {
        while (n && !verdict.Failed()) {
            if (left) {
                size_t step = n < left ? n : (size_t)left;
                left -= step, where += step, p += step, n -= step;
                continue;
            }
            header[headerBytes++] = *p++;
            --n, ++where;
            if (headerBytes == 4) Frame();
        }
    }

    void Finish() {
        if (verdict.Failed()) return;
        if (headerBytes || left) return verdict.Fail("the sound is cut off in its last frame");
        if (!frames) verdict.Fail("the sound has no frame");
    }

private:
    void Frame() {
        headerBytes = 0;
        unsigned long long at = (unsigned long long)(where - 4);
        Uint32 h = (Uint32)header[0] << 24 | (Uint32)header[1] << 16 | (Uint32)header[2] << 8 | header[3];
        if ((h >> 20) != 0xFFF) return verdict.Fail("the sound has no frame header at byte %llu", at);
        int mpeg1 = (h >> 19) & 1, layer = 4 - (int)((h >> 17) & 3), rateIndex = (h >> 12) & 15;
        int frequencyIndex = (h >> 10) & 3, padding = (h >> 9) & 1, mode = (h >> 6) & 3, emphasis = h & 3;
        if (!mpeg1 || layer == 4 || rateIndex == 0 || rateIndex == 15 || frequencyIndex == 3 || emphasis == 2)
            return verdict.Fail("the sound's frame at byte %llu is not one of MPEG-1", at);
        static const int kRates[3][15] = {
            {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
            {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        };
        static const int kFrequencies[3] = {44100, 48000, 32000};
        const int kbits = kRates[layer - 1][rateIndex], frequency = kFrequencies[frequencyIndex];
        // Layer II defines its tables only for some rates per channel mode.
        if (layer == 2 && (mode == 3 ? kbits > 192 : kbits < 64 || kbits == 80))
            return verdict.Fail("the sound's frame at byte %llu has a rate that layer II has not for its channels", at);
        const Uint32 shape = h & 0xFFFE0CC0;  // sync, version, layer, frequency, channel mode
        if (frames && shape != first)
            return verdict.Fail("the sound changes its layer, rate or channels at byte %llu", at);
        first = shape;
        ++frames;
        Uint32 size = layer == 1 ? (12 * kbits * 1000 / frequency + padding) * 4
                                 : 144 * kbits * 1000 / frequency + padding;
        left = size - 4;
    }

    cVerdict& verdict;
    Uint64 where;
    Uint8 header[4];
    int headerBytes;
    Uint64 left;  // bytes of the current frame still to come
    int frames;
    Uint32 first;
};

// ---------------------------------------------------------------------------
// The system stream: packs and packets, their payloads to the two checks
// ---------------------------------------------------------------------------
enum {
    END_CODE = 0xB9,
    PACK_CODE = 0xBA,
    SYSTEM_HEADER_CODE = 0xBB,
    PADDING_STREAM = 0xBE,
};

class cSystemCheck {
public:
    cSystemCheck(cVerdict& verdict, cVideoCheck& video, cAudioCheck& audio)
        : verdict(verdict), video(video), audio(audio), where(0), unitAt(0), need(4), videoId(0), audioId(0),
          ended(0), namesVideo(0), namesAudio(0) {}

    void Feed(const Uint8* p, size_t n) {
        while (n && !verdict.Failed()) {
            if (ended) return verdict.Fail("the stream goes on after its end code (byte %llu)", Where());
            size_t step = need - unit.size();
            if (step > n) step = n;
            unit.insert(unit.end(), p, p + step);
            p += step, n -= step, where += step;
            if (unit.size() == need) Step();
        }
    }

    void Finish() {
        if (verdict.Failed()) return;
        if (!unit.empty()) return verdict.Fail("the stream is cut off in the unit at byte %llu", At());
        // SMPEG sets up every stream that the system header names, and reads
        // the state of a sound stream without frames uninitialised.
        if ((namesVideo && !videoId) || (namesAudio && !audioId))
            return verdict.Fail("the stream's system header names a %s stream that the stream does not hold",
                                namesVideo && !videoId ? "video" : "sound");
        if (videoId) video.Finish();
        if (audioId) audio.Finish();
        if (!verdict.Failed() && !videoId && !audioId) verdict.Fail("the stream has neither pictures nor sound");
    }

    int HasVideo() const { return videoId != 0; }
    int HasAudio() const { return audioId != 0; }

private:
    unsigned long long Where() const { return (unsigned long long)where; }
    unsigned long long At() const { return (unsigned long long)unitAt; }

    // A unit grows until its length is known, then until it is whole.
    void Step() {
        if (need == 4) {
            if (unit[0] != 0 || unit[1] != 0 || unit[2] != 1)
                return verdict.Fail("the stream has no start code at byte %llu", At());
            int c = unit[3];
            if (c == END_CODE) {
                ended = 1;
                return Done();
            }
            if (c == PACK_CODE) {
                need = 12;
                return;
            }
            if (c < SYSTEM_HEADER_CODE)
                return verdict.Fail("the stream has the start code 0x%02X at byte %llu, where a packet belongs", c,
                                    At());
            need = 6;
            return;
        }
        if (need == 6) {
            need = 6 + ((size_t)unit[4] << 8 | unit[5]);
            if (need > 6) return;
        }
        if (unit[3] == PACK_CODE) Pack();
        else if (unit[3] == SYSTEM_HEADER_CODE) SystemHeader();
        else Packet();
        Done();
    }

    void Done() {
        unit.clear();
        need = 4;
        unitAt = where;
    }

    void Pack() {
        const Uint8* b = &unit[4];
        if ((b[0] & 0xF1) == 0x21 && (b[2] & 1) && (b[4] & 1) && (b[5] & 0x80) && (b[7] & 1)) return;
        if ((b[0] & 0xC0) == 0x40) return verdict.Fail("the stream is an MPEG-2 program stream");
        verdict.Fail("the stream's pack header at byte %llu is damaged", At());
    }

    void SystemHeader() {
        size_t size = unit.size() - 6;
        const Uint8* b = &unit[6];
        int ok = size >= 6 && (size - 6) % 3 == 0 && (b[0] & 0x80) && (b[2] & 1) && (b[4] & 0x20);
        for (size_t i = 6; ok && i < size; i += 3) {
            ok = b[i] >= 0xB8 && (b[i + 1] & 0xC0) == 0xC0;
            namesVideo |= b[i] >= 0xE0 && b[i] <= 0xEF;
            namesAudio |= b[i] >= 0xC0 && b[i] <= 0xDF;
        }
        if (!ok) verdict.Fail("the stream's system header at byte %llu is damaged", At());
    }

    void Packet() {
        int id = unit[3];
        if (id == PADDING_STREAM) return;
        int isVideo = id >= 0xE0 && id <= 0xEF, isAudio = id >= 0xC0 && id <= 0xDF;
        if (!isVideo && !isAudio)
            return verdict.Fail("the stream's packet at byte %llu is of stream 0x%02X, which the decoder does not "
                                "play",
                                At(), id);
        int& chosen = isVideo ? videoId : audioId;
        if (chosen && chosen != id)
            return verdict.Fail("the stream has a second %s stream at byte %llu", isVideo ? "video" : "sound", At());
        chosen = id;
        size_t i = 6, size = unit.size();
        for (int stuffing = 0; i < size && unit[i] == 0xFF; ++i)
            if (++stuffing > 16) return verdict.Fail("the stream's packet at byte %llu is damaged", At());
        if (i < size && (unit[i] & 0xC0) == 0x40) i += 2;  // buffer size
        size_t stamps = 0;
        if (i < size) {
            Uint8 b = unit[i];
            if ((b & 0xF0) == 0x20) stamps = 5;
            else if ((b & 0xF0) == 0x30) stamps = 10;
            else if (b == 0x0F) stamps = 1;
            else if ((b & 0xC0) == 0x80) return verdict.Fail("the stream is an MPEG-2 program stream");
        }
        if (!stamps || i + stamps > size) return verdict.Fail("the stream's packet at byte %llu is damaged", At());
        if (stamps > 1) {
            const Uint8* t = &unit[i];
            for (size_t s = 0; s < stamps; s += 5)
                if (!(t[s] & 1) || !(t[s + 2] & 1) || !(t[s + 4] & 1))
                    return verdict.Fail("the stream's packet at byte %llu has a damaged time stamp", At());
        }
        i += stamps;
        if (isVideo) video.Feed(&unit[i], size - i);
        else audio.Feed(&unit[i], size - i);
    }

    cVerdict& verdict;
    cVideoCheck& video;
    cAudioCheck& audio;
    Uint64 where;
    Uint64 unitAt;
    size_t need;  // the bytes the unit needs before it can be read on
    std::vector<Uint8> unit;
    int videoId, audioId, ended;
    int namesVideo, namesAudio;  // the system header names such a stream
};

}  // namespace

// ---------------------------------------------------------------------------
// The check
// ---------------------------------------------------------------------------
// Which stream the first bytes begin: a pack header, a sequence header, or
// a sound frame's sync bits.
enum { KIND_UNKNOWN, KIND_SYSTEM, KIND_VIDEO, KIND_AUDIO };

static int StreamKind(const Uint8* b) {
    if (b[0] == 0 && b[1] == 0 && b[2] == 1)
        return b[3] == PACK_CODE ? KIND_SYSTEM : b[3] == SEQUENCE_CODE ? KIND_VIDEO : KIND_UNKNOWN;
    return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0 ? KIND_AUDIO : KIND_UNKNOWN;
}

struct cMPEGCheck::cState {
    cVerdict verdict;
    cVideoCheck video;
    cAudioCheck audio;
    cSystemCheck system;
    Uint8 start[4];
    size_t started;
    int kind;
    cState() : video(verdict), audio(verdict), system(verdict, video, audio), started(0), kind(KIND_UNKNOWN) {}
    void Pass(const Uint8* p, size_t n) {
        if (kind == KIND_SYSTEM) system.Feed(p, n);
        else if (kind == KIND_VIDEO) video.Feed(p, n);
        else audio.Feed(p, n);
    }
};

cMPEGCheck::cMPEGCheck() : state(new cState) {}

cMPEGCheck::~cMPEGCheck() { delete state; }

void cMPEGCheck::Feed(const void* bytes, size_t n) {
    const Uint8* p = (const Uint8*)bytes;
    while (state->started < 4 && n) {
        state->start[state->started++] = *p++;
        --n;
        if (state->started < 4) continue;
        state->kind = StreamKind(state->start);
        if (state->kind == KIND_UNKNOWN) {
            state->verdict.Fail("the file is no MPEG-1 stream: it begins with no pack header, sequence header or "
                                "sound frame");
            return;
        }
        state->Pass(state->start, 4);
    }
    if (n && !state->verdict.Failed()) state->Pass(p, n);
}

int cMPEGCheck::Finish() {
    if (state->started < 4) state->verdict.Fail("the file is too short for an MPEG-1 stream");
    else if (state->kind == KIND_SYSTEM) state->system.Finish();
    else if (state->kind == KIND_VIDEO) state->video.Finish();
    else state->audio.Finish();
    return !state->verdict.Failed();
}

int cMPEGCheck::Failed() const { return state->verdict.Failed(); }

const char* cMPEGCheck::Problem() const { return state->verdict.Text(); }

int MPEGStreamPlayable(SDL_RWops* stream, char* why, size_t whySize) {
    cMPEGCheck check;
    Uint8 buffer[16384];
    int n = 0;
    while (!check.Failed() && (n = SDL_RWread(stream, buffer, 1, sizeof(buffer))) > 0) check.Feed(buffer, (size_t)n);
    int ok;
    if (check.Failed()) ok = 0;
    else if (n < 0) {
        snprintf(why, whySize, "the file cannot be read: %s", SDL_GetError());
        return 0;
    } else ok = check.Finish();
    if (!ok) snprintf(why, whySize, "%s", check.Problem());
    return ok;
}
