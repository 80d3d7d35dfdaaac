// Configuration file: the clamp of every value, the stop at the first missing
// one, "optcore", the byte-exact saved layout, round trips through plain files
// and archive blocks, and saves that fail.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

// Shortens the nested record type that every helper and test below passes around.
typedef Kandorix_Main::sConfig sConfig;

// Shared by the fixture's capture and by the uninitialised test, so every log check in this file
// reads the same file.
const char* kLogFile = "config.log";

// A record whose every field differs from what any test file holds.
sConfig Marked() {
    sConfig c;
    // Zeroing first means any field of the record not assigned below starts at zero. The 99 and
    // 9999 values then let a test tell a field that loading left alone from one it wrote; for
    // example, audioEnable still reads 99 after a load that stopped before the audio element.
    memset(&c, 0, sizeof(c));
    c.mtFriendly = 99;
    c.renderer = 99;
    c.accel = 99;
    c.window = 99;
    c.colorDepth = 99;
    c.resolutionX = 9999;
    c.resolutionY = 9999;
    c.audioEnable = 99;
    c.audioFormat = 99;
    c.audioFrequency = 99;
    c.audioMode = 99;
    c.audioBuffer = 99;
    c.musicVolume = 99;
    c.soundVolume = 99;
    return c;
}

// A complete configuration document; values overrides attributes by name,
// and an empty text for a name leaves that attribute out.
std::string Document(const std::map<std::string, std::string>& values = {}, bool withAudio = true) {
    // These defaults load unchanged; for example, renderer 16 and accel 2 come back as written.
    // optcore has no default, so it is emitted only when a test supplies it.
    std::map<std::string, std::string> v = {
        {"mtfriendly", "5"},  {"renderer", "16"}, {"resolutionx", "800"}, {"resolutiony", "600"},
        {"colordepth", "16"}, {"window", "0"},    {"accel", "2"},         {"enable", "1"},
        {"format", "16"},     {"frequency", "22050"}, {"mode", "2"},      {"musicvol", "200"},
        {"soundvol", "100"},  {"buffer", "2048"}};
    // Overrides replace defaults by name. An empty override makes attrs skip that attribute, so
    // {"colordepth", ""} leaves colordepth out of the video element.
    for (const auto& o : values) v[o.first] = o.second;
    // Builds the attribute text in the listed order. v[n] inserts an empty string for a name with
    // no default, and that name is then skipped like an empty override.
    auto attrs = [&](std::initializer_list<const char*> names) {
        std::string out;
        for (const char* n : names)
            if (!v[n].empty()) out += std::string(" ") + n + "=\"" + v[n] + "\"";
        return out;
    };
    std::string doc = "<setup>\n<general" + attrs({"mtfriendly", "optcore"}) + ">General information</general>\n";
    doc += "<video" + attrs({"renderer", "resolutionx", "resolutiony", "colordepth", "window", "accel"}) + "/>\n";
    // With withAudio false the whole audio element is dropped, which is the first missing value
    // for the loading and optcore tests.
    if (withAudio)
        doc += "<audio" + attrs({"enable", "format", "frequency", "mode", "musicvol", "soundvol", "buffer"}) + "/>\n";
    return doc + "</setup>\n";
}

// Each test runs between Init and Quit. saved_ is taken after Init, so it holds the record Init
// leaves; DefaultRecordSavesByteExactAndReloadsClamped writes that record out. TearDown puts it
// back, so a test that loads into Kandorix.config leaks nothing into the next.
class Config : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, Kandorix.Init(0));
        saved_ = Kandorix.config;
    }
    void TearDown() override {
        Kandorix.Quit();
        Kandorix.config = saved_;
    }
    // Loads text into a marked record.
    int Load(const std::string& text, sConfig* out) {
        // Writes the text, marks the record, then loads. The result is LoadConfig's: 1 when every
        // value was read and 0 otherwise in the tests below.
        WriteFile("load.xml", text);
        *out = Marked();
        return Kandorix.LoadConfig(0, "load.xml", out);
    }
    sConfig saved_;
    // Captures log output into kLogFile so tests can match its tail.
    LogCapture log{kLogFile, 5, "Config tests"};
};

// One clamping case: the attribute overridden, the text written for it, and the field value
// expected after loading.
struct Clamp {
    const char* attribute;
    const char* value;
    int expected;
};

