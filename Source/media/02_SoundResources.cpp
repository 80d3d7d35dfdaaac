// Sound and music resources: fills the sound system's tables from "SND" and
// "MUS" archive blocks, files and memory, describes sounds and music without
// playing them, imports files as blocks and exports blocks as files, and
// offers the library's Ogg Vorbis reader over SDL streams. Block buffers that
// no music slot takes over are released before an operation returns.
#include <errno.h>
#include <sys/stat.h>
#include <vorbis/vorbisfile.h>

#include <new>
#include <string>

#include "media/Media.h"

static const char* Text(const char* s) { return s ? s : ""; }

// Loads block type/name into holder; 1 when it holds data.
static int LoadArchiveBlock(int dpf, const char* type, const char* name, BlockHolder& holder) {
    if (!IStuffDPF || !name) return 0;
    return IStuffDPF->LoadBlock(dpf, type, name, &holder.blk) > 0 && holder.blk.data;
}

// ---------------------------------------------------------------------------
// Ogg Vorbis reader
// ---------------------------------------------------------------------------
struct OGG_music {
    OggVorbis_File vf;
};

static size_t OGG_rw_read(void* ptr, size_t size, size_t count, void* stream) {
    int n = SDL_RWread((SDL_RWops*)stream, ptr, (int)size, (int)count);
    return n > 0 ? (size_t)n : 0;
}

static int OGG_rw_seek(void* stream, ogg_int64_t offset, int whence) {
    return SDL_RWseek((SDL_RWops*)stream, (int)offset, whence);
}

static long OGG_rw_tell(void* stream) { return SDL_RWtell((SDL_RWops*)stream); }

// The bytes behind a memory stream stay their owner's: SDL does not tell
// them back from the stream.
static int OGG_rw_close(void* stream) { return SDL_RWclose((SDL_RWops*)stream); }

OGG_music* OGG_load(SDL_RWops* stream) {
    if (!stream) return 0;
    OGG_music* music = new (std::nothrow) OGG_music;
    if (!music) {
        SDL_RWclose(stream);
        return 0;
    }
    memset(music, 0, sizeof(*music));
    ov_callbacks callbacks = {OGG_rw_read, OGG_rw_seek, OGG_rw_close, OGG_rw_tell};
    if (ov_open_callbacks(stream, &music->vf, 0, 0, callbacks) != 0) {
        SDL_SetError("OGG bitstream is not valid Vorbis stream!");
        delete music;
        SDL_RWclose(stream);
        return 0;
    }
    return music;
}

void OGG_free(OGG_music* music) {
    if (!music) return;
    ov_clear(&music->vf);
    delete music;
}

// ---------------------------------------------------------------------------
// Table entries
// ---------------------------------------------------------------------------
int HandleSoundInsert(Mix_Chunk* chunk) {
    if (!chunk) return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX] Error: no sound to insert.\n");
    for (int id = 0; id < SOUND_SLOTS; ++id) {
        if (tSound[id]) continue;
        tSound[id] = chunk;
        Mix_VolumeChunk(chunk, Kandorix.config.soundVolume);
        return id;
    }
    return LogReturn(-1, LOG_LEVEL_WARNING,
                     " \xB7 [ISoundFX] Warning: reached maximum limit of sound objects opened(%d)\n", SOUND_SLOTS);
}

static int FreeMusicSlot() {
    for (int id = 0; id < MUSIC_SLOTS; ++id)
        if (!tMusic[id].used) return id;
    return -1;
}

// Ogg Vorbis bytes are decoded now (streamed music), anything else when it is
// first played (deferred music). The mixer reads a streamed music's bytes
// while it plays and never releases them: the slot keeps stream and bytes.
// The mixer's Ogg loader opens the bytes with the same Vorbis file reader and
// the same stream reads as the library's own (OGG_load), so it is the only
// one that parses them; its refusal is reported in the library's words.
// Music of no bytes is a deferred music without a stream, which fails to
// play as damaged module bytes do.
int HandleMusicInsert(char* buffer, int length) {
    int id = FreeMusicSlot();
    if (id < 0)
        return LogReturn(-1, LOG_LEVEL_WARNING,
                         " \xB7 [ISoundFX] Warning: reached maximum limit of music objects opened(%d)\n", MUSIC_SLOTS);
    if (!buffer || length < 0) return -1;
    int streamed = length >= 4 && memcmp(buffer, "OggS", 4) == 0;
    SDL_RWops* stream = length > 0 ? OpenMemoryStream(buffer, length) : 0;
    if (length > 0 && !stream) return -1;
    Mix_Music* music = 0;
    if (streamed) {
        music = Mix_LoadMUSType_RW(stream, MUS_OGG, 0);
        if (!music) {
            SDL_RWclose(stream);  // the buffer stays the caller's
            SDL_SetError("OGG bitstream is not valid Vorbis stream!");
            return -1;
        }
    }
    sMusicSlot& slot = tMusic[id];
    slot.used = 1;
    slot.kind = streamed ? 0 : 1;
    slot.decoded = 0;
    slot.music = music;
    slot.stream = stream;
    KeepMusicBytes(id, buffer, length);
    return id;
}

