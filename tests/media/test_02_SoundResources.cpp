// Sound and music resources: Info of every format from blocks and files,
// loading from blocks, archives, files and memory, import and export with
// their storage modes and byte identity, and the faults of short data and
// short writes.
#include <SDL/SDL_mixer.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "AudioFixtures.h"
#include "ArchiveHelpers.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const char* kLogFile = "resources_log.txt";

struct Fixture {
    const char* file;  // also the block name
    std::string bytes;
};

// Every sound format in a few shapes, made once.
const std::vector<Fixture>& Sounds() {
    static const std::vector<Fixture> sounds = {
        {"stereo16.wav", MakeWAV(2, 22050, 16, 2205)}, {"mono8.wav", MakeWAV(1, 11025, 8, 1100)},
        {"mono8.aiff", MakeAIFF(1, 11025, 8, 1000)},   {"stereo16.aiff", MakeAIFF(2, 44100, 16, 1000)},
        {"mono8.voc", MakeVOC(1, 8000, 8, 800)},       {"stereo16.voc", MakeVOC(2, 22050, 16, 800)},
        {"tone.ogg", MakeOgg(1, 22050, 11025)},
    };
    return sounds;
}

// The library with an open mixer and an archive in a scratch folder.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        log.reset(new LogCapture(kLogFile, LOG_LEVEL_INFO, "resources"));
        ASSERT_EQ(1, Kandorix.Init(SDL_INIT_TIMER));
        ASSERT_EQ(1, ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512));
        dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        archive = Path("media.dpf");
        dpf = IStuffDPF->Create(archive.c_str());
        ASSERT_GT(dpf, 0);
        log->Reset();
    }
    void TearDown() override {
        if (dpf > 0) IStuffDPF->Close(dpf);
        for (int i = 0; i < SOUND_SLOTS; ++i) HandleDelete(i, 1);
        for (int i = 0; i < MUSIC_SLOTS; ++i) HandleDelete(i, 0);
        Kandorix.Quit();
        log.reset();
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string Write(const char* name, const std::string& bytes) {
        WriteFile(Path(name), bytes);
        return Path(name);
    }
    int AddBlock(const char* name, const char* type, const std::string& bytes, int mode = DPF_MODE_SCRAMBLED) {
        return AddBlockBytes(IStuffDPF, dpf, name, type, mode, bytes);
    }
    // The storage mode of block type/name, -1 when missing.
    int ModeOf(const char* name, const char* type) {
        DPF_BlockData q;
        memset(&q, 0, sizeof(q));
        strcpy(q.name, name);
        strcpy(q.type, type);
        return IStuffDPF->Search(dpf, &q) == 1 ? q.mode : -1;
    }
    int UsedMusicSlots() {
        int n = 0;
        for (int i = 0; i < MUSIC_SLOTS; ++i) n += tMusic[i].used != 0;
        return n;
    }
    int UsedSoundSlots() {
        int n = 0;
        for (int i = 0; i < SOUND_SLOTS; ++i) n += tSound[i] != nullptr;
        return n;
    }
    static std::string Hex(const void* p) {
        char buf[32];
        snprintf(buf, sizeof(buf), "0x%lx", (unsigned long)(uintptr_t)p);
        return buf;
    }

    std::unique_ptr<LogCapture> log;
    std::string dir, archive;
    int dpf = 0;
};

struct Expected {
    const char* type;
    int channels;
    Uint16 format;
    Uint32 frequency;
};

}  // namespace

// The same description from a block, a plain file and an archive by name.
TEST_F(Resources, SoundInfoOfEveryFormat) {
    const Expected expected[] = {
        {"WAV", 2, AUDIO_S16LSB, 22050},  {"WAV", 1, AUDIO_U8, 11025}, {"AIFF", 1, AUDIO_S8, 11025},
        {"AIFF", 2, AUDIO_S16MSB, 44100}, {"VOC", 1, AUDIO_U8, 8000},  {"VOC", 2, AUDIO_S16LSB, 22050},
        {"OGG", 1, AUDIO_S16LSB, 22050},
    };
    for (size_t i = 0; i < Sounds().size(); ++i) {
        const Fixture& f = Sounds()[i];
        ASSERT_GT(AddBlock(f.file, "SND", f.bytes), 0);
        std::string path = Write(f.file, f.bytes);
        sAudioType fromBlock, fromFile;
        memset(&fromBlock, 0xAA, sizeof(fromBlock));
        memset(&fromFile, 0x55, sizeof(fromFile));
        ASSERT_EQ(1, ISoundFX->SoundInfo(dpf, f.file, &fromBlock)) << f.file;
        ASSERT_EQ(1, ISoundFX->SoundInfo(0, path.c_str(), &fromFile)) << f.file;
        for (const sAudioType& info : {fromBlock, fromFile}) {
            EXPECT_STREQ(expected[i].type, info.type) << f.file;
            EXPECT_EQ(expected[i].channels, info.channels) << f.file;
            EXPECT_EQ(expected[i].format, info.format) << f.file;
            EXPECT_EQ(expected[i].frequency, info.frequency) << f.file;
            EXPECT_EQ(f.bytes.size(), info.size) << f.file;
        }
    }
    IStuffDPF->Close(dpf);
    dpf = 0;
    sAudioType info;
    EXPECT_EQ(1, ISoundFX->SoundInfo(archive.c_str(), "mono8.voc", &info));
    EXPECT_STREQ("VOC", info.type);
    EXPECT_EQ(0, ISoundFX->SoundInfo(Path("none.dpf").c_str(), "mono8.voc", &info));
    EXPECT_FALSE(log->Has("Error: sound"));
}