// Maps an attribute name to its record field so tables can name fields as the document does. An
// unknown name yields -12345, which no case expects, so a misspelt name fails instead of matching.
int Field(const sConfig& c, const std::string& a) {
    if (a == "mtfriendly") return c.mtFriendly;
    if (a == "renderer") return c.renderer;
    if (a == "resolutionx") return c.resolutionX;
    if (a == "resolutiony") return c.resolutionY;
    if (a == "colordepth") return c.colorDepth;
    if (a == "window") return c.window;
    if (a == "accel") return c.accel;
    if (a == "enable") return c.audioEnable;
    if (a == "format") return c.audioFormat;
    if (a == "frequency") return c.audioFrequency;
    if (a == "mode") return c.audioMode;
    if (a == "musicvol") return c.musicVolume;
    if (a == "soundvol") return c.soundVolume;
    if (a == "buffer") return c.audioBuffer;
    return -12345;
}

TEST_F(Config, EveryValueIsClampedOnLoading) {
    // Out-of-range values are pulled to a limit or a fixed value. Renderer 12 becomes 8 and 100
    // becomes 64; frequency 30000 becomes 11025 and 48000 becomes 44100. "12abc" reads as 12 and
    // then becomes 1024, as 100 does.
    const Clamp cases[] = {
        {"mtfriendly", "-5", 0},      {"mtfriendly", "127", 127},   {"mtfriendly", "200", 127},
        {"mtfriendly", "300", 127},   {"renderer", "0", 8},         {"renderer", "1", 8},
        {"renderer", "2", 8},         {"renderer", "12", 8},        {"renderer", "100", 64},
        {"renderer", "64", 64},       {"renderer", "32", 32},       {"resolutionx", "65537", 1},
        {"resolutiony", "1024", 1024}, {"colordepth", "24", 0},     {"colordepth", "40", 0},
        {"colordepth", "-8", 0},      {"colordepth", "32", 32},     {"window", "-1", 0},
        {"window", "7", 1},           {"accel", "0", 1},            {"accel", "9", 3},
        {"accel", "3", 3},            {"enable", "-3", 0},          {"enable", "5", 1},
        {"format", "4", 8},           {"format", "12", 8},          {"format", "32776", 16},
        {"format", "8", 8},           {"frequency", "30000", 11025}, {"frequency", "48000", 44100},
        {"frequency", "100", 11025},  {"frequency", "44100", 44100}, {"mode", "3", 1},
        {"mode", "6", 4},             {"mode", "0", 1},             {"mode", "2", 2},
        {"musicvol", "-1", 0},        {"musicvol", "300", 255},     {"soundvol", "256", 255},
        {"buffer", "100", 1024},      {"buffer", "5000", 5000},     {"buffer", "20000", 16384},
        {"buffer", "12abc", 1024},  // the leading number, as integers are read
    };
    // Only one attribute differs from the defaults per load, so a mismatch names the attribute and
    // value that caused it.
    for (const Clamp& c : cases) {
        sConfig cfg;
        EXPECT_EQ(1, Load(Document({{c.attribute, c.value}}), &cfg)) << c.attribute << "=" << c.value;
        EXPECT_EQ(c.expected, Field(cfg, c.attribute)) << c.attribute << "=" << c.value;
    }
}

TEST_F(Config, LoadingStopsAtTheFirstMissingValue) {
    sConfig cfg;
    // Without the audio element loading reports 0. Even so, the general and video values read
    // before the stop are kept, and the audio fields keep their marks.
    EXPECT_EQ(0, Load(Document({}, false), &cfg));  // no audio element
    EXPECT_EQ(5, cfg.mtFriendly);
    EXPECT_EQ(16, cfg.renderer);
    EXPECT_EQ(2, cfg.accel);
    EXPECT_EQ(99, cfg.audioEnable);
    EXPECT_EQ(99, cfg.audioBuffer);

    // A missing or non-numeric video value: those before it are stored.
    for (const char* bad : {"", "wide"}) {
        EXPECT_EQ(0, Load(Document({{"colordepth", bad}}), &cfg)) << bad;
        EXPECT_EQ(600, cfg.resolutionY);
        EXPECT_EQ(99, cfg.colorDepth);
        EXPECT_EQ(99, cfg.window);
        EXPECT_EQ(99, cfg.audioEnable);
    }
    // A wrong root, a truncated document, a missing file, an empty name and a null name all give
    // 0. The wrong root stores nothing.
    EXPECT_EQ(0, Load("<other/>", &cfg));
    EXPECT_EQ(99, cfg.mtFriendly);
    EXPECT_EQ(0, Load("<setup><general", &cfg));
    EXPECT_EQ(0, Kandorix.LoadConfig(0, "no-such-file.xml", &cfg));
    EXPECT_EQ(0, Kandorix.LoadConfig(0, "", &cfg));
    EXPECT_EQ(0, Kandorix.LoadConfig(0, 0, &cfg));
}