// ---------------------------------------------------------------------------
// Sound headers
// ---------------------------------------------------------------------------
// Checks of sound headers before SDL's and the mixer's loaders see them.
// Those loaders reserve what their headers state before reading the data and
// take lengths read past the end of the data as they come: a few hostile
// bytes could make them reserve gigabytes. Data whose headers state more than
// it holds is refused first (the loaders would fail on it anyway, after the
// reservation). With `convert` set, the rate and channel count of every
// header must also suit SDL's converter, which Mix_LoadWAV_RW runs to reach
// the device's format (Convertible below).
static int ReadAt(SDL_RWops* stream, int pos, unsigned char* out, int n) {
    return SDL_RWseek(stream, pos, RW_SEEK_SET) == pos && SDL_RWread(stream, out, 1, n) == n;
}

static Uint32 GetBE32(const unsigned char* p) {
    return ((Uint32)p[0] << 24) | ((Uint32)p[1] << 16) | ((Uint32)p[2] << 8) | p[3];
}

// SDL's converter adds a filter per doubling of the rate and per channel step
// into a table of ten: it loops without end on a rate or channel count of 0
// and writes past the table for rates far from the device's. Rates from 1000
// within a factor of 16 of the device's and 1 to 6 channels stay well inside.
static int Convertible(int64_t rate, int64_t channels) {
    int deviceRate = 0, deviceChannels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&deviceRate, &format, &deviceChannels)) return 0;
    if (channels < 1 || channels > 6 || rate < 1000) return 0;
    return rate * 16 >= deviceRate && rate <= (int64_t)deviceRate * 16;
}

// RIFF chunks from pos up to the "data" chunk, which must be there; the first
// "fmt " chunk gives channels and rate.
static int RiffChunksFit(SDL_RWops* stream, int pos, int size, int convert) {
    unsigned char h[16];
    int format = 0;
    while (pos <= size - 8 && ReadAt(stream, pos, h, 8)) {
        Uint32 len = GetLE32(h + 4);
        if (len > (Uint32)(size - pos - 8)) return 0;
        if (memcmp(h, "fmt ", 4) == 0 && !format) {
            if (len < 8 || !ReadAt(stream, pos, h, 16)) return 0;
            if (convert && !Convertible(GetLE32(h + 12), GetLE16(h + 10))) return 0;
            format = 1;
        }
        if (memcmp(h, "data", 4) == 0) return format || !convert;
        pos += 8 + (int)len;
    }
    return 0;
}

// The rate of an 80-bit extended float (the COMM chunk's), 0 below 1.
static int64_t ExtendedRate(const unsigned char* x) {
    int exponent = (((x[0] & 0x7F) << 8) | x[1]) - 16383;
    if ((x[0] & 0x80) || exponent < 0) return 0;
    if (exponent > 31) return (int64_t)1 << 32;
    uint64_t mantissa = ((uint64_t)GetBE32(x + 2) << 32) | GetBE32(x + 6);
    return (int64_t)(mantissa >> (63 - exponent));
}