TEST_F(Resources, SoundInfoRefusals) {
    ASSERT_GT(AddBlock("text", "SND", "ID3 this is not a sound at all"), 0);
    ASSERT_GT(AddBlock("short", "SND", "RI"), 0);
    ASSERT_GT(AddBlock("wave", "SND", "WAVEfmt and nothing that makes a wave"), 0);
    sAudioType info;
    memset(&info, 0, sizeof(info));
    std::string at = Hex(&info);
    const std::string archiveName = IStuffDPF->GetFilename(dpf);

    EXPECT_EQ(0, ISoundFX->SoundInfo(dpf, "text", &info));
    EXPECT_TRUE(
        log->Has(" \xB7 [ISoundFX->SoundInfo('" + archiveName + "','text'," + at + "] Error: sound format unknown.\n"));
    // Data shorter than a signature is of no known format.
    EXPECT_EQ(0, ISoundFX->SoundInfo(dpf, "short", &info));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundInfo('" + archiveName + "','short'," + at +
                         "] Error: sound format unknown.\n"));
    EXPECT_STREQ("", info.type);
    // "WAVE" goes to the WAV decoder, which fails without a message.
    log->Reset();
    EXPECT_EQ(0, ISoundFX->SoundInfo(dpf, "wave", &info));
    EXPECT_STREQ("WAV", info.type);
    EXPECT_EQ("", log->Tail());

    EXPECT_EQ(0, ISoundFX->SoundInfo(dpf, "absent", &info));
    EXPECT_TRUE(
        log->Has(" \xB7 [ISoundFX->SoundInfo('" + archiveName + "','absent'," + at + "] Error: sound not found.\n"));
    EXPECT_EQ(0, ISoundFX->SoundInfo(0, "no/such.wav", &info));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundInfo('','no/such.wav'," + at + "] Error: sound load failed.\n"));
    log->Reset();
    EXPECT_EQ(0, ISoundFX->SoundInfo(-1, "text", &info));
    EXPECT_EQ("", log->Tail());
}

TEST_F(Resources, MusicInfoOfEveryFormat) {
    struct Case {
        const char* name;
        std::string bytes;
        Expected expected;
    } cases[] = {
        {"ogg", MakeOgg(2, 44100, 4410, 128000), {"OGG", 2, 128, 44100}},
        {"it", MakeModuleSignature("IT"), {"IT", 0, 0, 0}},
        {"xm", MakeModuleSignature("XM"), {"XM", 0, 0, 0}},
        {"s3m", MakeModuleSignature("S3M"), {"S3M", 0, 0, 0}},
        {"mod", MakeMOD(), {"MOD", 0, 0, 0}},
        {"text", "anything else at all, long enough to hold every signature field", {"MOD", 0, 0, 0}},
        // Too short for the signatures: "MOD" without reading past the end.
        {"tiny", "IMP", {"MOD", 0, 0, 0}},
        {"short-xm", "Extended Module: only", {"MOD", 0, 0, 0}},
        {"short-s3m", std::string(40, 'x'), {"MOD", 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ASSERT_GT(AddBlock(c.name, "MUS", c.bytes), 0);
        std::string path = Write(c.name, c.bytes);
        sAudioType fromBlock, fromFile;
        memset(&fromBlock, 0xAA, sizeof(fromBlock));
        memset(&fromFile, 0x55, sizeof(fromFile));
        ASSERT_EQ(1, ISoundFX->MusicInfo(dpf, c.name, &fromBlock)) << c.name;
        ASSERT_EQ(1, ISoundFX->MusicInfo(0, path.c_str(), &fromFile)) << c.name;
        for (const sAudioType& info : {fromBlock, fromFile}) {
            EXPECT_STREQ(c.expected.type, info.type) << c.name;
            EXPECT_EQ(c.expected.channels, info.channels) << c.name;
            EXPECT_EQ(c.expected.format, info.format) << c.name;
            EXPECT_EQ(c.expected.frequency, info.frequency) << c.name;
            EXPECT_EQ(c.bytes.size(), info.size) << c.name;
        }
    }
    EXPECT_FALSE(log->Has("Error"));
}

TEST_F(Resources, MusicInfoRefusals) {
    ASSERT_GT(AddBlock("bad", "MUS", "OggS" + std::string(200, 'z')), 0);
    sAudioType info;
    std::string at = Hex(&info);
    const std::string archiveName = IStuffDPF->GetFilename(dpf);
    EXPECT_EQ(0, ISoundFX->MusicInfo(dpf, "bad", &info));
    EXPECT_TRUE(
        log->Has(" \xB7 [ISoundFX->MusicInfo('" + archiveName + "','bad'," + at + ")] Error: music load failed.\n"));
    EXPECT_EQ(0, ISoundFX->MusicInfo(-1, "bad", &info));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicInfo('','bad'," + at + ")] Error: music not found.\n"));
    EXPECT_EQ(0, ISoundFX->MusicInfo(0, "no/such.ogg", &info));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicInfo('','no/such.ogg'," + at + ")] Error: music load failed.\n"));
    // A damaged Ogg file on disk: the reader closes the file again.
    std::string path = Write("bad.ogg", "OggS" + std::string(100, 'q'));
    EXPECT_EQ(0, ISoundFX->MusicInfo(0, path.c_str(), &info));
}