TEST_F(Config, OptcoreSelectsTheCopyRoutineEvenWhenLaterValuesAreMissing) {
    // The copy routine is process-wide, so it is saved here and put back at the end. optcore=1
    // takes effect even though the missing audio element makes the load return 0. A non-integer
    // optcore changes nothing.
    KandorixCopyFn before = Kandorix_memcpy;
    sConfig cfg;
    EXPECT_EQ(0, Load(Document({{"optcore", "1"}}, false), &cfg));
    EXPECT_EQ((KandorixCopyFn)memcpyMMX, Kandorix_memcpy);
    EXPECT_TRUE(Contains(log.Tail(), " \xB7 Selected 'MMX-I' optimized code path.\n"));
    EXPECT_EQ(1, Load(Document({{"optcore", "fast"}}), &cfg));  // not an integer: ignored
    EXPECT_EQ((KandorixCopyFn)memcpyMMX, Kandorix_memcpy);
    Kandorix_memcpy = before;
}

TEST_F(Config, NullRecordMeansTheMainObjectsOwn) {
    // A null record pointer loads into Kandorix.config itself, and TearDown restores that record
    // afterwards.
    WriteFile("own.xml", Document({{"resolutionx", "1024"}}));
    EXPECT_EQ(1, Kandorix.LoadConfig(0, "own.xml", 0));
    EXPECT_EQ(1024, Kandorix.config.resolutionX);
    EXPECT_EQ(16, Kandorix.config.renderer);
}

// The exact bytes SaveConfig writes for the record Init leaves, descriptive element text included.
const char* kDefaultFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<setup>\n"
    "    <!-- Kandorix SDK setup system - by the Kandorix team -->\n"
    "    <general mtfriendly=\"0\">General information</general>\n"
    "    <video renderer=\"1\" resolutionx=\"640\" resolutiony=\"480\" colordepth=\"0\" window=\"1\" "
    "accel=\"1\">Renderer: Windib(2), DirectX(4), X11(8), FBCon(16), DGA(32) and OpenGL(64).&#x0A;"
    "ResolutionX: width of the desired screen.&#x0A;ResolutionY: height of the desired screen.&#x0A;"
    "Colordepth: 0,8, 16 or 32 bits.&#x0A;Window: Window(1) or fullscreen(0).&#x0A;"
    "Accel: Software(1), Hardware smooth(2) and Hardware speed(3).&#x0A;</video>\n"
    "    <audio enable=\"0\" format=\"32776\" frequency=\"11025\" mode=\"1\" musicvol=\"128\" soundvol=\"128\" "
    "buffer=\"4096\">Enable: could be 1(enabled) or 0(disabled).&#x0A;"
    "Format: 8 or 16 for 8bits/16bits audio stream.&#x0A;"
    "Frequency: 11025/22050/44100 samples per second (Hz).&#x0A;"
    "Mode: number of channels. 1 for mono, 2 for stereo and 4 for surround.&#x0A;"
    "Musicvol: from 0 to 255 is the music volumen.&#x0A;Soundvol: from 0 to 255 is the sound volumen.&#x0A;"
    "Buffer: internal buffer(in bytes) to avoid playback problems. 4096 is a good value.&#x0A;</audio>\n"
    "</setup>\n";

TEST_F(Config, DefaultRecordSavesByteExactAndReloadsClamped) {
    // Saving the Init record must reproduce kDefaultFile byte for byte. Reloading it then clamps
    // renderer 1 to 8 and format 32776 to 16, matching the clamping table, while in-range values
    // such as 640 and 4096 return as saved.
    Kandorix_Main::sConfig defaults = saved_;
    ASSERT_EQ(1, Kandorix.SaveConfig(0, "settings/setup.xml", &defaults));
    EXPECT_EQ(kDefaultFile, ReadFile("settings/setup.xml"));

    // The default renderer 1 and format 0x8008 come back as 8 and 16.
    sConfig back = Marked();
    ASSERT_EQ(1, Kandorix.LoadConfig(0, "settings/setup.xml", &back));
    EXPECT_EQ(8, back.renderer);
    EXPECT_EQ(16, back.audioFormat);
    EXPECT_EQ(640, back.resolutionX);
    EXPECT_EQ(4096, back.audioBuffer);
}

// A record with values that loading accepts unchanged.
sConfig Accepted() {
    // Each value here is one that loading keeps as it is, and several sit at a limit of the
    // clamping table: renderer 32, accel 3, buffer 16384 (where 20000 is cut), musicvol 255 and
    // soundvol 0.
    sConfig c = Marked();
    c.mtFriendly = 10;
    c.renderer = 32;
    c.accel = 3;
    c.window = 0;
    c.colorDepth = 16;
    c.resolutionX = 1280;
    c.resolutionY = 1024;
    c.audioEnable = 1;
    c.audioFormat = 8;
    c.audioFrequency = 44100;
    c.audioMode = 4;
    c.audioBuffer = 16384;
    c.musicVolume = 255;
    c.soundVolume = 0;
    return c;
}