// IFF chunks from pos until the sound's format and data chunks were seen
// (COMM and SSND in an AIFF file, VHDR and BODY in an 8SVX one; the loader
// reads past the end for ever while one is missing): the sample count of
// each COMM and the length of each BODY must fit the data.
static int FormChunksFit(SDL_RWops* stream, int pos, int size, int svx, int convert) {
    unsigned char h[26];
    int comm = 0, ssnd = 0, vhdr = 0, body = 0;
    while (!(svx ? vhdr && body : comm && ssnd)) {
        if (pos > size - 16 || !ReadAt(stream, pos, h, 16)) return 0;
        Uint32 len = GetBE32(h + 4);
        if (len == 0) return 1;  // the loader stops here and fails
        int full = pos <= size - 26 && ReadAt(stream, pos, h, 26);
        if (memcmp(h, "COMM", 4) == 0) {
            uint64_t channels = ((Uint32)h[8] << 8) | h[9];
            uint64_t bytes = (((Uint32)h[14] << 8) | h[15]) / 8;
            if (channels * GetBE32(h + 10) * bytes > (uint64_t)size) return 0;
            if (convert && (!full || !Convertible(ExtendedRate(h + 16), (int64_t)channels))) return 0;
            comm = 1;
        }
        if (memcmp(h, "VHDR", 4) == 0) {
            if (convert && (!full || !Convertible(((Uint32)h[20] << 8) | h[21], 1))) return 0;
            vhdr = 1;
        }
        if (memcmp(h, "BODY", 4) == 0 && len > (Uint32)(size - pos - 8)) return 0;
        ssnd |= memcmp(h, "SSND", 4) == 0;
        body |= memcmp(h, "BODY", 4) == 0;
        uint64_t next = (uint64_t)pos + 8 + len + (len & 1);
        if (next > (uint64_t)size) return svx ? vhdr && body : comm && ssnd;
        pos = (int)next;
    }
    return 1;
}

// Creative voice blocks from the header's data offset to the terminator. The
// mixer's loader grows its buffer by each block's sample count and then
// reads the next block into it: a block that leaves no samples (a sound
// block no longer than its own header, silence of no length) or anything
// after the terminator makes it read or fill past the buffer's end. So every
// block lies within the data, every sound and silence block has samples,
// silence keeps the rate code of the sound before it (the loader rescales
// other codes, down to nothing or by a division by zero), silence and a mono
// extended block come after a block that set the channel count (the loader
// divides by the count so far, which starts at 0, and silence before any
// sound leaves a sound of no rate), and the terminator is the last byte.
static int VocBlocksFit(SDL_RWops* stream, int size, int convert) {
    unsigned char h[4], c[6];
    if (!ReadAt(stream, 20, h, 2)) return 0;
    int pos = GetLE16(h);
    int64_t rate = -1;
    int extended = 0, channels = 0;
    while (pos < size) {
        if (!ReadAt(stream, pos, h, 1)) return 0;
        if (h[0] == 0) return pos == size - 1;
        if (pos > size - 4 || !ReadAt(stream, pos, h, 4)) return 0;
        Uint32 len = h[1] | ((Uint32)h[2] << 8) | ((Uint32)h[3] << 16);
        if (len > (Uint32)(size - pos - 4)) return 0;
        memset(c, 0, sizeof(c));
        if (!ReadAt(stream, pos + 4, c, len < 6 ? (int)len : 6) && len) return 0;
        switch (h[0]) {
            case 1:  // 8-bit samples; the rate code unless an extended block set it
                if (len < 3) return 0;
                if (!extended) {
                    rate = c[0];
                    channels = 1;
                    if (convert && !Convertible(1000000 / (256 - c[0]), 1)) return 0;
                }
                extended = 0;
                break;
            case 2:  // more samples
                if (len < 1) return 0;
                break;
            case 3:  // silence: period, rate code
                if (len < 3 || GetLE16(c) == 0 || !channels || (rate != -1 && c[2] != rate)) return 0;
                rate = c[2];
                break;
            case 8:  // extended: 16-bit rate code, packing, stereo flag
                if (len < 4) return 0;
                if (c[3]) channels = 2;
                if (!channels) return 0;
                extended = 1;
                rate = GetLE16(c);
                if (convert && !Convertible(256000000 / (65536 - rate), c[3] ? 2 : 1)) return 0;
                break;
            case 9:  // samples with rate, bits and channels of their own
                if (len < 13) return 0;
                rate = GetLE32(c);
                channels = c[5];
                if (convert && !Convertible(rate, c[5])) return 0;
                break;
        }
        pos += 4 + (int)len;
    }
    return 1;
}