TEST_F(Resources, SoundsLoadFromEverySource) {
    for (const Fixture& f : Sounds()) ASSERT_GT(AddBlock(f.file, "SND", f.bytes), 0);
    for (const Fixture& f : Sounds()) {
        int id = ISoundFX->SoundLoad(dpf, f.file);
        ASSERT_GE(id, 0) << f.file;
        EXPECT_GT(tSound[id]->alen, 0u);
    }
    std::string wav = Write("beep.wav", Sounds()[0].bytes);
    int fromFile = ISoundFX->SoundLoad(wav.c_str());
    EXPECT_EQ((int)Sounds().size(), fromFile);
    IStuffDPF->Close(dpf);
    dpf = 0;
    EXPECT_EQ(fromFile + 1, ISoundFX->SoundLoad(archive.c_str(), "tone.ogg"));
    EXPECT_EQ(-1, ISoundFX->SoundLoad(Path("none.dpf").c_str(), "tone.ogg"));
    EXPECT_FALSE(log->Has("Error: sound"));
}

// SDL's own reason for refusing these sound bytes, as the mixer's loader
// gives it; "" when it takes them.
std::string MixerRefusal(const std::string& bytes) {
    SDL_ClearError();
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), (int)bytes.size()), 1);
    if (!chunk) return SDL_GetError();
    Mix_FreeChunk(chunk);
    return "";
}

// Each failure says why: the mixer's or SDL's reason, or the file system's.
TEST_F(Resources, SoundLoadFailuresLeaveTheTableAlone) {
    const std::string mp3 = "ID3\x03\x00 pretending to be an mp3 file", notes = "just some text";
    ASSERT_GT(AddBlock("mp3", "SND", mp3), 0);
    const std::string archiveName = IStuffDPF->GetFilename(dpf);
    ASSERT_NE("", MixerRefusal(mp3));
    EXPECT_EQ(-1, ISoundFX->SoundLoad(dpf, "mp3"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundLoad('" + archiveName + "','mp3')] Error: sound format unknown (" +
                         MixerRefusal(mp3) + ").\n"));
    EXPECT_EQ(-1, ISoundFX->SoundLoad(dpf, "absent"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundLoad('" + archiveName + "','absent')] Error: sound not found.\n"));
    const std::pair<std::string, std::string> files[] = {
        {Write("notes.txt", notes), MixerRefusal(notes)},
        {Path("missing.wav"), "No such file or directory"},
        {dir, "Is a directory"},
    };
    for (const auto& f : files) {
        SDL_SetError("an older error");
        EXPECT_EQ(-1, ISoundFX->SoundLoad(f.first.c_str()));
        EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundLoad('" + f.first + "')] Error: sound not found (" + f.second +
                             ").\n"))
            << log->Tail();
    }
    log->Reset();
    EXPECT_EQ(-1, ISoundFX->SoundLoad(0, "mp3"));
    EXPECT_EQ(-1, ISoundFX->SoundLoad(-3, "mp3"));
    EXPECT_EQ("", log->Tail());
    EXPECT_EQ(0, UsedSoundSlots());
}

// SDL 1.2's WAV reader takes 8- and 16-bit PCM only: a 32-bit PCM WAV is
// refused from a file and from a block, with SDL's own reason in the log.
TEST_F(Resources, A32BitWavIsRefusedWithSdlsReason) {
    std::string wav = MakeWAV(1, 22050, 16, 400);  // 200 frames once read as 32-bit
    Put32(wav, 28, 22050 * 4);                     // bytes per second
    Put16(wav, 32, 4);                             // bytes per frame
    Put16(wav, 34, 32);                            // bits per sample
    const std::string why = MixerRefusal(wav);
    ASSERT_NE("", why) << "this SDL reads 32-bit PCM";
    const std::string path = Write("deep.wav", wav);
    ASSERT_GT(AddBlock("deep", "SND", wav), 0);
    SDL_SetError("an older error");
    EXPECT_EQ(-1, ISoundFX->SoundLoad(path.c_str()));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundLoad('" + path + "')] Error: sound not found (" + why + ").\n"))
        << log->Tail();
    EXPECT_EQ(-1, ISoundFX->SoundLoad(dpf, "deep"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundLoad('" + std::string(IStuffDPF->GetFilename(dpf)) +
                         "','deep')] Error: sound format unknown (" + why + ").\n"))
        << log->Tail();
    EXPECT_EQ(0, UsedSoundSlots());
}