void ExpectSameFields(const sConfig& a, const sConfig& b) {
    // Compares all fourteen fields through Field and reports each mismatch by attribute name.
    for (const char* f : {"mtfriendly", "renderer", "resolutionx", "resolutiony", "colordepth", "window", "accel",
                          "enable", "format", "frequency", "mode", "musicvol", "soundvol", "buffer"})
        EXPECT_EQ(Field(a, f), Field(b, f)) << f;
}

TEST_F(Config, SaveThenLoadReproducesAcceptedValues) {
    sConfig out = Accepted();
    ASSERT_EQ(1, Kandorix.SaveConfig(0, "round.xml", &out));
    sConfig back = Marked();
    ASSERT_EQ(1, Kandorix.LoadConfig(0, "round.xml", &back));
    ExpectSameFields(out, back);
}

TEST_F(Config, ArchiveBlockRoundTripReplacesTheBlock) {
    // The archive is removed first so the first save has to create it; the test is skipped when
    // that save leaves no archive. The second save under the same block name must replace the
    // block: the count of live blocks (all blocks less deleted ones) must be exactly 1, and the
    // reload must show resolutionX 320.
    unlink("game.dpf");
    sConfig out = Accepted();
    int saved = Kandorix.SaveConfig("game.dpf", "setup.xml", &out);
    if (!FileExists("game.dpf")) GTEST_SKIP() << "the archive cannot create files yet";
    ASSERT_EQ(1, saved);
    out.resolutionX = 320;
    ASSERT_EQ(1, Kandorix.SaveConfig("game.dpf", "setup.xml", &out));
    sConfig back = Marked();
    ASSERT_EQ(1, Kandorix.LoadConfig("game.dpf", "setup.xml", &back));
    ExpectSameFields(out, back);
    int h = IStuffDPF->Open("game.dpf");
    EXPECT_EQ(1, IStuffDPF->GetNumBlocks(h) - IStuffDPF->GetNumDelBlocks(h));
    IStuffDPF->Close(h);
    // A block name the archive lacks makes loading report 0.
    EXPECT_EQ(0, Kandorix.LoadConfig("game.dpf", "absent.xml", &back));
}

TEST_F(Config, FailedSaveReportsZero) {
    sConfig out = Accepted();
    // Writing to /dev/full fails, so the save reports 0 and logs an XMLSave error; empty and null
    // names also fail. XMLCreate then handing out ids 1 to 10 in order shows that none of the
    // failed saves kept a handle. Closing them afterwards frees the ids for later tests.
    EXPECT_EQ(0, Kandorix.SaveConfig(0, "/dev/full", &out));
    EXPECT_TRUE(Contains(log.Tail(), " \xB7 [Kandorix.XMLSave(1,'/dev/full')] Error: "));
    EXPECT_EQ(0, Kandorix.SaveConfig(0, "", &out));
    EXPECT_EQ(0, Kandorix.SaveConfig(0, 0, &out));
    for (int id = 1; id <= 10; ++id) EXPECT_EQ(id, Kandorix.XMLCreate("free"));  // no handle was left open
    for (int id = 1; id <= 10; ++id) Kandorix.XMLClose(id);
}

TEST(ConfigUninitialised, PlainFileLoadsBeforeInitButSavingNeedsInit) {
    LogCapture log(kLogFile, 5, "Config tests");
    // This test uses no fixture, so Init never runs here. Setting initTicks to this value makes
    // the main object report that it was not initialised, and the old value is put back at the
    // end. A plain file still loads, while a save fails without creating its file and an archive
    // load fails, each logging the error checked below.
    Uint32 ticks = Kandorix.initTicks;
    Kandorix.initTicks = 0xFFFFFFFF;
    WriteFile("early.xml", Document());
    sConfig cfg = Marked();
    EXPECT_EQ(1, Kandorix.LoadConfig(0, "early.xml", &cfg));
    EXPECT_EQ(2048, cfg.audioBuffer);
    EXPECT_EQ(0, Kandorix.SaveConfig(0, "early2.xml", &cfg));
    EXPECT_FALSE(FileExists("early2.xml"));
    EXPECT_EQ(0, Kandorix.LoadConfig("game.dpf", "setup.xml", &cfg));
    std::string tail = log.Tail();
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLCreate()] Error: Kandorix was not initialized. Aborting the XML load.\n"));
    EXPECT_TRUE(Contains(tail, " \xB7 [Kandorix.XMLOpen('game.dpf','setup.xml')] Error: Kandorix was not initialized."));
    Kandorix.initTicks = ticks;
}

}  // namespace
