// The configuration file: the main object's configuration record to and from
// an XML document (a plain file or a "FILE" block of an archive) through the
// XML handles. Loading clamps every value to one that start-up and the sound
// system accept, and stops at the first missing one.
#include "core/CoreLocal.h"

typedef Kandorix_Main::sConfig sConfig;

// Bounds are inclusive: Clamp(300, 0, 255) gives 255 and Clamp(-4, 0, 255) gives 0.
static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// v when it is one of the allowed values, else fallback.
static int OneOf(int v, const int* allowed, int count, int fallback) {
    for (int i = 0; i < count; ++i)
        if (allowed[i] == v) return v;
    return fallback;
}

// ---------------------------------------------------------------------------
// Clamps, one per attribute, in the order the table of the file gives them
// ---------------------------------------------------------------------------
static void StoreMtFriendly(sConfig& c, int v) { c.mtFriendly = (signed char)Clamp(v, 0, 127); }

static void StoreRenderer(sConfig& c, int v) {
    static const int kAllowed[] = {8, 16, 32, 64};
    // Values up to 1 become 2 and those above 64 become 64. Only 8, 16, 32 or 64 is then kept, so
    // 0 (raised to 2) and 40 both store 8, while 100 stores 64.
    v = v <= 1 ? 2 : (v > 64 ? 64 : v);
    c.renderer = (Uint8)OneOf(v, kAllowed, 4, 8);
}

// Not clamped: the cast keeps the low 16 bits, so 70000 stores 4464 and -1 stores 65535.
static void StoreResolutionX(sConfig& c, int v) { c.resolutionX = (Uint16)v; }
static void StoreResolutionY(sConfig& c, int v) { c.resolutionY = (Uint16)v; }

static void StoreColorDepth(sConfig& c, int v) {
    static const int kAllowed[] = {0, 8, 16, 32};
    // Any depth outside the list, such as 24, stores 0.
    c.colorDepth = (Uint8)OneOf(v, kAllowed, 4, 0);
}

static void StoreWindow(sConfig& c, int v) { c.window = (Uint8)Clamp(v, 0, 1); }
static void StoreAccel(sConfig& c, int v) { c.accel = (Uint8)Clamp(v, 1, 3); }
static void StoreAudioEnable(sConfig& c, int v) { c.audioEnable = (Uint8)Clamp(v, 0, 1); }

static void StoreAudioFormat(sConfig& c, int v) {
    static const int kAllowed[] = {8, 16};
    // The value is clamped before the check, so 20 stores 16, but 12 passes the clamp and falls
    // back to 8.
    c.audioFormat = OneOf(Clamp(v, 8, 16), kAllowed, 2, 8);
}

static void StoreAudioFrequency(sConfig& c, int v) {
    static const int kAllowed[] = {11025, 22050, 44100};
    // 30000 is not in the list and stores 11025, while 50000 clamps to 44100 and is kept.
    c.audioFrequency = OneOf(Clamp(v, 11025, 44100), kAllowed, 3, 11025);
}

static void StoreAudioMode(sConfig& c, int v) {
    static const int kAllowed[] = {1, 2, 4};
    // 3 falls back to 1 (mono), and 9 clamps to 4.
    c.audioMode = OneOf(Clamp(v, 1, 4), kAllowed, 3, 1);
}

static void StoreMusicVolume(sConfig& c, int v) { c.musicVolume = (Uint8)Clamp(v, 0, 255); }
static void StoreSoundVolume(sConfig& c, int v) { c.soundVolume = (Uint8)Clamp(v, 0, 255); }
// Only the range is enforced; any size from 1024 to 16384 is kept, such as 5000.
static void StoreAudioBuffer(sConfig& c, int v) { c.audioBuffer = Clamp(v, 1024, 16384); }

// The record's value as it is written.
static int MtFriendly(const sConfig& c) { return c.mtFriendly; }
static int Renderer(const sConfig& c) { return c.renderer; }
static int ResolutionX(const sConfig& c) { return c.resolutionX; }
static int ResolutionY(const sConfig& c) { return c.resolutionY; }
static int ColorDepth(const sConfig& c) { return c.colorDepth; }
static int Window(const sConfig& c) { return c.window; }
static int Accel(const sConfig& c) { return c.accel; }
static int AudioEnable(const sConfig& c) { return c.audioEnable; }
static int AudioFormat(const sConfig& c) { return c.audioFormat; }
static int AudioFrequency(const sConfig& c) { return c.audioFrequency; }
static int AudioMode(const sConfig& c) { return c.audioMode; }
static int MusicVolume(const sConfig& c) { return c.musicVolume; }
static int SoundVolume(const sConfig& c) { return c.soundVolume; }
static int AudioBuffer(const sConfig& c) { return c.audioBuffer; }

// One table row drives both directions: load passes the read value to store, and save writes what
// fetch returns under the same attribute name.
struct sConfigValue {
    const char* attribute;
    void (*store)(sConfig&, int);
    int (*fetch)(const sConfig&);
};

struct sConfigSection {
    const char* element;
    const char* text;
    const sConfigValue* values;
    // Must match the length of the values array. The table below gives 1, 6 and 7 by hand.
    int count;
    bool copyCore;  // may carry "optcore", which forces the copy routine
};

// The row order is the order attributes are read and written. A load stops at the first missing
// one.
static const sConfigValue kGeneral[] = {{"mtfriendly", StoreMtFriendly, MtFriendly}};

static const sConfigValue kVideo[] = {
    {"renderer", StoreRenderer, Renderer},       {"resolutionx", StoreResolutionX, ResolutionX},
    {"resolutiony", StoreResolutionY, ResolutionY}, {"colordepth", StoreColorDepth, ColorDepth},
    {"window", StoreWindow, Window},             {"accel", StoreAccel, Accel}};