// An Ogg Vorbis stream's rate and channels, as the mixer's reader gets them.
static int VorbisConvertible(SDL_RWops* stream, int size) {
    char* bytes = new (std::nothrow) char[size];
    if (!bytes || SDL_RWseek(stream, 0, RW_SEEK_SET) != 0 || SDL_RWread(stream, bytes, 1, size) != size) {
        delete[] bytes;
        return 0;
    }
    OGG_music* reader = OGG_load(OpenMemoryStream(bytes, size));
    vorbis_info* vi = reader ? ov_info(&reader->vf, -1) : 0;
    int ok = vi && Convertible(vi->rate, vi->channels);
    OGG_free(reader);  // closes the stream; the bytes stay here
    delete[] bytes;
    return ok;
}

int StreamedMusicConvertible(const char* bytes, int length) {
    OGG_music* reader = OGG_load(OpenMemoryStream(bytes, length));  // closes the stream when it fails
    if (!reader) return 0;
    int ok = 1;
    for (long link = 0; ok && link < ov_streams(&reader->vf); ++link) {
        vorbis_info* vi = ov_info(&reader->vf, (int)link);
        ok = vi && Convertible(vi->rate, vi->channels);
    }
    OGG_free(reader);
    return ok;
}

// Data with a loader's signature but too short for the header after it is
// refused too: the AIFF loader loops without end on it.
static int StatedSizesFit(SDL_RWops* stream, int convert) {
    int size = SDL_RWseek(stream, 0, RW_SEEK_END);
    unsigned char h[12];
    memset(h, 0, sizeof(h));
    int fits = 1;
    if (size >= 4 && ReadAt(stream, 0, h, size < 12 ? size : 12)) {
        int riff = memcmp(h, "RIFF", 4) == 0 || memcmp(h, "WAVE", 4) == 0;
        int form = memcmp(h, "FORM", 4) == 0, voc = memcmp(h, "Crea", 4) == 0;
        // The AIFF loader takes a form length that reads "FFIA" for the kind
        // AIFF itself, with the chunks right after it; any other length is
        // followed by the kind, and the chunks by that.
        int shortForm = memcmp(h + 4, "FFIA", 4) == 0;
        const unsigned char* kind = shortForm ? (const unsigned char*)"AIFF" : h + 8;
        int aiff = memcmp(kind, "AIFF", 4) == 0, svx = memcmp(kind, "8SVX", 4) == 0;
        if ((riff || form) && size < 12) {
            fits = 0;
        } else if (riff) {
            if (memcmp(h + 4, "WAVE", 4) == 0)
                fits = RiffChunksFit(stream, 8, size, convert);
            else if (memcmp(h + 8, "WAVE", 4) == 0)
                fits = RiffChunksFit(stream, 12, size, convert);
        } else if (form && (aiff || svx)) {
            fits = FormChunksFit(stream, shortForm ? 8 : 12, size, svx, convert);
        } else if (voc) {
            fits = size >= 22 && VocBlocksFit(stream, size, convert);
        } else if (memcmp(h, "OggS", 4) == 0 && convert) {
            fits = VorbisConvertible(stream, size);
        }
    }
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    return fits;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------
// A sound decoded by the mixer for playing, from a stream that stays open;
// null with the reason in SDL's error: the headers' own, the mixer's or SDL's.
static Mix_Chunk* DecodeSound(SDL_RWops* stream) {
    SDL_ClearError();
    if (!StatedSizesFit(stream, 1)) {
        SDL_SetError("its headers state more data than it holds, or a rate or channel count SDL cannot convert");
        return 0;
    }
    return Mix_LoadWAV_RW(stream, 0);
}

// SDL's error text, or a word where SDL left none.
static const char* SdlReason() {
    const char* why = SDL_GetError();
    return why && *why ? why : "no reason given";
}

// The chunk goes into the table, or is freed again when the table is full.
static int InsertOrFree(Mix_Chunk* chunk) {
    int id = HandleSoundInsert(chunk);
    if (id < 0) Mix_FreeChunk(chunk);
    return id;
}

int Kandorix_ISoundFX::SoundLoad(int dpf, const char* name) {
    if (!bInit || dpf <= 0) return -1;
    const char* archive = ArchiveFileName(dpf);
    BlockHolder block;
    if (!LoadArchiveBlock(dpf, "SND", name, block))
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->SoundLoad('%s','%s')] Error: sound not found.\n",
                         archive, Text(name));
    SDL_RWops* stream = OpenMemoryStream(block.blk.data, (int)block.blk.size);
    if (!stream)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->SoundLoad('%s','%s')] Error: loading from RWops failed (%s).\n", archive,
                         name, SDL_GetError());
    Mix_Chunk* chunk = DecodeSound(stream);
    SDL_RWclose(stream);  // also where the mixer's loaders return early without it
    if (!chunk)
        return LogReturn(-1, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->SoundLoad('%s','%s')] Error: sound format unknown (%s).\n", archive, name,
                         SdlReason());
    block.Free();
    return InsertOrFree(chunk);
}