// Music of no bytes (an empty file) makes no memory stream, which
// sdl12-compat refuses to make of no bytes: it loads as a module that does
// not play, on every SDL, and goes again whole.
TEST_F(Resources, EmptyMusicLoadsAndDoesNotPlay) {
    const std::string path = Write("empty.xm", "");
    int id = ISoundFX->MusicLoad(path.c_str());
    ASSERT_EQ(0, id);
    EXPECT_EQ(1, tMusic[id].kind);
    EXPECT_EQ(-1, ISoundFX->MusicPlay(id, 0));
    EXPECT_EQ(1, tMusic[id].decoded);
    EXPECT_EQ(0, ISoundFX->IsPlaying());
    ISoundFX->MusicFree(id);
    EXPECT_EQ(0, UsedMusicSlots());
    EXPECT_FALSE(log->Has("Error"));
}

// Whether SDL's WAV reader takes these bytes.
int SdlWavReaderTakes(const std::string& bytes) {
    SDL_AudioSpec spec;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(bytes.data(), (int)bytes.size()), 1, &spec, &samples, &length)) return 0;
    SDL_FreeWAV(samples);
    return 1;
}

std::string Patched(std::string bytes, size_t at, Uint32 value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + i] = (char)(value >> (8 * i));
    return bytes;
}

std::string PatchedBE(std::string bytes, size_t at, Uint32 value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = (char)(value >> (8 * (3 - i)));
    return bytes;
}