static const sConfigValue kAudio[] = {
    {"enable", StoreAudioEnable, AudioEnable},    {"format", StoreAudioFormat, AudioFormat},
    {"frequency", StoreAudioFrequency, AudioFrequency}, {"mode", StoreAudioMode, AudioMode},
    {"musicvol", StoreMusicVolume, MusicVolume},  {"soundvol", StoreSoundVolume, SoundVolume},
    {"buffer", StoreAudioBuffer, AudioBuffer}};

static const char* kVideoText =
    "Renderer: Windib(2), DirectX(4), X11(8), FBCon(16), DGA(32) and OpenGL(64).\n"
    "ResolutionX: width of the desired screen.\n"
    "ResolutionY: height of the desired screen.\n"
    "Colordepth: 0,8, 16 or 32 bits.\n"
    "Window: Window(1) or fullscreen(0).\n"
    "Accel: Software(1), Hardware smooth(2) and Hardware speed(3).\n";

static const char* kAudioText =
    "Enable: could be 1(enabled) or 0(disabled).\n"
    "Format: 8 or 16 for 8bits/16bits audio stream.\n"
    "Frequency: 11025/22050/44100 samples per second (Hz).\n"
    "Mode: number of channels. 1 for mono, 2 for stereo and 4 for surround.\n"
    "Musicvol: from 0 to 255 is the music volumen.\n"
    "Soundvol: from 0 to 255 is the sound volumen.\n"
    "Buffer: internal buffer(in bytes) to avoid playback problems. 4096 is a good value.\n";

// Loading and saving walk the sections in this order. Only "general" looks for optcore.
static const sConfigSection kSections[] = {{"general", "General information", kGeneral, 1, true},
                                           {"video", kVideoText, kVideo, 6, false},
                                           {"audio", kAudioText, kAudio, 7, false}};

static const char* kSetupComment = " Kandorix SDK setup system - by the Kandorix team ";

// A null or empty archive name means a plain file.
static bool UseArchive(const char* dpf) { return dpf && dpf[0]; }

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------
// Reads one section into cfg; false at the first missing value.
static bool LoadSection(Kandorix_Main* m, XMLHandle id, const sConfigSection& sec, sConfig& cfg) {
    if (!m->XMLNodePointTo(id, 2, "setup", sec.element)) return false;
    for (int i = 0; i < sec.count; ++i) {
        int v = 0;
        // The missing attribute is not stored. Values before it in this section have already been
        // written to cfg.
        if (!m->XMLAttributeGet(id, sec.values[i].attribute, &v)) return false;
        sec.values[i].store(cfg, v);
    }
    int core = 0;
    // optcore is optional, so its absence does not fail the load. It is passed to SelectCPUCore
    // without any clamp.
    if (sec.copyCore && m->XMLAttributeGet(id, "optcore", &core)) SelectCPUCore(core);
    return true;
}

// Returns 1 only when all three sections load. With a null cfg the main object's own record is
// filled. Values are stored as they are read, so a failure part-way leaves the earlier ones
// already changed in cfg.
int Kandorix_Main::LoadConfig(const char* dpf, const char* xml, sConfig* cfg) {
    if (!xml || !xml[0]) return 0;
    if (!cfg) cfg = &config;
    // A non-empty dpf opens xml as a block inside that archive; otherwise xml is a file path.
    XMLHandle id = UseArchive(dpf) ? XMLOpen(dpf, xml) : XMLOpen(xml);
    if (!id) return 0;
    int complete = 1;
    // The loop ends at the first section that fails, so the later sections keep their old values.
    for (size_t s = 0; complete && s < sizeof(kSections) / sizeof(kSections[0]); ++s)
        complete = LoadSection(this, id, kSections[s], *cfg) ? 1 : 0;
    // The handle is closed whether or not every section loaded.
    XMLClose(id);
    return complete;
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------
// Adds one section under "setup" and returns to "setup"; false when it cannot be built.
static bool BuildSection(Kandorix_Main* m, XMLHandle id, const sConfigSection& sec, const sConfig& cfg) {
    if (!m->XMLNodeCreate(id, sec.element)) return false;
    // The results of XMLAttributeSet are ignored; only a failed node creation fails the section.
    for (int i = 0; i < sec.count; ++i) m->XMLAttributeSet(id, sec.values[i].attribute, sec.values[i].fetch(cfg));
    m->XMLTextSet(id, sec.text);
    // Moving back to the parent makes the next section a sibling under "setup" and not a child of
    // this one.
    m->XMLNodeParent(id);
    return true;
}

int Kandorix_Main::SaveConfig(const char* dpf, const char* xml, sConfig* cfg) {
    if (!xml || !xml[0]) return 0;
    if (!cfg) cfg = &config;
    // The document is always built fresh from cfg, so anything else in an existing file is lost.
    XMLHandle id = XMLCreate("setup");
    if (!id) return 0;
    XMLCommentSet(id, kSetupComment);
    bool built = true;
    for (size_t s = 0; built && s < sizeof(kSections) / sizeof(kSections[0]); ++s)
        built = BuildSection(this, id, kSections[s], *cfg);
    int saved = 0;
    // Nothing is written unless every section was built. An archive save counts as success only
    // for a result above 0.
    if (built) saved = UseArchive(dpf) ? (XMLSave(id, dpf, xml) > 0) : XMLSave(id, xml);
    // The handle is released on every path after creation, including a failed build or save.
    XMLClose(id);
    return saved ? 1 : 0;
}