int Kandorix_ISoundFX::SoundLoad(const char* dpfName, const char* name) {
    if (!bInit) return -1;
    return WithArchiveFile(dpfName, ARCHIVE_OPEN, -1, [&](int dpf) { return SoundLoad(dpf, name); });
}

int Kandorix_ISoundFX::SoundLoad(const char* file) {
    if (!bInit) return -1;
    FILE* fp = file ? OpenRegularStream(file) : 0;
    if (!fp) SDL_SetError("%s", strerror(file ? errno : EINVAL));
    SDL_RWops* stream = fp ? SDL_RWFromFP(fp, 1) : 0;
    if (fp && !stream) fclose(fp);
    Mix_Chunk* chunk = stream ? DecodeSound(stream) : 0;
    if (stream) SDL_RWclose(stream);
    if (!chunk)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->SoundLoad('%s')] Error: sound not found (%s).\n",
                         Text(file), SdlReason());
    return InsertOrFree(chunk);
}

int Kandorix_ISoundFX::MusicLoad(int dpf, const char* name) {
    if (!bInit || dpf <= 0) return -1;
    const char* archive = ArchiveFileName(dpf);
    BlockHolder block;
    if (!LoadArchiveBlock(dpf, "MUS", name, block))
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicLoad('%s','%s')] Error: music not found.\n",
                         archive, Text(name));
    int id = HandleMusicInsert(block.blk.data, (int)block.blk.size);
    if (id >= 0) {
        block.blk.data = 0;  // the slot owns it now
        return id;
    }
    return LogReturn(-1, LOG_LEVEL_ERROR,
                     " \xB7 [ISoundFX->MusicLoad('%s','%s')] Error: music format unknown ('%s').\n", archive, name,
                     SDL_GetError());
}

int Kandorix_ISoundFX::MusicLoad(const char* dpfName, const char* name) {
    if (!bInit) return -1;
    return WithArchiveFile(dpfName, ARCHIVE_OPEN, -1, [&](int dpf) { return MusicLoad(dpf, name); });
}

// The whole of a regular file in a new[] buffer of its length plus extra
// bytes, or null with the reason.
enum eReadResult { READ_DONE, READ_NO_FILE, READ_NO_MEMORY, READ_SHORT };

static char* ReadWholeFile(const char* file, int64_t* length, size_t extra, eReadResult* result) {
    FdHolder fd(file ? OpenRegularFile(file) : -1);
    int64_t n = fd.fd >= 0 ? FileLength(fd.fd) : -1;
    *result = READ_NO_FILE;
    if (n < 0 || n > 0x7FFFFFFF - (int64_t)extra) return 0;
    char* buf = new (std::nothrow) char[(size_t)n + extra];
    *result = READ_NO_MEMORY;
    if (!buf) return 0;
    *result = READ_SHORT;  // also when the file shrank while it was read
    if (ReadFullAt(fd.fd, buf, (size_t)n, 0) != n) {
        delete[] buf;
        return 0;
    }
    *result = READ_DONE;
    *length = n;
    return buf;
}

int Kandorix_ISoundFX::MusicLoad(const char* file) {
    if (!bInit) return -1;
    int64_t length = 0;
    eReadResult read;
    char* buf = ReadWholeFile(file, &length, 0, &read);
    if (read == READ_SHORT || read == READ_NO_MEMORY)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicLoad('%s')] Error: the file could not be read.\n",
                         file);
    if (!buf)
        return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicLoad('%s')] Error: music not found.\n",
                         Text(file));
    int id = HandleMusicInsert(buf, (int)length);
    if (id >= 0) return id;
    delete[] buf;
    return LogReturn(-1, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicLoad('%s')] Error: music format unknown ('%s').\n",
                     file, SDL_GetError());
}