// Headers that state more than the data holds, or rates and channel counts
// that SDL's converter cannot take, are refused before the loaders see them:
// each of these made a loader reserve gigabytes, loop or write past its
// filter table (memory corruption).
TEST_F(Resources, HostileHeadersAreRefused) {
    const std::string wav = MakeWAV(1, 22050, 16, 200), aiff = MakeAIFF(1, 22050, 16, 200);
    const std::string voc = MakeVOC(1, 8000, 8, 200), voc16 = MakeVOC(2, 22050, 16, 200);
    const std::string vhdr = std::string("VHDR\0\0\0\x14", 8) + std::string(12, '\0') + "\x56\x22" + std::string(6, '\0');
    const std::string body = std::string("BODY\0\0\0\x10", 8) + std::string(16, '\x11');
    // An extended block's type, length and rate code (8000 Hz mono, 4000 Hz
    // stereo); its packing and stereo flag follow.
    const std::string kExtended8000("\x08\x04\x00\x00\x00\x83", 6);
    // SoundInfo converts nothing: it hands some of these to SDL's WAV reader,
    // which takes a rate or channel count of 0 on classic SDL 1.2 and refuses
    // them under sdl12-compat.
    const int kAsSdlsReader = 2;
    struct Case {
        const char* name;
        std::string bytes;
        int info;  // SoundInfo still describes it (1), does not (0), or as SDL's WAV reader does
    } cases[] = {
        {"wav-rate-0", Patched(wav, 24, 0, 4), kAsSdlsReader},
        {"wav-rate-1M", Patched(wav, 24, 1000000, 4), kAsSdlsReader},
        {"wav-channels-0", Patched(wav, 22, 0, 2), kAsSdlsReader},
        {"wav-data-1G", Patched(wav, 40, 0x40000000, 4), false},
        {"wav-no-data", wav.substr(0, 36), false},
        {"form-8svx-alone", "FORM8SVX", false},  // the AIFF loader looped on it
        // An AIFF file with the chunks of an 8SVX one (found by fuzzing): the
        // loader looked for COMM for ever.
        {"aiff-with-8svx-chunks",
         std::string(
             "\x46\x4f\x52\x4d\x00\x00\x00\x6e\x41\x49\x46\x46\x42\x4f\x44\x59"
             "\x00\x00\x00\x12\x00\x01\x00\x00\x00\x40\x00\x08\x40\x0b\xfa\x00"
             "\x00\x00\x00\x00\x00\x00\x56\x48\x44\x52\x53\x53\x4e\x00\x00\x3e"
             "\x38\x00\x00\x00\x00\x15\x28\x35\x3e\x3e\x37\x3e\x00\x02\x00\x00"
             "\x3e\x37\xec\x29\x17\x01\x22\x0d",
             72),
         false},
        // The loader reads the kind after the length ("8SVX" at 4 is a length)
        // and its chunks after that: here one that covers VHDR and BODY, so it
        // looked for them for ever (found by fuzzing).
        {"form-8svx-kind-twice", "FORM8SVX8SVX" + std::string("\0\0\0\x04\0\0\0\x34", 8) + vhdr + body, false},
        // A length of "FFIA" stands for the kind AIFF, chunks at once: an
        // AIFF without COMM and SSND, which the loader looked for for ever.
        {"form-ffia-with-8svx-chunks", "FORMFFIA" + vhdr + body, false},
        {"aiff-frames-2G", PatchedBE(aiff, 22, 0x7FFFFFFF), false},
        {"voc-length-0", Patched(voc, 27, 0, 3), false},
        {"voc-length-past-end", Patched(voc, 27, 0xFFFFFF, 3), false},
        {"voc16-channels-0", Patched(voc16, 35, 0, 1), true},
        // The loader reads on past the terminator into the end of its buffer.
        {"voc-after-terminator", voc + std::string("\x03\x03\x00\x00\x45\x66\x01", 7), false},
        // A sound block without samples: the next block fills past the buffer.
        {"voc-empty-block", voc.substr(0, 26) + std::string("\x01\x02\x00\x00\x83\x00", 6) + voc.substr(26), false},
        // A mono extended block before any block set the channel count: the
        // loader divides its rate by the count so far, 0 (found by fuzzing).
        {"voc-mono-extended-first", voc.substr(0, 26) + kExtended8000 + std::string("\x00\x00", 2) + voc.substr(26),
         false},
        // Silence before any sound: a sound of no rate (found by fuzzing).
        {"voc-silence-first", voc.substr(0, 26) + std::string("\x03\x03\x00\x00\xFF\x03\x83", 7) + voc.substr(26),
         false},
    };
    const std::string refused =
        " (its headers state more data than it holds, or a rate or channel count SDL cannot convert).\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(AddBlock(c.name, "SND", c.bytes), 0);
        EXPECT_EQ(-1, ISoundFX->SoundLoad(dpf, c.name));
        EXPECT_TRUE(log->Has("','" + std::string(c.name) + "')] Error: sound format unknown" + refused));
        int described = c.info;
        if (c.info == kAsSdlsReader) described = SdlWavReaderTakes(c.bytes);
        sAudioType info;
        EXPECT_EQ(described, ISoundFX->SoundInfo(dpf, c.name, &info));
        std::string path = Write(c.name, c.bytes);
        EXPECT_EQ(-1, ISoundFX->SoundLoad(path.c_str()));
        EXPECT_TRUE(log->Has(path + "')] Error: sound not found" + refused));
    }
    EXPECT_EQ(0, UsedSoundSlots());
    // The loader's short AIFF header ("FFIA" for length and kind) loads.
    ASSERT_GT(AddBlock("short-form", "SND", "FORMFFIA" + aiff.substr(12)), 0);
    EXPECT_GE(ISoundFX->SoundLoad(dpf, "short-form"), 0);
    // A stereo extended block states its channels itself and loads.
    ASSERT_GT(AddBlock("stereo-extended", "SND",
                       voc.substr(0, 26) + kExtended8000 + std::string("\x00\x01", 2) + voc.substr(26)),
              0);
    EXPECT_GE(ISoundFX->SoundLoad(dpf, "stereo-extended"), 0);
    // Rates within a factor of 16 of the device's load.
    for (int rate : {8000, 96000, 352800}) {
        std::string name = "rate" + std::to_string(rate);
        ASSERT_GT(AddBlock(name.c_str(), "SND", MakeWAV(2, rate, 16, 100)), 0);
        EXPECT_GE(ISoundFX->SoundLoad(dpf, name.c_str()), 0) << rate;
    }
}

TEST_F(Resources, MusicLoadsFromEverySource) {
    std::string ogg = MakeOgg(2, 22050, 4410);
    ASSERT_GT(AddBlock("ogg", "MUS", ogg), 0);
    ASSERT_GT(AddBlock("mod", "MUS", MakeMOD(), DPF_MODE_UCL), 0);
    EXPECT_EQ(0, ISoundFX->MusicLoad(dpf, "ogg"));
    EXPECT_EQ(0, tMusic[0].kind);
    EXPECT_EQ(1, ISoundFX->MusicLoad(dpf, "mod"));
    EXPECT_EQ(1, tMusic[1].kind);
    EXPECT_EQ(2, ISoundFX->MusicLoad(Write("song.ogg", ogg).c_str()));
    IStuffDPF->Close(dpf);
    dpf = 0;
    EXPECT_EQ(3, ISoundFX->MusicLoad(archive.c_str(), "mod"));
    char* bytes = new char[ogg.size()];
    memcpy(bytes, ogg.data(), ogg.size());
    EXPECT_EQ(4, HandleMusicInsert(bytes, (int)ogg.size()));  // the slot owns bytes now
    for (int id = 0; id < 5; ++id) EXPECT_EQ(0, ISoundFX->MusicPlay(id, 0)) << id;
    EXPECT_FALSE(log->Has("Error"));
}