// ---------------------------------------------------------------------------
// Information
// ---------------------------------------------------------------------------
// A stream over a block's bytes (dpf not 0) or a plain file (dpf 0), with the
// size of either. The holder keeps the block's bytes while the stream reads.
static SDL_RWops* OpenInfoSource(int dpf, const char* type, const char* name, BlockHolder& block, Uint32* size,
                                 int* found) {
    *found = 1;
    if (dpf != 0) {
        if (!LoadArchiveBlock(dpf, type, name, block)) {
            *found = 0;
            return 0;
        }
        *size = block.blk.size;
        return OpenMemoryStream(block.blk.data, (int)block.blk.size);  // a block found holds bytes
    }
    FILE* fp = name ? OpenRegularStream(name) : 0;
    if (!fp) return 0;
    struct stat st;
    *size = fstat(fileno(fp), &st) == 0 ? (Uint32)st.st_size : 0;
    SDL_RWops* stream = SDL_RWFromFP(fp, 1);
    if (!stream) fclose(fp);
    return stream;
}

// The first four bytes of a stream, which is then back at its start; 0 when
// the data is shorter.
static int ReadMagic(SDL_RWops* stream, char magic[4]) {
    int got = SDL_RWread(stream, magic, 1, 4);
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    return got == 4;
}

typedef SDL_AudioSpec* (*SampleDecoder)(SDL_RWops*, int, SDL_AudioSpec*, Uint8**, Uint32*);

struct sSoundFormat {
    const char* magic;
    const char* type;
    SampleDecoder decode;
};

static const sSoundFormat kSoundFormats[] = {
    {"FORM", "AIFF", Mix_LoadAIFF_RW}, {"RIFF", "WAV", SDL_LoadWAV_RW}, {"WAVE", "WAV", SDL_LoadWAV_RW},
    {"OggS", "OGG", Mix_LoadOGG_RW},   {"Crea", "VOC", Mix_LoadVOC_RW},
};

static const sSoundFormat* SoundFormat(const char magic[4]) {
    for (size_t i = 0; i < sizeof(kSoundFormats) / sizeof(kSoundFormats[0]); ++i)
        if (memcmp(magic, kSoundFormats[i].magic, 4) == 0) return &kSoundFormats[i];
    return 0;
}

int Kandorix_ISoundFX::SoundInfo(int dpf, const char* name, sAudioType* info) {
    if (dpf < 0) return 0;
    const char* archive = dpf > 0 ? ArchiveFileName(dpf) : "";
    unsigned long record = PtrValue(info);
    if (!info)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->SoundInfo('%s','%s',0x%lx] Error: no record to fill.\n",
                         archive, Text(name), record);
    BlockHolder block;
    Uint32 size = 0;
    int found = 0;
    SDL_RWops* stream = OpenInfoSource(dpf, "SND", name, block, &size, &found);
    if (!found)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->SoundInfo('%s','%s',0x%lx] Error: sound not found.\n",
                         archive, Text(name), record);
    if (!stream)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->SoundInfo('%s','%s',0x%lx] Error: sound load failed.\n",
                         archive, Text(name), record);
    char magic[4];
    const sSoundFormat* format = ReadMagic(stream, magic) ? SoundFormat(magic) : 0;
    if (!format) {
        SDL_RWclose(stream);
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->SoundInfo('%s','%s',0x%lx] Error: sound format unknown.\n", archive, name,
                         record);
    }
    SDL_AudioSpec spec;
    memset(&spec, 0, sizeof(spec));
    Uint8* samples = 0;
    Uint32 length = 0;
    // The mixer's loaders return early on some damaged files without closing
    // the stream or freeing their buffer: both are released here.
    SDL_AudioSpec* got = StatedSizesFit(stream, 0) ? format->decode(stream, 0, &spec, &samples, &length) : 0;
    SDL_RWclose(stream);
    CopyBounded(info->type, format->type, sizeof(info->type));
    if (!got) {
        if (samples) SDL_FreeWAV(samples);
        return 0;
    }
    info->channels = spec.channels;
    info->format = spec.format;
    info->frequency = (Uint32)spec.freq;
    info->size = size;
    SDL_FreeWAV(samples);
    return 1;
}

int Kandorix_ISoundFX::SoundInfo(const char* dpfName, const char* name, sAudioType* info) {
    return WithArchiveFile(dpfName, ARCHIVE_OPEN, 0, [&](int dpf) { return SoundInfo(dpf, name, info); });
}

// Tracker modules by their signatures; data too short for a signature is "MOD".
static const char* ModuleType(SDL_RWops* stream) {
    unsigned char head[38];
    if (SDL_RWread(stream, head, 1, sizeof(head)) != (int)sizeof(head)) return "MOD";
    if (memcmp(head, "IMPM", 4) == 0) return "IT";
    if (memcmp(head, "Extended Module", 15) == 0) return "XM";
    unsigned char s3m[4];
    if (SDL_RWseek(stream, 44, RW_SEEK_SET) != 44 || SDL_RWread(stream, s3m, 1, 4) != 4) return "MOD";
    return memcmp(s3m, "SCRM", 4) == 0 ? "S3M" : "MOD";
}

int Kandorix_ISoundFX::MusicInfo(int dpf, const char* name, sAudioType* info) {
    const char* archive = dpf != 0 ? ArchiveFileName(dpf) : "";
    unsigned long record = PtrValue(info);
    if (!info)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicInfo('%s','%s',0x%lx)] Error: no record to fill.\n",
                         archive, Text(name), record);
    BlockHolder block;
    Uint32 size = 0;
    int found = 0;
    SDL_RWops* stream = OpenInfoSource(dpf, "MUS", name, block, &size, &found);
    if (!found)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicInfo('%s','%s',0x%lx)] Error: music not found.\n",
                         archive, Text(name), record);
    if (!stream)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicInfo('%s','%s',0x%lx)] Error: music load failed.\n",
                         archive, Text(name), record);
    char magic[4];
    if (ReadMagic(stream, magic) && memcmp(magic, "OggS", 4) == 0) {
        OGG_music* reader = OGG_load(stream);
        if (!reader)
            return LogReturn(0, LOG_LEVEL_ERROR,
                             " \xB7 [ISoundFX->MusicInfo('%s','%s',0x%lx)] Error: music load failed.\n", archive, name,
                             record);
        vorbis_info* vi = ov_info(&reader->vf, -1);
        info->channels = vi ? (Uint8)vi->channels : 0;
        info->format = vi && vi->bitrate_nominal > 0 ? (Uint16)(vi->bitrate_nominal / 1000) : 0;
        info->frequency = vi ? (Uint32)vi->rate : 0;
        CopyBounded(info->type, "OGG", sizeof(info->type));
        info->size = size;
        OGG_free(reader);  // closes the stream, and a plain file with it; the holder keeps the block's bytes
        return 1;
    }
    CopyBounded(info->type, ModuleType(stream), sizeof(info->type));
    info->channels = 0;
    info->format = 0;
    info->frequency = 0;
    info->size = size;
    SDL_RWclose(stream);
    return 1;
}

int Kandorix_ISoundFX::MusicInfo(const char* dpfName, const char* name, sAudioType* info) {
    return WithArchiveFile(dpfName, ARCHIVE_OPEN, 0, [&](int dpf) { return MusicInfo(dpf, name, info); });
}

// ---------------------------------------------------------------------------
// Import and export
// ---------------------------------------------------------------------------
// A block name that the block descriptor can carry whole.
static int NameFits(int dpf, const char* name) {
    if (name && strlen(name) <= 31) return 1;
    return LogReturn(
        0, LOG_LEVEL_ERROR,
        " \xB7 [IStuffDPF->AddData(%d,'%s')] Error: name or type are too long. Maximum chars for name is 32 "
        "and 8 for type.\n",
        dpf, Text(name));
}

// Adds the whole file as block type/name in mode: the AddData result, or 0
// with the reason in read.
static int ImportFile(int dpf, const char* name, const char* file, const char* type, Uint8 mode, eReadResult* read) {
    int64_t length = 0;
    char* buf = ReadWholeFile(file, &length, 4, read);
    if (!buf) return 0;
    int result = AddArchiveBlock(dpf, name, type, mode, buf, (Uint32)length);
    delete[] buf;
    return result;
}