// A damaged Ogg is told by the Vorbis reader, with its text; nothing stays.
TEST_F(Resources, DamagedOggMusicIsRefused) {
    std::string bad = "OggS" + std::string(300, '\x01');
    ASSERT_GT(AddBlock("bad", "MUS", bad), 0);
    const std::string archiveName = IStuffDPF->GetFilename(dpf);
    EXPECT_EQ(-1, ISoundFX->MusicLoad(dpf, "bad"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicLoad('" + archiveName +
                         "','bad')] Error: music format unknown ('OGG bitstream is not valid Vorbis stream!').\n"));
    std::string path = Write("bad.ogg", bad);
    EXPECT_EQ(-1, ISoundFX->MusicLoad(path.c_str()));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicLoad('" + path +
                         "')] Error: music format unknown ('OGG bitstream is not valid Vorbis stream!').\n"));
    EXPECT_EQ(-1, ISoundFX->MusicLoad(dpf, "absent"));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicLoad('" + archiveName + "','absent')] Error: music not found.\n"));
    EXPECT_EQ(-1, ISoundFX->MusicLoad(Path("absent.ogg").c_str()));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicLoad('" + Path("absent.ogg") + "')] Error: music not found.\n"));
    EXPECT_EQ(-1, HandleMusicInsert(nullptr, 10));
    EXPECT_EQ(0, UsedMusicSlots());
}

// Whether the library's own Vorbis reader opens these bytes.
bool ReaderOpens(const std::string& bytes) {
    char* copy = new char[bytes.size()];
    memcpy(copy, bytes.data(), bytes.size());
    OGG_music* reader = OGG_load(SDL_RWFromMem(copy, (int)bytes.size()));
    OGG_free(reader);  // closes the stream; the bytes stay the caller's
    delete[] copy;
    return reader != nullptr;
}

// Ogg music cut short at points in its header pages and its audio, and with a
// byte changed at points of both: the mixer's loader, which alone parses the
// bytes, takes exactly what the library's Vorbis reader opens and refuses the
// rest with the reader's text; nothing stays behind.
TEST_F(Resources, DamagedOggLoadsExactlyWhenTheVorbisReaderOpensIt) {
    std::string ogg = MakeOgg(2, 22050, 66150);  // three seconds: the headers end before byte 4500
    ASSERT_GT(ogg.size(), 8000u);
    std::vector<std::pair<std::string, std::string>> cases;
    for (size_t n : {(size_t)4, (size_t)27, (size_t)57, (size_t)58, (size_t)59, (size_t)100, (size_t)1000, (size_t)3000,
                     (size_t)4500, (size_t)6000, ogg.size() / 2, ogg.size() - 1})
        cases.push_back({"cut at " + std::to_string(n), ogg.substr(0, n)});
    for (size_t at : {(size_t)5, (size_t)26, (size_t)30, (size_t)45, (size_t)60, (size_t)90, (size_t)200, (size_t)2000,
                      (size_t)4000, (size_t)5000, ogg.size() - 20}) {
        std::string changed = ogg;
        changed[at] ^= 0x5A;
        cases.push_back({"byte " + std::to_string(at) + " changed", changed});
    }
    int loaded = 0, refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        bool opens = ReaderOpens(c.second);
        char* bytes = new char[c.second.size()];
        memcpy(bytes, c.second.data(), c.second.size());
        SDL_SetError("none");
        int id = HandleMusicInsert(bytes, (int)c.second.size());
        EXPECT_EQ(opens, id >= 0);
        if (id < 0) {
            delete[] bytes;
            EXPECT_STREQ("OGG bitstream is not valid Vorbis stream!", SDL_GetError());
            ++refused;
            continue;
        }
        ++loaded;
        if (ISoundFX->MusicPlay(id, 0) == 0) ISoundFX->MusicStop();
        ISoundFX->MusicFree(id);
    }
    EXPECT_GT(loaded, 2);
    EXPECT_GT(refused, 2);
    EXPECT_EQ(0, UsedMusicSlots());
}

// Import then Export gives the file back byte for byte, in every mode.
TEST_F(Resources, ImportExportKeepsEveryByte) {
    struct Case {
        const char* file;
        std::string bytes;
        bool music;
        int mode;
    } cases[] = {
        {"beep.wav", Sounds()[0].bytes, false, DPF_MODE_SCRAMBLED},
        {"beep.aiff", Sounds()[3].bytes, false, DPF_MODE_SCRAMBLED},
        {"beep.voc", Sounds()[4].bytes, false, DPF_MODE_SCRAMBLED},
        {"song.ogg", MakeOgg(2, 22050, 2205), true, DPF_MODE_SCRAMBLED},
        {"SONG2.OGG", MakeOgg(1, 22050, 2205), true, DPF_MODE_SCRAMBLED},
        {"tune.mod", MakeMOD(), true, DPF_MODE_UCL},
        {"empty.xm", "", true, DPF_MODE_UCL},
    };
    for (const Case& c : cases) {
        std::string in = Write(c.file, c.bytes);
        int added =
            c.music ? ISoundFX->MusicImport(dpf, c.file, in.c_str()) : ISoundFX->SoundImport(dpf, c.file, in.c_str());
        if (c.bytes.empty()) {  // an empty file makes no block to load back
            continue;
        }
        ASSERT_GT(added, 0) << c.file;
        EXPECT_EQ(c.mode, ModeOf(c.file, c.music ? "MUS" : "SND")) << c.file;
        std::string out = Path(std::string("out/") + c.file);
        ASSERT_EQ(1, ISoundFX->Export(dpf, c.file, c.music, out.c_str())) << c.file;
        EXPECT_EQ(c.bytes, ReadFile(out)) << c.file;
    }
    // The forms by archive name create the archive for imports.
    std::string other = Path("new.dpf");
    EXPECT_GT(ISoundFX->SoundImport(other.c_str(), "beep", Path("beep.wav").c_str()), 0);
    EXPECT_GT(ISoundFX->MusicImport(other.c_str(), "tune", Path("tune.mod").c_str()), 0);
    EXPECT_EQ(1, ISoundFX->Export(other.c_str(), "tune", 1, Path("tune2.mod").c_str()));
    EXPECT_EQ(ReadFile(Path("tune.mod")), ReadFile(Path("tune2.mod")));
    EXPECT_EQ(0, ISoundFX->Export(Path("none.dpf").c_str(), "tune", 1, Path("x").c_str()));
}