int Kandorix_ISoundFX::SoundImport(int dpf, const char* name, const char* file) {
    if (dpf <= 0 || !NameFits(dpf, name)) return 0;
    eReadResult read;
    int result = ImportFile(dpf, name, file, "SND", DPF_MODE_SCRAMBLED, &read);
    if (read == READ_NO_FILE)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->SoundImport('%s','%s','%s'] Error: sound not found.\n",
                         ArchiveFileName(dpf), name, Text(file));
    if (read == READ_SHORT)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->SoundImport('%s','%s','%s'] Error: the file could not be read.\n",
                         ArchiveFileName(dpf), name, file);
    return result;
}

int Kandorix_ISoundFX::SoundImport(const char* dpfName, const char* name, const char* file) {
    return WithArchiveFile(dpfName, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return SoundImport(dpf, name, file); });
}

// Ogg files (named ".ogg" in either case) are stored as they are; modules
// compress well.
static Uint8 MusicMode(const char* file) {
    size_t n = strlen(file);
    return n && (file[n - 1] == 'g' || file[n - 1] == 'G') ? DPF_MODE_SCRAMBLED : DPF_MODE_UCL;
}

int Kandorix_ISoundFX::MusicImport(int dpf, const char* name, const char* file) {
    if (dpf <= 0 || !NameFits(dpf, name)) return 0;
    eReadResult read;
    int result = ImportFile(dpf, name, file, "MUS", MusicMode(Text(file)), &read);
    if (read == READ_NO_FILE)
        return LogReturn(0, LOG_LEVEL_ERROR, " \xB7 [ISoundFX->MusicImport('%s','%s','%s')] Error: music not found.\n",
                         ArchiveFileName(dpf), name, Text(file));
    if (read == READ_SHORT)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->MusicImport('%s','%s','%s')] Error: the file could not be read.\n",
                         ArchiveFileName(dpf), name, file);
    return result;
}

int Kandorix_ISoundFX::MusicImport(const char* dpfName, const char* name, const char* file) {
    return WithArchiveFile(dpfName, ARCHIVE_OPEN_OR_CREATE, 0, [&](int dpf) { return MusicImport(dpf, name, file); });
}

static const size_t kMaxExportPath = 95;

int Kandorix_ISoundFX::Export(int dpf, const char* name, char isMusic, const char* out) {
    if (!bInit || dpf <= 0) return 0;
    const char* archive = ArchiveFileName(dpf);
    BlockHolder block;
    if (!LoadArchiveBlock(dpf, isMusic ? "MUS" : "SND", name, block))
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->Export('%s','%s',%d,'%s')] Error: sound block not found.\n", archive,
                         Text(name), isMusic, Text(out));
    std::string path;
    if (out) {
        path = out;
    } else {  // the block name with the format as extension, when the format is known
        sAudioType info;
        memset(&info, 0, sizeof(info));
        if (isMusic)
            MusicInfo(dpf, name, &info);
        else
            SoundInfo(dpf, name, &info);
        path = std::string(name) + (info.type[0] ? std::string(".") + info.type : std::string());
    }
    if (path.size() > kMaxExportPath)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->Export('%s','%s',%d,'%s')] Error: the file path is longer than 95 "
                         "characters.\n",
                         archive, name, isMusic, Text(out));
    Kandorix.MakeDirectory(path.c_str());
    // The file is written beside the target and takes its name only once it
    // is whole, so a failed export leaves an older file of that name as it was.
    ReplacementFile file;
    FILE* fp = file.Open(path.c_str());
    if (!fp)
        return LogReturn(0, LOG_LEVEL_ERROR,
                         " \xB7 [ISoundFX->Export('%s','%s',%d,'%s')] Error: writing '%s' failed (%s).\n", archive, name,
                         isMusic, Text(out), path.c_str(), file.Reason());
    Uint32 size = block.blk.size;
    int written = size == 0 || fwrite(block.blk.data, 1, size, fp) == size;
    if (written && file.Commit()) return 1;
    int err = errno;
    return LogReturn(0, LOG_LEVEL_ERROR,
                     " \xB7 [ISoundFX->Export('%s','%s',%d,'%s')] Error: writing '%s' failed (%s).\n", archive, name,
                     isMusic, Text(out), path.c_str(), strerror(err));
}

int Kandorix_ISoundFX::Export(const char* dpfName, const char* name, char isMusic, const char* out) {
    if (!bInit) return 0;
    return WithArchiveFile(dpfName, ARCHIVE_OPEN, 0, [&](int dpf) { return Export(dpf, name, isMusic, out); });
}