// Without a target, the block name and the format tell the file name.
TEST_F(Resources, ExportNamesTheFileAfterTheFormat) {
    ASSERT_GT(AddBlock("theme", "MUS", MakeModuleSignature("XM")), 0);
    ASSERT_GT(AddBlock("jump", "SND", Sounds()[0].bytes), 0);
    ASSERT_GT(AddBlock("noise", "SND", "no format at all"), 0);
    ASSERT_EQ(0, chdir(dir.c_str()));
    EXPECT_EQ(1, ISoundFX->Export(dpf, "theme", 1, nullptr));
    EXPECT_EQ(1, ISoundFX->Export(dpf, "jump", 0, nullptr));
    EXPECT_EQ(1, ISoundFX->Export(dpf, "noise", 0, nullptr));
    EXPECT_TRUE(FileExists("theme.XM"));
    EXPECT_TRUE(FileExists("jump.WAV"));
    EXPECT_EQ("no format at all", ReadFile("noise"));
    ASSERT_EQ(0, chdir(".."));
}

TEST_F(Resources, ImportAndExportRefusals) {
    const std::string archiveName = IStuffDPF->GetFilename(dpf);
    std::string wav = Write("beep.wav", Sounds()[0].bytes);
    EXPECT_EQ(0, ISoundFX->SoundImport(dpf, "beep", Path("missing.wav").c_str()));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->SoundImport('" + archiveName + "','beep','" + Path("missing.wav") +
                         "'] Error: sound not found.\n"));
    EXPECT_EQ(0, ISoundFX->MusicImport(dpf, "song", Path("missing.ogg").c_str()));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->MusicImport('" + archiveName + "','song','" + Path("missing.ogg") +
                         "')] Error: music not found.\n"));
    EXPECT_EQ(0, ISoundFX->SoundImport(dpf, "a name longer than thirty-one chars", wav.c_str()));
    EXPECT_EQ(0, ISoundFX->SoundImport(0, "beep", wav.c_str()));
    ASSERT_GT(ISoundFX->SoundImport(dpf, "beep", wav.c_str()), 0);
    EXPECT_EQ(-1, ISoundFX->SoundImport(dpf, "beep", wav.c_str()));  // the name exists

    EXPECT_EQ(0, ISoundFX->Export(dpf, "beep", 1, "x.wav"));  // not a music block
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->Export('" + archiveName +
                         "','beep',1,'x.wav')] Error: sound block not "
                         "found.\n"));
    std::string longPath = Path(std::string(96 - dir.size() - 1, 'p'));
    ASSERT_EQ(96u, longPath.size());
    EXPECT_EQ(0, ISoundFX->Export(dpf, "beep", 0, longPath.c_str()));
    EXPECT_TRUE(log->Has("Error: the file path is longer than 95 characters.\n"));
    EXPECT_FALSE(FileExists(longPath));
    std::string fits = longPath.substr(0, 95);
    EXPECT_EQ(1, ISoundFX->Export(dpf, "beep", 0, fits.c_str()));
    EXPECT_EQ(0, ISoundFX->Export(dpf, "beep", 0, Path("beep.wav/inside").c_str()));  // cannot be created

    ISoundFX->Quit();  // Export needs the sound system
    EXPECT_EQ(0, ISoundFX->Export(dpf, "beep", 0, Path("later.wav").c_str()));
    EXPECT_FALSE(FileExists(Path("later.wav")));
}

// A write cut short (here by the file size limit) leaves no partial file.
TEST_F(Resources, ShortWriteRemovesThePartialExport) {
    std::string big = MakeWAV(2, 22050, 16, 22050);  // 88 KB
    ASSERT_GT(AddBlock("big", "SND", big), 0);
    struct rlimit old;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    struct rlimit small = old;
    small.rlim_cur = 4096;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int result = ISoundFX->Export(dpf, "big", 0, Path("big.wav").c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(0, result);
    EXPECT_FALSE(FileExists(Path("big.wav")));
    EXPECT_TRUE(log->Has(" \xB7 [ISoundFX->Export('" + std::string(IStuffDPF->GetFilename(dpf)) + "','big',0,'" +
                         Path("big.wav") + "')] Error: writing '" + Path("big.wav") + "' failed (File too large).\n"));
}

// An export that does not fit the disk fails with its error, leaves no
// partial file and keeps an older file of that name as it was; with room
// again it replaces that file, whose permissions stay.
TEST_F(Resources, ExportOnAFullDiskKeepsTheOlderFile) {
    SmallDisk disk(Path("disk"), "64k");
    if (!disk.ok) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string sound = MakeWAV(2, 22050, 16, 5000);  // 20 KB
    ASSERT_GT(AddBlock("jump", "SND", sound), 0);
    const std::string older = disk.dir + "/older.wav", fresh = disk.dir + "/new.wav";
    WriteFile(older, "older sound");
    ASSERT_EQ(0, chmod(older.c_str(), 0640));
    ASSERT_TRUE(FillUp(disk.dir + "/filler"));
    const std::set<std::string> before = FolderEntries(disk.dir);
    for (const std::string& path : {older, fresh}) {
        SCOPED_TRACE(path);
        log->Reset();
        EXPECT_EQ(0, ISoundFX->Export(dpf, "jump", 0, path.c_str()));
        EXPECT_TRUE(
            log->Has("','jump',0,'" + path + "')] Error: writing '" + path + "' failed (No space left on device).\n"))
            << log->Tail();
        EXPECT_EQ(before, FolderEntries(disk.dir));
        EXPECT_EQ("older sound", ReadFile(older));
    }
    remove((disk.dir + "/filler").c_str());
    for (const std::string& path : {older, fresh}) EXPECT_EQ(1, ISoundFX->Export(dpf, "jump", 0, path.c_str()));
    EXPECT_EQ((std::set<std::string>{"new.wav", "older.wav"}), FolderEntries(disk.dir));
    EXPECT_EQ(sound, ReadFile(older));
    EXPECT_EQ(sound, ReadFile(fresh));
    struct stat st;
    ASSERT_EQ(0, stat(older.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

// A new exported file gets 0666 less the umask, and the folders made for it
// 0777 less it, as every tool makes them (the file was 0600 whatever the
// umask).
TEST_F(Resources, ExportsFollowTheUmask) {
    ASSERT_GT(AddBlock("jump", "SND", MakeWAV(1, 22050, 8, 100)), 0);
    for (mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        std::string base = Path("umask" + std::to_string(mask));
        {
            UmaskScope scope(mask);
            EXPECT_EQ(1, ISoundFX->Export(dpf, "jump", 0, (base + "/made/jump.wav").c_str()));
        }
        EXPECT_EQ((int)(0777 & ~mask), PermissionsOf(base));
        EXPECT_EQ((int)(0777 & ~mask), PermissionsOf(base + "/made"));
        EXPECT_EQ((int)(0666 & ~mask), PermissionsOf(base + "/made/jump.wav"));
    }
}

// An export to a FIFO or a folder fails at once and says why; a FIFO that
// nobody read blocked the export for ever.
TEST_F(Resources, ExportRefusesWhatIsNoFileAtOnce) {
    ASSERT_GT(AddBlock("jump", "SND", MakeWAV(1, 22050, 8, 100)), 0);
    std::string fifo = Path("pipe.wav"), folder = Path("folder.wav");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    for (const std::string& target : {fifo, folder}) {
        SCOPED_TRACE(target);
        log->Reset();
        int exported = 1;
        EXPECT_TRUE(ReturnsWithoutBlockingOn(fifo, [&] { exported = ISoundFX->Export(dpf, "jump", 0, target.c_str()); }));
        EXPECT_EQ(0, exported);
        EXPECT_TRUE(log->Has("','jump',0,'" + target + "')] Error: writing '" + target +
                             "' failed (not a regular file).\n"))
            << log->Tail();
    }
    struct stat st;
    ASSERT_EQ(0, stat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(FolderEntries(folder).empty());
}

// A file that gives fewer bytes than its stated length is not imported.
TEST_F(Resources, ShortReadFailsTheImport) {
    // sysfs attributes state a length of a page and hold a few bytes.
    const char* attr = "/sys/kernel/uevent_seqnum";
    struct stat st;
    if (stat(attr, &st) != 0 || st.st_size <= (off_t)ReadFile(attr).size()) GTEST_SKIP() << "no sysfs attribute";
    EXPECT_EQ(0, ISoundFX->SoundImport(dpf, "seq", attr));
    EXPECT_TRUE(log->Has("Error: the file could not be read.\n"));
    EXPECT_EQ(0, ISoundFX->MusicImport(dpf, "seq", attr));
    EXPECT_EQ(-1, ModeOf("seq", "SND"));
    EXPECT_EQ(-1, ISoundFX->MusicLoad(attr));
    EXPECT_EQ(0, UsedMusicSlots());
}
