// The converter run as a user runs it, in a scratch folder: the command line,
// the export of an archive holding every kind of block (made here through the
// library), the round trip back into an archive, failed writes, and hostile
// descriptions and archives.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <tinyxml.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <Kandorix.h>

#include "ChildProcess.h"
#include "FontFixtures.h"
#include "ImageFixtures.h"
#include "SdlFacts.h"
#include "SpriteFixtures.h"
#include "Tavrick.h"
#include "TestSupport.h"
#include "WriteKill.h"

#ifndef TAVRICK_PATH
#error "TAVRICK_PATH names the converter under test"
#endif

namespace {

// ---------------------------------------------------------------------------
// Running the program
// ---------------------------------------------------------------------------
struct Outcome {
    std::string out;  // standard output
    int status = -1;  // exit code, or -1 when it did not exit normally
    bool hung = false;  // killed after minutes without an end
    bool readInput = false;  // with a terminal: it waited in a read of its input, which then got Enter
};

// How the converter is run.
struct RunOptions {
    std::string input = "\n";  // written to its standard input, which is then closed
    bool holdInput = false;    // its input stays open, and empty, until it ends
    bool terminal = false;     // its input is a terminal
    rlim_t fileLimit = 0;      // > 0: no file it writes grows beyond that many bytes
    uid_t user = 0;            // > 0: it runs as that user (and group of that number)
    int umask = -1;            // >= 0: the umask it starts with
};

// Whether process pid sits in a read of its standard input, which
// /proc/<pid>/syscall shows as read's number (0 on x86-64) and descriptor 0.
bool ReadingItsInput(pid_t pid) {
    std::string call = ReadFile("/proc/" + std::to_string((long)pid) + "/syscall");
    return call.compare(0, 6, "0 0x0 ") == 0;
}

// Runs the converter in dir with args; one that has not ended after minutes
// is killed (a hang, not a slow machine).
Outcome RunTavrick(const std::string& dir, const std::vector<std::string>& args, const RunOptions& o) {
    int out[2], in[2] = {-1, -1};
    Outcome r;
    if (pipe(out) != 0) return r;
    int master = -1;
    std::string slave;
    if (o.terminal) {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || !ptsname(master)) return r;
        slave = ptsname(master);
    } else if (pipe(in) != 0) {
        return r;
    }
    // Everything the child needs is made before the fork: between fork and
    // exec it makes only system calls, as a child of a process with threads must.
    std::vector<char*> argv;
    argv.push_back((char*)TAVRICK_PATH);
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(0);
    struct rlimit lim;
    getrlimit(RLIMIT_FSIZE, &lim);
    if (o.fileLimit) lim.rlim_cur = o.fileLimit;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]), close(out[1]);
        if (o.terminal) {
            setsid();
            int tty = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
            if (tty < 0) _exit(125);
            dup2(tty, 0);
            close(tty), close(master);
        } else {
            dup2(in[0], 0);
            close(in[0]), close(in[1]);
        }
        if (o.fileLimit) {
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (o.umask >= 0) umask((mode_t)o.umask);
        if (o.user && (setgroups(0, 0) != 0 || setgid(o.user) != 0 || setuid(o.user) != 0)) _exit(124);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(TAVRICK_PATH, argv.data());
        _exit(127);
    }
    close(out[1]);
    if (in[0] >= 0) close(in[0]);
    if (in[1] >= 0 && !o.input.empty() && write(in[1], o.input.data(), o.input.size()) < 0) {
    }
    if (in[1] >= 0 && !o.holdInput) close(in[1]), in[1] = -1;
    char buf[4096];
    const time_t deadline = time(0) + 120;
    for (;;) {
        struct pollfd p = {out[0], POLLIN, 0};
        int ready = poll(&p, 1, 20);
        if (ready > 0) {
            ssize_t n = read(out[0], buf, sizeof(buf));
            if (n <= 0) break;
            r.out.append(buf, (size_t)n);
        }
        if (o.terminal && !r.readInput && ReadingItsInput(pid)) {
            r.readInput = true;
            if (write(master, "\n", 1) != 1) break;
        }
        if (time(0) > deadline) {
            r.hung = true;
            kill(pid, SIGKILL);
            break;
        }
    }
    close(out[0]);
    if (in[1] >= 0) close(in[1]);
    if (master >= 0) close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs the converter in dir with args, its standard input fed from input;
// with fileLimit > 0 no file it writes grows beyond that many bytes.
Outcome Tavrick(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "\n",
            rlim_t fileLimit = 0) {
    RunOptions o;
    o.input = input;
    o.fileLimit = fileLimit;
    return RunTavrick(dir, args, o);
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

const char kBanner[] =
    "------------------------------------------------\n"
    "Tavrick - Export and Import DPF to/from XML v1.2\n"
    "   (c) 2026 The Kandorix team\n"
    "------------------------------------------------\n\n";

// ---------------------------------------------------------------------------
// Surfaces and blocks made by the test
// ---------------------------------------------------------------------------
// A w x h surface of that depth with a pattern that differs in every pixel;
// 32 bits carry an alpha channel whose values vary too, unless told not to.
SDL_Surface* Pattern(int w, int h, int bpp, bool alphaChannel = true) {
    SDL_Surface* s;
    if (bpp == 8) {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
        SDL_Color colors[256];
        for (int i = 0; i < 256; ++i) colors[i] = {(Uint8)i, (Uint8)(255 - i), (Uint8)(i * 7), 0};
        SDL_SetColors(s, colors, 0, 256);
    } else if (bpp == 16) {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 16, 0xF800, 0x07E0, 0x001F, 0);
    } else if (bpp == 24) {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    } else if (alphaChannel) {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    } else {
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            PutPixelAt(s, x, y,
                       bpp == 8 ? (Uint32)(y * w + x) % 200
                                : SDL_MapRGBA(s->format, (Uint8)(x * 37 + y), (Uint8)(y * 53), (Uint8)(x * y * 11),
                                              (Uint8)(40 + x * 13 + y * 7)));
    return s;
}

// A 32-bit image with an alpha channel whose pixels compress badly.
SDL_Surface* Noise(int w, int h) {
    SDL_Surface* s = Pattern(w, h, 32);
    Uint32 seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PutPixelAt(s, x, y, seed = seed * 1103515245u + 12345u);
    return s;
}

// What a decoded image shows: its size, every pixel as SDL's conversion to
// 32 bits gives it (which is how a BMP file gets its pixels), the colour its
// key stands for, its surface alpha and whether the alpha is per pixel.
struct Picture {
    int w = 0, h = 0;
    std::vector<Uint32> argb;
    bool keyed = false;
    Uint32 keyColor = 0;  // the converted colour of the first keyed pixel, with bit 24 when none is
    int alpha = 255;
    bool perPixel = false;
};

Picture Look(SDL_Surface* s, int key, bool perPixel) {
    Picture p;
    if (!s) return p;
    SDL_Surface* like = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    SDL_Surface* c = SDL_ConvertSurface(s, like->format, SDL_SWSURFACE);
    SDL_FreeSurface(like);
    p.w = s->w, p.h = s->h;
    p.perPixel = perPixel;
    p.keyed = !perPixel && key != -1;
    p.keyColor = p.keyed ? 0x1000000u | (Uint32)key : 0;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            Uint32 v = PixelAt(c, x, y) | (perPixel ? 0 : 0xFF000000u);
            p.argb.push_back(v);
            if (p.keyed && (p.keyColor & 0x1000000u) && PixelAt(s, x, y) == (Uint32)key) p.keyColor = v;
        }
    SDL_FreeSurface(c);
    p.alpha = perPixel ? 255 : s->format->alpha;
    return p;
}

void ExpectSame(const Picture& a, const Picture& b, const std::string& what) {
    EXPECT_EQ(a.w, b.w) << what;
    EXPECT_EQ(a.h, b.h) << what;
    EXPECT_TRUE(a.argb == b.argb) << what << ": the pixels differ";
    EXPECT_EQ(a.keyed, b.keyed) << what;
    EXPECT_EQ(a.keyColor, b.keyColor) << what;
    EXPECT_EQ(a.alpha, b.alpha) << what;
    EXPECT_EQ(a.perPixel, b.perPixel) << what;
}

Picture ImageBlock(int dpf, const std::string& name) {
    SDL_Surface* s = IImage->Load(dpf, name.c_str(), 0);
    bool perPixel = s && (s->flags & SDL_SRCALPHA) && s->format->alpha == 255;
    int key = s && (s->flags & SDL_SRCCOLORKEY) ? (int)s->format->colorkey : -1;
    Picture p = Look(s, key, perPixel);
    if (s) SDL_FreeSurface(s);
    return p;
}

struct TileLook {
    Picture picture;
    int x = 0, y = 0, tileset = -1, tw = 0, th = 0;
};

TileLook TileBlock(int dpf, const std::string& name) {
    TileLook t;
    Kandorix_CTile tile;
    if (!tile.Load(dpf, name.c_str(), "TILE2")) return t;
    t.picture = Look(tile.GetSurface(), tile.GetColorKey(), tile.GetAlpha() == 256);
    t.x = tile.GetPosX(), t.y = tile.GetPosY();
    t.tileset = tile.GetOffset(&t.tw, &t.th);
    return t;
}

void ExpectSame(const TileLook& a, const TileLook& b, const std::string& what) {
    ExpectSame(a.picture, b.picture, what);
    EXPECT_EQ(a.x, b.x) << what;
    EXPECT_EQ(a.y, b.y) << what;
    EXPECT_EQ(a.tileset, b.tileset) << what;
    EXPECT_EQ(a.tw, b.tw) << what;
    EXPECT_EQ(a.th, b.th) << what;
}

// A sprite as its block gives it back: the sheet, the frame size and every
// animation's properties and frame times.
struct SpriteLook {
    Picture sheet;
    int frameW = 0, frameH = 0;
    std::vector<std::vector<int>> anims;  // type, status, frames, hot x, hot y, start, end, then each frame's ms
};

SpriteLook SpriteBlock(int dpf, const std::string& name) {
    SpriteLook l;
    Kandorix_CSprite sprite;
    int n = sprite.Load(dpf, name.c_str(), "SPR2");
    if (!n) return l;
    l.sheet = Look(sprite.GetSurface(), sprite.GetColorKey(), sprite.GetAlpha() == 256);
    sprite.GetOffset(&l.frameW, &l.frameH);
    for (int a = 1; a <= n; ++a) {
        unsigned short type, status, frames, start, end;
        short hx, hy;
        sprite.GetAnimProperties(a, &type, &status, &frames, &hx, &hy, &start, &end);
        std::vector<int> v = {type, status, frames, hx, hy, start, end};
        for (int f = 1; f <= frames; ++f) {
            unsigned int ms = 0;
            sprite.GetFrameProperties(a, f, &ms);
            v.push_back((int)ms);
        }
        l.anims.push_back(v);
    }
    return l;
}

void ExpectSame(const SpriteLook& a, const SpriteLook& b, const std::string& what) {
    ExpectSame(a.sheet, b.sheet, what);
    EXPECT_EQ(a.frameW, b.frameW) << what;
    EXPECT_EQ(a.frameH, b.frameH) << what;
    EXPECT_EQ(a.anims, b.anims) << what;
}

const char kAllGlyphs[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~ !";

// A font as its block gives it back: its bitmap, alpha and kerning, and the
// text it draws, which shows every glyph's place and width.
struct FontLook {
    Picture bitmap;
    int kerning = 0;
    std::vector<Uint32> text;
    int textWidth = 0;
};

FontLook FontBlock(int dpf, const std::string& name) {
    FontLook l;
    Kandorix_CFont font;
    if (!font.Load(dpf, name.c_str())) return l;
    SDL_Surface* s = font.GetSurface();
    l.bitmap = Look(s, (s->flags & SDL_SRCCOLORKEY) ? (int)s->format->colorkey : -1, font.GetAlpha() == 256);
    l.kerning = font.GetKerning();
    l.textWidth = font.StringWidth(kAllGlyphs);
    SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, l.textWidth + 120 * 4, s->h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(out, 0, 0x123456);
    font.PutString(out, 2, 0, kAllGlyphs);
    for (int y = 0; y < out->h; ++y)
        for (int x = 0; x < out->w; ++x) l.text.push_back(PixelAt(out, x, y));
    SDL_FreeSurface(out);
    return l;
}

void ExpectSame(const FontLook& a, const FontLook& b, const std::string& what) {
    ExpectSame(a.bitmap, b.bitmap, what);
    EXPECT_EQ(a.kerning, b.kerning) << what;
    EXPECT_EQ(a.textWidth, b.textWidth) << what;
    // SDL blends per-pixel alpha with rounding that depends on the channel
    // order, which a PNG file need not keep: channels may differ by 1. Where
    // SDL is not classic, a surface alpha is rounded otherwise by SDL's blit
    // of a 24-bit bitmap than by the kit's keyed blend of a 32-bit one, and
    // the read-back bitmap need not keep the depth: 1 there too.
    const int slack = a.bitmap.perPixel ? 1 : a.bitmap.alpha < 255 ? BlendSlack() : 0;
    int off = 0;
    for (size_t i = 0; i < a.text.size() && i < b.text.size(); ++i)
        for (int c = 0; c < 24; c += 8)
            if (abs((int)((a.text[i] >> c) & 0xFF) - (int)((b.text[i] >> c) & 0xFF)) > slack) ++off;
    EXPECT_EQ(a.text.size(), b.text.size()) << what;
    EXPECT_EQ(0, off) << what << ": the drawn text differs";
}

int SaveSprite(int dpf, const std::string& name, SDL_Surface* sheet, int fw, int fh,
               std::function<void(Kandorix_CSprite&)> edit = nullptr) {
    Kandorix_CSprite sprite;
    int n = sprite.Create(sheet, name.c_str(), fw, fh);
    SDL_FreeSurface(sheet);
    if (!n) return 0;
    if (edit) edit(sprite);
    return sprite.Save(dpf, "SPR2");
}

int SaveFont(int dpf, const std::string& name, const FontLayout& layout, int kerning, int alpha) {
    FontBitmap bitmap = MakeFontBitmap(layout);
    Kandorix_CFont font;
    int code = font.Create(bitmap.surface);
    SDL_FreeSurface(bitmap.surface);
    if (code != 96) return 0;
    font.SetKerning(kerning);
    font.SetAlpha(alpha);
    return font.Save(dpf, name.c_str());
}

SDL_Surface* KeyedMagenta(SDL_Surface* s) {
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, SDL_MapRGB(s->format, 255, 0, 255));
    return s;
}

bool AllButLastCell(int r, int c) { return !(r == 2 && c == 2); }

int AddBytes(int dpf, const char* name, const char* type, const std::string& bytes) {
    DPF_BlockData b;
    memset(&b, 0, sizeof(b));
    snprintf(b.name, sizeof(b.name), "%s", name);
    snprintf(b.type, sizeof(b.type), "%s", type);
    b.mode = DPF_MODE_STORED;
    b.size = (Uint32)bytes.size();
    b.data = (char*)bytes.data();
    return IStuffDPF->AddData(dpf, &b);
}

int SaveImage(int dpf, const std::string& name, SDL_Surface* s) {
    int r = IImage->Save(dpf, name.c_str(), s);
    SDL_FreeSurface(s);
    return r;
}

int SaveTile(int dpf, const std::string& name, SDL_Surface* s, int x, int y, int tw, int th,
             const char* type = "TILE2") {
    Kandorix_CTile tile;
    int r = tile.Create(s, name.c_str()) ? 1 : 0;
    SDL_FreeSurface(s);
    if (!r) return 0;
    tile.SetPosition(x, y);
    if (tw) tile.SetTileSet(1, tw, th);
    return tile.Save(dpf, type);
}

SDL_Surface* Keyed(SDL_Surface* s, int x, int y, int alpha) {
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, PixelAt(s, x, y));
    if (alpha != 255) SDL_SetAlpha(s, SDL_SRCALPHA, (Uint8)alpha);
    return s;
}

SDL_Surface* Opaque(SDL_Surface* s, int alpha) {
    if (alpha != 255) SDL_SetAlpha(s, SDL_SRCALPHA, (Uint8)alpha);
    return s;
}

// ---------------------------------------------------------------------------
// Descriptions
// ---------------------------------------------------------------------------
typedef std::vector<std::pair<std::string, std::string>> Attributes;

Attributes AttributesOf(const TiXmlElement* el) {
    Attributes a;
    for (const TiXmlAttribute* at = el->FirstAttribute(); at; at = at->Next()) a.push_back({at->Name(), at->Value()});
    return a;
}

std::string Attribute(const TiXmlElement* el, const char* name) {
    const char* v = el ? el->Attribute(name) : 0;
    return v ? v : "";
}

// The description's text without its date, which differs from run to run.
std::string WithoutDate(const std::string& text) {
    size_t at = text.find(" date=\"");
    if (at == std::string::npos) return text;
    size_t end = text.find('"', at + 7);
    return text.substr(0, at) + text.substr(end + 1);
}

class TavrickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ILogSystem.Init("tool.log", LOG_NEWFILE, LOG_LEVEL_INFO, "tool");
        ASSERT_EQ(1, Kandorix.Init(0));
        dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { Kandorix.Quit(); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    int Create(const std::string& name) {
        int dpf = IStuffDPF->Create(Path(name).c_str());
        EXPECT_GT(dpf, 0);
        return dpf;
    }
    int Open(const std::string& name) { return IStuffDPF->Open(Path(name).c_str()); }
    Outcome Convert(const std::string& file, rlim_t fileLimit = 0) { return Tavrick(dir, {file}, "\n", fileLimit); }
    bool Load(const std::string& name, TiXmlDocument* doc) { return doc->LoadFile(Path(name).c_str()); }
    int LiveBlocks(const std::string& name) { return LiveBlocksAt(Path(name)); }
    static int LiveBlocksAt(const std::string& path) {
        int dpf = IStuffDPF->Open(path.c_str());
        int n = IStuffDPF->GetNumBlocks(dpf) - IStuffDPF->GetNumDelBlocks(dpf);
        IStuffDPF->Close(dpf);
        return n;
    }

    std::string dir;
};

// ---------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------
const char kUsage[] =
    " - One parameter is needed:\n    + a DPF file, to be exported to an XML\n    + a XML file, to be imported into a "
    "DPF\n";

// The exit code says whether the closing text is an error: 1 for every
// "Error", 0 for a conversion that worked and for the usage text. The usage
// waits for Enter only on a terminal: from a pipe nobody writes to (a build's
// input) it ends at once, as it does when asked for help.
TEST_F(TavrickTest, CommandLine) {
    RunOptions silentPipe;
    silentPipe.input = "";
    silentPipe.holdInput = true;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-h"}, {"--help"}, {"--help", "x.dpf"}}) {
        Outcome r = RunTavrick(dir, args, silentPipe);
        EXPECT_FALSE(r.hung) << "it waited for Enter from a pipe";
        EXPECT_EQ(0, r.status) << r.out;
        EXPECT_EQ(std::string(kBanner) + kUsage, r.out);
    }
    RunOptions terminal;
    terminal.terminal = true;
    Outcome waited = RunTavrick(dir, {}, terminal);
    EXPECT_TRUE(waited.readInput) << "no wait for Enter on a terminal";
    EXPECT_EQ(0, waited.status);
    EXPECT_EQ(std::string(kBanner) + kUsage + "\nPress [ENTER] key to continue\n", waited.out);
    Outcome help = RunTavrick(dir, {"-h"}, terminal);
    EXPECT_FALSE(help.readInput) << "help waited for Enter";
    EXPECT_EQ(std::string(kBanner) + kUsage, help.out);

    const char* unsupported[] = {"game.txt", "game.dpf.bak", "game", "dir.dpf/game", ".dpf.", "game.xmlx",
                                 "game.dpfffffffffffffffffffffffffffffffffffffffffff", "-x"};
    for (const char* arg : unsupported) {
        Outcome r = Tavrick(dir, {arg});
        EXPECT_EQ(1, r.status) << arg;
        EXPECT_EQ(std::string(kBanner) + " - Error: input file it is not supported. Try with a DPF or XML file\n",
                  r.out)
            << arg;
    }
    // Capitals name the same kinds; a second argument is ignored.
    Outcome dpf = Tavrick(dir, {"missing.DPF", "other.xml"});
    EXPECT_EQ(1, dpf.status);
    EXPECT_EQ(std::string(kBanner) +
                  " - Starting process...\n - Error: could not open the given DPF.\n\n - Error! the DPF was not "
                  "exported.\n",
              dpf.out);
    Outcome xml = Tavrick(dir, {"missing.XmL"});
    EXPECT_EQ(1, xml.status);
    EXPECT_EQ(std::string(kBanner) +
                  " - Starting process...\n - Error: could not open the given XML.\n\n - Error! the XML was not "
                  "imported.\n",
              xml.out);
}

// ---------------------------------------------------------------------------
// Export
// ---------------------------------------------------------------------------
TEST_F(TavrickTest, ExportWritesEveryKindAndSkipsTheRest) {
    int dpf = Create("game.dpf");
    ASSERT_GT(SaveImage(dpf, "ball", Keyed(Pattern(6, 5, 32, false), 1, 1, 128)), 0);
    ASSERT_GT(SaveImage(dpf, "glow", Pattern(4, 3, 32)), 0);
    ASSERT_GT(SaveImage(dpf, "plain", Pattern(3, 3, 24)), 0);
    ASSERT_GT(AddBytes(dpf, "ok", "BUT", std::string(40, 'b')), 0);
    ASSERT_GT(SaveTile(dpf, "ground", Keyed(Pattern(8, 4, 24), 0, 0, 255), 10, -20, 4, 2), 0);
    ASSERT_GT(SaveTile(dpf, "look", Pattern(4, 4, 24), 0, 0, 0, 0, "TILB2"), 0);
    ASSERT_GT(AddBytes(dpf, "beep", "SND", std::string(40, 's')), 0);
    ASSERT_GT(SaveTile(dpf, "sky", Opaque(Pattern(5, 3, 24), 200), 1, 2, 0, 0), 0);
    ASSERT_GT(SaveSprite(dpf, "hero", KeyedMagenta(sprfix::MakeSheet(3, 3, 8, 8, AllButLastCell)), 8, 8,
                         [](Kandorix_CSprite& s) {
                             s.SetAnimProperties(1, ANIM_PINGPONG, ANIM_LEFT, -2, 3, 1, 2);
                             s.SetFrameProperties(1, 2, 250);
                             s.SetFrameProperties(2, 0, 40);
                         }),
              0);
    FontLayout sans;
    sans.hollow = true;  // '"' and its like have an empty column inside
    sans.bg[0] = 30, sans.bg[1] = 60, sans.bg[2] = 90;
    ASSERT_GT(SaveFont(dpf, "sans", sans, 2, 200), 0);
    IStuffDPF->Close(dpf);

    Outcome r = Convert("game.dpf");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(10, Count(r.out, " - Total blocks 10 - Exported ")) << r.out;
    EXPECT_TRUE(Contains(r.out, "\r - Total blocks 10 - Exported 7 - Images 3 - Tiles 2 - Sprites 1 - Fonts 1\r"
                                "\n - Warning: existing DPF blocks(10) does not match with exported ones(7)."
                                "\n - Info: remember that button,sound,music and files blocks are not exported.\n"
                                "\n - DPF exported successfully to a XML + gfx resources.\n"))
        << r.out;

    TiXmlDocument doc;
    ASSERT_TRUE(Load("game.xml", &doc));
    const TiXmlElement* root = doc.RootElement();
    ASSERT_TRUE(root);
    EXPECT_STREQ("DPF_file", root->Value());
    Attributes ra = AttributesOf(root);
    ASSERT_EQ(4u, ra.size());
    EXPECT_EQ(Attributes({{"source", "game.dpf"}, {"date", ra[1].second}, {"tavrick_version", "1.2"},
                          {"totalblocks", "7"}}),
              ra);
    EXPECT_EQ(25u, ra[1].second.size());
    EXPECT_EQ('\n', ra[1].second.back()) << "the date keeps the newline of its text";

    // Key of "ball": the pattern at (1, 1) as a 24-bit value.
    SDL_Surface* ball = Pattern(6, 5, 32, false);
    std::string ballKey = std::to_string(PixelAt(ball, 1, 1));
    SDL_Surface* ground = Pattern(8, 4, 24);
    std::vector<Attributes> expected = {
        {{"name", "ball"}, {"surface", "game/img_ball.bmp"}, {"alphablending", "per-surface"}, {"alphavalue", "128"},
         {"colorkey", ballKey}},
        {{"name", "glow"}, {"surface", "game/img_glow.png"}, {"alphablending", "per-pixel"}},
        {{"name", "plain"}, {"surface", "game/img_plain.bmp"}, {"alphablending", "per-surface"},
         {"alphavalue", "255"}, {"colorkey", "-1"}},
        {{"name", "ground"}, {"surface", "game/tile_ground.bmp"}, {"alphablending", "per-surface"},
         {"alphavalue", "255"}, {"colorkey", std::to_string(PixelAt(ground, 0, 0))}, {"xposition", "10"},
         {"yposition", "-20"}, {"tileset", "enabled"}, {"xoffset", "4"}, {"yoffset", "2"}},
        {{"name", "sky"}, {"surface", "game/tile_sky.bmp"}, {"alphablending", "per-surface"}, {"alphavalue", "200"},
         {"colorkey", "-1"}, {"xposition", "1"}, {"yposition", "2"}, {"tileset", "disabled"}},
        {{"name", "hero"}, {"surface", "game/sprite_hero.bmp"}, {"alphablending", "per-surface"},
         {"alphavalue", "255"}, {"colorkey", "16711935"}, {"xoffset", "8"}, {"yoffset", "8"}},
        {{"name", "sans"}, {"surface", "game/font_sans.bmp"}, {"alphablending", "per-surface"}, {"alphavalue", "200"},
         {"kerning", "2"}},
    };
    const char* kinds[] = {"image", "image", "image", "tile", "tile", "sprite", "font"};
    size_t i = 0;
    for (const TiXmlElement* el = root->FirstChildElement(); el; el = el->NextSiblingElement(), ++i) {
        ASSERT_LT(i, expected.size());
        EXPECT_STREQ(kinds[i], el->Value());
        EXPECT_EQ(expected[i], AttributesOf(el));
    }
    EXPECT_EQ(expected.size(), i);

    // The sprite's rows: one animation each, with its frames.
    const TiXmlElement* hero = root->FirstChildElement("sprite");
    ASSERT_TRUE(hero);
    std::vector<Attributes> anims, frames;
    for (const TiXmlElement* a = hero->FirstChildElement(); a; a = a->NextSiblingElement()) {
        EXPECT_STREQ("animation", a->Value());
        anims.push_back(AttributesOf(a));
        for (const TiXmlElement* f = a->FirstChildElement(); f; f = f->NextSiblingElement())
            frames.push_back(AttributesOf(f));
    }
    auto anim = [](const char* id, const char* type, const char* status, const char* n, const char* hx,
                   const char* hy, const char* start, const char* end) {
        return Attributes({{"id", id}, {"type", type}, {"status", status}, {"frames", n}, {"hotx", hx}, {"hoty", hy},
                           {"starframe", start}, {"endframe", end}});
    };
    EXPECT_EQ(std::vector<Attributes>({anim("0", "4", "4096", "3", "-2", "3", "1", "2"),
                                       anim("1", "2", "32769", "3", "0", "0", "0", "3"),
                                       anim("2", "2", "32770", "2", "0", "0", "0", "2")}),
              anims);
    auto frame = [](const char* id, const char* ms) { return Attributes({{"id", id}, {"ms", ms}}); };
    EXPECT_EQ(std::vector<Attributes>({frame("0", "100"), frame("1", "250"), frame("2", "100"), frame("0", "40"),
                                       frame("1", "40"), frame("2", "40"), frame("0", "100"), frame("1", "100")}),
              frames);

    // The font's file is a marked bitmap again: magenta over every gap.
    FontBitmap marked = MakeFontBitmap(sans);
    SDL_Surface* fontFile = SDL_LoadBMP(Path("game/font_sans.bmp").c_str());
    ASSERT_TRUE(fontFile);
    ASSERT_EQ(marked.surface->w, fontFile->w);
    for (int x = 0; x < fontFile->w; ++x)
        EXPECT_EQ(PixelAt(marked.surface, x, 0) == SDL_MapRGB(marked.surface->format, 255, 0, 255),
                  PixelAt(fontFile, x, 0) == SDL_MapRGB(fontFile->format, 255, 0, 255))
            << "column " << x;
    SDL_FreeSurface(fontFile);
    SDL_FreeSurface(marked.surface);

    // The BMP holds the very pixels, neither blended by the alpha nor with the keyed ones left out.
    SDL_Surface* bmp = SDL_LoadBMP(Path("game/img_ball.bmp").c_str());
    ASSERT_TRUE(bmp);
    ExpectSame(Look(ball, -1, false), Look(bmp, -1, false), "img_ball.bmp");
    SDL_FreeSurface(bmp);
    SDL_FreeSurface(ball);
    SDL_FreeSurface(ground);
    SDL_Surface* glow = Pattern(4, 3, 32);
    SDL_Surface* png = IImage->LoadPNG(Path("game/img_glow.png").c_str());
    ExpectSame(Look(glow, -1, true), Look(png, -1, true), "img_glow.png");
    SDL_FreeSurface(glow);
    if (png) SDL_FreeSurface(png);
}

TEST_F(TavrickTest, ExportWithNothingToExport) {
    int dpf = Create("sounds.dpf");
    ASSERT_GT(AddBytes(dpf, "a", "SND", std::string(40, 's')), 0);
    ASSERT_GT(AddBytes(dpf, "b", "MUS", std::string(40, 'm')), 0);
    IStuffDPF->Close(dpf);
    Outcome r = Convert("sounds.dpf");
    EXPECT_TRUE(Contains(r.out, "\n - Warning: existing DPF blocks(2) does not match with exported ones(0)."
                                "\n - Info: remember that button,sound,music and files blocks are not exported.\n"
                                "\n - DPF exported successfully"))
        << r.out;
    EXPECT_FALSE(FileExists(Path("sounds"))) << "the empty folder is removed again";
    EXPECT_FALSE(FileExists(Path("sounds.xml")));

    IStuffDPF->Close(Create("empty.dpf"));
    r = Convert("empty.dpf");
    EXPECT_TRUE(Contains(r.out, " - Error: could not access to the given DPF. Is it password protected?\n\n"
                                " - Error! the DPF was not exported.\n"))
        << r.out;
}

// Old tile and sprite blocks are upgraded in the archive while the export walks it: each
// block is still exported once, in the archive's order.
TEST_F(TavrickTest, ExportUpgradesOldBlocksOnce) {
    int dpf = Create("old.dpf");
    const char* names[] = {"t1", "t2", "t3"};
    for (const char* n : names) {
        ASSERT_GT(SaveTile(dpf, n, Pattern(4, 2, 24), 3, 4, 2, 2), 0);
        // A version-1 block is the same without its 64-byte tail.
        DPF_BlockData b;
        memset(&b, 0, sizeof(b));
        ASSERT_GT(IStuffDPF->LoadBlock(dpf, "TILE2", n, &b), 0);
        std::string v1(b.data, b.size - 64);
        IStuffDPF->FreeBlock(&b);
        ASSERT_GT(AddBytes(dpf, n, "TILE", v1), 0);
        DPF_BlockData del;
        memset(&del, 0, sizeof(del));
        snprintf(del.name, sizeof(del.name), "%s", n);
        snprintf(del.type, sizeof(del.type), "TILE2");
        ASSERT_EQ(1, IStuffDPF->Delete(dpf, &del));
    }
    sprfix::Block spr;
    sprfix::Anim walk;
    walk.frames = walk.end = 2;
    walk.ms = {50, 60};
    spr.anims = {walk};
    ASSERT_GT(AddBytes(dpf, "walker", "SPR",
                       sprfix::Spr1(spr, sprfix::Pixels(spr, [](int x, int y) { return (uint32_t)(x * 10 + y); }), 0)),
              0);
    ASSERT_GT(SaveImage(dpf, "last", Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);

    Outcome r = Convert("old.dpf");
    EXPECT_TRUE(Contains(r.out, "Exported 5 - Images 1 - Tiles 3 - Sprites 1 -")) << r.out;
    EXPECT_FALSE(Contains(r.out, "does not match")) << r.out;
    TiXmlDocument doc;
    ASSERT_TRUE(Load("old.xml", &doc));
    std::vector<std::string> order;
    for (const TiXmlElement* el = doc.RootElement()->FirstChildElement(); el; el = el->NextSiblingElement())
        order.push_back(Attribute(el, "name"));
    EXPECT_EQ(std::vector<std::string>({"t1", "t2", "t3", "walker", "last"}), order);
    dpf = Open("old.dpf");
    for (const char* n : names) {
        TileLook t = TileBlock(dpf, n);
        EXPECT_EQ(1, t.tileset) << n << " is a TILE2 block now";
    }
    EXPECT_EQ(std::vector<std::vector<int>>({{2, 0x8000, 2, 0, 0, 0, 2, 50, 60}}), SpriteBlock(dpf, "walker").anims);
    IStuffDPF->Close(dpf);
}

// ---------------------------------------------------------------------------
// Round trip
// ---------------------------------------------------------------------------
// Export, import into a new archive, export again: the descriptions are the
// same but for the date, and every block decodes to the same pixels, key and
// alpha. Names that are no file names, ISO-8859-1 names and names that meet
// once mangled survive.
TEST_F(TavrickTest, RoundTripKeepsDescriptionAndPixels) {
    struct ImageCase {
        std::string name;
        SDL_Surface* surface;
    };
    std::vector<ImageCase> images = {
        {"caf\xE9", Keyed(Pattern(7, 3, 8), 2, 1, 255)},
        {"a/b", Keyed(Pattern(5, 4, 16), 3, 2, 90)},
        {"a_b", Pattern(4, 4, 24)},
        {"x:y\\z", Keyed(Pattern(3, 5, 24), 0, 4, 255)},
        {"ctl\x01\x7F\x85", Opaque(Pattern(2, 2, 24), 0)},
        {"q&\"<'> ", Pattern(3, 2, 8)},
        {"..", Pattern(2, 3, 32)},
    };
    struct TileCase {
        std::string name;
        SDL_Surface* surface;
        int x, y, tw, th;
    };
    std::vector<TileCase> tiles = {
        {"ground", Keyed(Pattern(8, 6, 24), 1, 1, 255), 5, 6, 4, 3},
        {"gl\xF6w", Pattern(4, 4, 32), -3, 0, 0, 0},
        {"a/b", Keyed(Pattern(6, 2, 16), 0, 0, 77), 0, 9, 3, 2},
        {"deep", Keyed(Pattern(6, 4, 8), 5, 3, 255), 0, 0, 2, 4},
    };
    SDL_Surface* sheet16 = sprfix::MakeSheet(4, 2, 8, 10, [](int r, int c) { return r + c < 4; });
    SDL_Surface* like16 = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
    SDL_Surface* converted16 = SDL_ConvertSurface(sheet16, like16->format, SDL_SWSURFACE);
    SDL_FreeSurface(sheet16);
    SDL_FreeSurface(like16);
    SDL_SetAlpha(KeyedMagenta(converted16), SDL_SRCALPHA, 100);
    const char* sprites[] = {"hero", "gh\xF8st", "sixteen"};
    FontLayout sans, glow, plain;
    sans.hollow = true;
    sans.bg[0] = 30, sans.bg[1] = 60, sans.bg[2] = 90;
    glow.alphaChannel = true;
    glow.hollow = true;
    plain.marked = false;
    plain.width = [](int k) { return 2 + k % 3; };
    const char* fonts[] = {"sans", "gl\xF6w", "plain"};

    int dpf = Create("game.dpf");
    for (ImageCase& c : images) ASSERT_GT(SaveImage(dpf, c.name, c.surface), 0) << c.name;
    for (TileCase& c : tiles) ASSERT_GT(SaveTile(dpf, c.name, c.surface, c.x, c.y, c.tw, c.th), 0) << c.name;
    ASSERT_GT(SaveSprite(dpf, sprites[0], KeyedMagenta(sprfix::MakeSheet(3, 3, 8, 8, AllButLastCell)), 8, 8,
                         [](Kandorix_CSprite& s) {
                             s.SetAnimProperties(1, ANIM_ONESHOT, ANIM_DOWNRIGHT + 7, 4, -5, 1, 1);
                             s.SetAnimProperties(3, ANIM_PINGPONG, ANIM_UP, -1, -1, 0, 1);
                             s.SetFrameProperties(2, 3, 999);
                         }),
              0);
    ASSERT_GT(SaveSprite(dpf, sprites[1], sprfix::MakeSheet(2, 2, 10, 12, AllButLastCell, 0xFF000000), 10, 12), 0);
    ASSERT_GT(SaveSprite(dpf, sprites[2], converted16, 8, 10), 0);
    ASSERT_GT(SaveFont(dpf, fonts[0], sans, 2, 200), 0);
    ASSERT_GT(SaveFont(dpf, fonts[1], glow, -1, 255), 0);
    ASSERT_GT(SaveFont(dpf, fonts[2], plain, 0, 255), 0);
    IStuffDPF->Close(dpf);

    Outcome first = Convert("game.dpf");
    ASSERT_TRUE(Contains(first.out, "Exported 17 - Images 7 - Tiles 4 - Sprites 3 - Fonts 3")) << first.out;
    std::string desc1 = ReadFile(Path("game.xml"));
    EXPECT_TRUE(Contains(desc1, "name=\"caf\xC3\xA9\"")) << "ISO-8859-1 names are written as UTF-8";
    TiXmlDocument doc;
    ASSERT_TRUE(Load("game.xml", &doc));
    std::vector<std::string> files;
    for (const TiXmlElement* el = doc.RootElement()->FirstChildElement(); el; el = el->NextSiblingElement())
        files.push_back(Attribute(el, "surface"));
    EXPECT_EQ(std::vector<std::string>({"game/img_caf\xC3\xA9.bmp", "game/img_a_b.bmp", "game/img_a_b_2.bmp",
                                        "game/img_x_y_z.bmp", "game/img_ctl___.bmp",
                                        "game/img_q&\"<'> .bmp", "game/img_...png", "game/tile_ground.bmp",
                                        "game/tile_gl\xC3\xB6w.png", "game/tile_a_b.bmp", "game/tile_deep.bmp",
                                        "game/sprite_hero.bmp", "game/sprite_gh\xC3\xB8st.png",
                                        "game/sprite_sixteen.bmp", "game/font_sans.bmp", "game/font_gl\xC3\xB6w.png",
                                        "game/font_plain.bmp"}),
              files);
    EXPECT_EQ("ctl\x01\x7F\xC2\x85", Attribute(doc.RootElement()->FirstChildElement()->NextSiblingElement()
                                                   ->NextSiblingElement()->NextSiblingElement()->NextSiblingElement(),
                                               "name"));
    for (const std::string& f : files) EXPECT_TRUE(FileExists(Path(f))) << f;

    ASSERT_EQ(0, rename(Path("game.dpf").c_str(), Path("original.dpf").c_str()));
    Outcome import = Convert("game.xml");
    EXPECT_TRUE(Contains(import.out, " - Trying to generate 'game.dpf' with 17 blocks\n")) << import.out;
    EXPECT_TRUE(Contains(import.out, "Imported 17 - Images 7 - Tiles 4 - Sprites 3 - Fonts 3\r\n"
                                     " - XML imported successfully into a new DPF.\n"))
        << import.out;
    EXPECT_FALSE(Contains(import.out, "Warning")) << import.out;

    Outcome second = Convert("game.dpf");
    EXPECT_TRUE(Contains(second.out, "Exported 17 - Images 7 - Tiles 4 - Sprites 3 - Fonts 3")) << second.out;
    EXPECT_EQ(WithoutDate(desc1), WithoutDate(ReadFile(Path("game.xml"))));

    int a = Open("original.dpf"), b = Open("game.dpf");
    for (const ImageCase& c : images) ExpectSame(ImageBlock(a, c.name), ImageBlock(b, c.name), c.name);
    for (const TileCase& c : tiles) ExpectSame(TileBlock(a, c.name), TileBlock(b, c.name), c.name);
    for (const char* n : sprites) ExpectSame(SpriteBlock(a, n), SpriteBlock(b, n), n);
    for (const char* n : fonts) ExpectSame(FontBlock(a, n), FontBlock(b, n), n);
    IStuffDPF->Close(a);
    IStuffDPF->Close(b);

    // Into the archive again: every block is replaced, none added.
    Outcome again = Convert("game.xml");
    EXPECT_TRUE(Contains(again.out, "Imported 17 - Images 7 - Tiles 4 - Sprites 3 - Fonts 3")) << again.out;
    EXPECT_EQ(17, LiveBlocks("game.dpf"));
    a = Open("original.dpf"), b = Open("game.dpf");
    for (const ImageCase& c : images) ExpectSame(ImageBlock(a, c.name), ImageBlock(b, c.name), c.name);
    for (const char* n : fonts) ExpectSame(FontBlock(a, n), FontBlock(b, n), n);
    IStuffDPF->Close(a);
    IStuffDPF->Close(b);
}

// ---------------------------------------------------------------------------
// Transparency that the image files mark
// ---------------------------------------------------------------------------
// Palette colours written as "RRGGBB RRGGBB ...".
std::vector<png_color> Colours(const char* text) {
    std::vector<png_color> colours;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
        unsigned long v = strtoul(w.c_str(), 0, 16);
        png_color c;
        c.red = (png_byte)(v >> 16), c.green = (png_byte)(v >> 8), c.blue = (png_byte)v;
        colours.push_back(c);
    }
    return colours;
}

// A 16 x 8 sheet (two 8 x 8 frames) as a PNG of the given kind, whose pixel
// (x, y) is value(x, y): a palette index, a grey level or an 0xRRGGBB colour.
struct MarkedPng {
    int colorType = PNG_COLOR_TYPE_PALETTE, bitDepth = 8;
    std::vector<png_color> colours = Colours("000000 FF0000 00FF00 FF00FF 0000FF FFFFFF");
    std::vector<png_byte> alphas;   // a palette's tRNS
    int transparent = -1;           // grey level or 0xRRGGBB of an RGB or grey tRNS
    std::function<Uint32(int, int)> value;
};

std::string EncodeMarked(const MarkedPng& m) {
    PngSpec spec;
    spec.width = 16, spec.height = 8;
    spec.colorType = m.colorType, spec.bitDepth = m.bitDepth;
    if (m.colorType == PNG_COLOR_TYPE_PALETTE) {
        spec.palette = m.colours;
        spec.trans = m.alphas;
    } else if (m.transparent >= 0) {
        spec.hasTransColor = true;
        Uint32 t = (Uint32)m.transparent;
        spec.transColor.gray = (png_uint_16)t;
        spec.transColor.red = (png_uint_16)(t >> 16), spec.transColor.green = (png_uint_16)((t >> 8) & 0xFF);
        spec.transColor.blue = (png_uint_16)(t & 0xFF);
    }
    size_t rb = PngRowBytes(spec);
    spec.rows.assign(rb * 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            Uint32 v = m.value(x, y);
            unsigned char* row = spec.rows.data() + y * rb;
            if (m.colorType == PNG_COLOR_TYPE_RGB) {
                row[x * 3] = (unsigned char)(v >> 16), row[x * 3 + 1] = (unsigned char)(v >> 8);
                row[x * 3 + 2] = (unsigned char)v;
            } else if (m.bitDepth == 4) {
                row[x / 2] |= (unsigned char)(x % 2 ? v : v << 4);
            } else {
                row[x] = (unsigned char)v;
            }
        }
    return EncodePng(spec);
}

// Which pixels of a surface are its key (none without one).
std::vector<bool> KeyedPixels(SDL_Surface* s, int key) {
    std::vector<bool> keyed;
    for (int y = 0; s && y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) keyed.push_back(key != -1 && PixelAt(s, x, y) == (Uint32)key);
    return keyed;
}

// The pixels, and whether they are the key, of the block an element became.
std::vector<bool> KeyedPixelsOfBlock(int dpf, const std::string& kind, const std::string& name) {
    if (kind == "image") {
        SDL_Surface* s = IImage->Load(dpf, name.c_str(), 0);
        std::vector<bool> keyed = KeyedPixels(s, s && (s->flags & SDL_SRCCOLORKEY) ? (int)s->format->colorkey : -1);
        if (s) SDL_FreeSurface(s);
        return keyed;
    }
    if (kind == "tile") {
        Kandorix_CTile tile;
        return tile.Load(dpf, name.c_str(), "TILE2") ? KeyedPixels(tile.GetSurface(), tile.GetColorKey())
                                                     : std::vector<bool>();
    }
    Kandorix_CSprite sprite;
    return sprite.Load(dpf, name.c_str(), "SPR2") ? KeyedPixels(sprite.GetSurface(), sprite.GetColorKey())
                                                  : std::vector<bool>();
}

// A PNG file as its chunks (type, data), and back with their CRCs.
typedef std::vector<std::pair<std::string, std::string>> Chunks;

uint32_t GetBE32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | (unsigned char)b[at + i];
    return v;
}

void PutBE32(std::string& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b += (char)(v >> (8 * i));
}

Chunks ChunksOf(const std::string& png) {
    Chunks chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        size_t len = GetBE32(png, at);
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, len)});
        at += 12 + len;
    }
    return chunks;
}

std::string FileOf(const Chunks& chunks) {
    std::string out("\x89PNG\r\n\x1A\n", 8);
    for (const auto& c : chunks) {
        std::string typed = c.first + c.second;
        PutBE32(out, (uint32_t)c.second.size());
        out += typed;
        PutBE32(out, (uint32_t)crc32(0, (const Bytef*)typed.data(), (uInt)typed.size()));
    }
    return out;
}

size_t ChunkAt(const Chunks& c, const char* type) {
    for (size_t i = 0; i < c.size(); ++i)
        if (c[i].first == type) return i;
    return c.size();
}

Chunks Without(Chunks c, const char* type) {
    c.erase(c.begin() + ChunkAt(c, type));
    return c;
}

Chunks WithBefore(Chunks c, const char* type, const std::string& newType, const std::string& data) {
    c.insert(c.begin() + ChunkAt(c, type), {newType, data});
    return c;
}

// What libpng itself takes from a file's tRNS, as the import's reader says
// it ("" when libpng does not read the file).
std::string KeyLibpngTakes(const std::string& png) {
    PngContent c = DecodePng(png);
    if (!c.ok) return "";
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
        int key = -1;
        for (size_t i = 0; i < c.trans.size(); ++i) {
            if (c.trans[i] == 0 && key == -1)
                key = (int)i;
            else if (c.trans[i] != 255)
                return "none";
        }
        return key < 0 ? "none" : "index " + std::to_string(key);
    }
    return c.hasTransColor ? "colour" : "none";
}

std::string KeyTavrickReads(const std::string& file) {
    PngKey key;
    ReadPngKey(file, &key);
    if (key.kind == PngKey::INDEX) return "index " + std::to_string(key.index);
    return key.kind == PngKey::COLOUR ? "colour" : "none";
}

// The import's reader of tRNS takes from a file what libpng takes: chunks
// out of place, repeated, of the wrong length, damaged or not allowed with
// the colour type included.
TEST_F(TavrickTest, TheTransparencyReadIsWhatLibpngTakes) {
    MarkedPng palette;
    palette.alphas = {255, 255, 255, 0};
    palette.value = [](int x, int y) { return (Uint32)((x + y) % 6); };
    MarkedPng packed = palette;
    packed.bitDepth = 4;
    MarkedPng rgb;
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    rgb.transparent = 0x0A141E;
    rgb.value = [](int x, int y) { return (Uint32)(x * 0x100F01 + y); };
    PngSpec rgba;
    rgba.width = rgba.height = 2;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows.assign(16, 0x40);
    const Chunks pal = ChunksOf(EncodeMarked(palette)), col = ChunksOf(EncodeMarked(rgb));
    ASSERT_LT(ChunkAt(pal, "tRNS"), ChunkAt(pal, "IDAT"));
    ASSERT_LT(ChunkAt(col, "tRNS"), ChunkAt(col, "IDAT"));
    const std::string trns = pal[ChunkAt(pal, "tRNS")].second, one0("\0", 1);
    Chunks wide = Without(ChunksOf(EncodeMarked(packed)), "tRNS");  // the 16 entries 4 bits name, and 4 more
    wide[ChunkAt(wide, "PLTE")].second.append((20 - 6) * 3, '\x40');
    Chunks shortPalette = pal;
    shortPalette[ChunkAt(pal, "PLTE")].second.resize(3 * 3);
    const struct {
        const char* what;
        Chunks chunks;
    } cases[] = {
        {"as written", pal},
        {"before PLTE", WithBefore(Without(pal, "tRNS"), "PLTE", "tRNS", trns)},
        {"before and after PLTE", WithBefore(pal, "PLTE", "tRNS", one0)},
        {"after IDAT", WithBefore(Without(pal, "tRNS"), "IEND", "tRNS", trns)},
        {"twice", WithBefore(pal, "IDAT", "tRNS", one0)},
        {"empty, then whole", WithBefore(WithBefore(Without(pal, "tRNS"), "IDAT", "tRNS", ""), "IDAT", "tRNS", trns)},
        {"longer than the palette", WithBefore(Without(pal, "tRNS"), "IDAT", "tRNS", std::string(16, '\xFF') + one0)},
        {"longer than a short palette", shortPalette},
        {"within what the depth names", WithBefore(wide, "IDAT", "tRNS", std::string(15, '\xFF') + one0)},
        {"beyond what the depth names", WithBefore(wide, "IDAT", "tRNS", std::string(16, '\xFF') + one0)},
        {"colour", col},
        {"colour of the wrong length", WithBefore(Without(col, "tRNS"), "IDAT", "tRNS", std::string(4, '\x10'))},
        {"with an alpha channel", WithBefore(ChunksOf(EncodePng(rgba)), "IDAT", "tRNS", std::string(6, '\x40'))},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        std::string file = FileOf(c.chunks);
        WriteFile(Path("chunks.png"), file);
        std::string libpng = KeyLibpngTakes(file);
        EXPECT_NE("", libpng) << c.what << ": libpng reads no such file";
        seen.insert(libpng);
        EXPECT_EQ(libpng, KeyTavrickReads(Path("chunks.png"))) << c.what;
    }
    EXPECT_TRUE(seen.count("index 3") && seen.count("index 15") && seen.count("none") && seen.count("colour"));

    // A damaged CRC: libpng passes over the chunk, and takes a later one.
    std::string damaged = FileOf(WithBefore(pal, "IDAT", "tRNS", "\xFF" + one0));
    damaged[damaged.find("tRNS") + 4 + trns.size()] ^= 1;
    WriteFile(Path("chunks.png"), damaged);
    EXPECT_EQ("index 1", KeyLibpngTakes(damaged));
    EXPECT_EQ("index 1", KeyTavrickReads(Path("chunks.png")));

    for (const std::string junk : {"", "\x89PNG", "not a PNG file at all, but long enough to be read"}) {
        WriteFile(Path("chunks.png"), junk);
        EXPECT_EQ("none", KeyTavrickReads(Path("chunks.png"))) << junk;
    }
    ASSERT_EQ(0, mkfifo(Path("fifo.png").c_str(), 0600));
    EXPECT_EQ("none", KeyTavrickReads(Path("fifo.png"))) << "a FIFO is no file to read";
}

// A PNG's fully transparent palette entry, grey level or colour is the key
// of the block its element becomes, whatever the element's alpha mode, unless
// a per-surface element names another key; the export then gives that key
// back, and the import of that export makes the same blocks again. An image's
// palette holds black twice, only one of them transparent: the key is that
// entry, not its colour. (Tiles and sprites find their key by its colour
// when they load, so in theirs no other entry has that colour.)
TEST_F(TavrickTest, TheTransparencyAFileMarksReachesTheArchive) {
    auto cycle = [](int n) { return [n](int x, int y) { return (Uint32)((x + y) % n); }; };
    MarkedPng sheet;  // entry 3 transparent
    sheet.alphas = {255, 255, 255, 0};
    sheet.value = cycle(6);
    MarkedPng palette = sheet;  // the same, black as entry 0 is
    palette.colours = Colours("000000 FF0000 00FF00 000000 0000FF FFFFFF");
    MarkedPng packed = palette;  // 4 bits per pixel, entry 2 transparent
    packed.bitDepth = 4;
    packed.alphas = {255, 255, 0, 255, 255};
    MarkedPng grey;
    grey.colorType = PNG_COLOR_TYPE_GRAY;
    grey.transparent = 77;
    grey.value = [](int x, int y) { return (x + y) % 4 ? (Uint32)(x * 10 + y) : 77u; };
    MarkedPng rgb;
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    rgb.transparent = 0x0A141E;
    rgb.value = [](int x, int y) { return (x + y) % 5 ? (Uint32)(x * 0x100F01 + y * 0x30) : 0x0A141Eu; };
    MarkedPng partial = palette;  // an entry half transparent: an alpha channel, no key
    partial.alphas = {255, 128, 255, 0};
    const struct {
        const char* file;
        const MarkedPng* png;
    } files[] = {{"palette.png", &palette}, {"sheet.png", &sheet},     {"packed.png", &packed},
                 {"grey.png", &grey},       {"rgb.png", &rgb},         {"partial.png", &partial}};
    for (const auto& f : files) WriteFile(Path(f.file), EncodeMarked(*f.png));
    // The same palette image with its tRNS damaged, which the PNG reader passes over.
    std::string damaged = EncodeMarked(palette);
    size_t trns = damaged.find("tRNS");
    ASSERT_NE(std::string::npos, trns);
    damaged[trns + 4 + 4 + 3] ^= 0x55;  // its CRC
    WriteFile(Path("damaged.png"), damaged);

    auto keyedWhere = [](std::function<bool(int, int)> keyed) {
        std::vector<bool> v;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) v.push_back(keyed(x, y));
        return v;
    };
    auto valueIs = [](const MarkedPng& m, Uint32 value) {
        return [&m, value](int x, int y) { return m.value(x, y) == value; };
    };
    const std::vector<bool> none = keyedWhere([](int, int) { return false; });
    struct Case {
        std::string kind, file, attributes;
        std::vector<bool> keyed;
    };
    const std::string perPixel = "alphablending=\"per-pixel\"", perSurface = "alphablending=\"per-surface\"";
    const std::vector<Case> cases = {
        {"image", "palette.png", perPixel, keyedWhere(valueIs(palette, 3))},
        {"image", "palette.png", perSurface, keyedWhere(valueIs(palette, 3))},
        {"image", "palette.png", perSurface + " colorkey=\"-1\" alphavalue=\"200\"", keyedWhere(valueIs(palette, 3))},
        {"image", "palette.png", perSurface + " colorkey=\"1\"", keyedWhere(valueIs(palette, 1))},
        {"tile", "sheet.png", perPixel, keyedWhere(valueIs(sheet, 3))},
        {"tile", "sheet.png", perSurface + " colorkey=\"5\"", keyedWhere(valueIs(sheet, 5))},
        {"sprite", "sheet.png", perSurface + " xoffset=\"8\" yoffset=\"8\"", keyedWhere(valueIs(sheet, 3))},
        {"sprite", "rgb.png", perPixel + " xoffset=\"8\" yoffset=\"8\"", keyedWhere(valueIs(rgb, 0x0A141E))},
        {"image", "packed.png", perPixel, keyedWhere(valueIs(packed, 2))},
        {"image", "grey.png", perPixel, keyedWhere(valueIs(grey, 77))},
        {"tile", "rgb.png", perSurface, keyedWhere(valueIs(rgb, 0x0A141E))},
        {"image", "damaged.png", perPixel, none},
        {"image", "partial.png", perPixel, none},
    };
    std::string xml = "<DPF_file source=\"keys.dpf\" totalblocks=\"" + std::to_string(cases.size()) + "\">";
    for (size_t i = 0; i < cases.size(); ++i)
        xml += "<" + cases[i].kind + " name=\"c" + std::to_string(i) + "\" surface=\"" + cases[i].file + "\" " +
               cases[i].attributes + "/>";
    WriteFile(Path("keys.xml"), xml + "</DPF_file>");
    Outcome r = Convert("keys.xml");
    ASSERT_TRUE(Contains(r.out, "Imported " + std::to_string(cases.size()) + " - ")) << r.out;

    int dpf = Open("keys.dpf");
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.keyed, KeyedPixelsOfBlock(dpf, c.kind, "c" + std::to_string(i)))
            << c.kind << " from " << c.file << " " << c.attributes;
    }
    SDL_Surface* half = IImage->Load(dpf, ("c" + std::to_string(cases.size() - 1)).c_str(), 0);
    ASSERT_TRUE(half);
    EXPECT_TRUE((half->flags & SDL_SRCALPHA) && half->format->Amask) << "partial transparency is an alpha channel";
    SDL_FreeSurface(half);
    IStuffDPF->Close(dpf);

    // The export lists each key; the import of what it wrote makes the same blocks.
    r = Convert("keys.dpf");
    ASSERT_TRUE(Contains(r.out, "Exported " + std::to_string(cases.size()) + " - ")) << r.out;
    TiXmlDocument doc;
    ASSERT_TRUE(Load("keys.xml", &doc));
    size_t i = 0;
    for (const TiXmlElement* el = doc.RootElement()->FirstChildElement(); el; el = el->NextSiblingElement(), ++i) {
        ASSERT_LT(i, cases.size());
        bool keyed = cases[i].keyed != none;
        EXPECT_EQ(keyed, Attribute(el, "colorkey") != "-1" && Attribute(el, "colorkey") != "") << Attribute(el, "name");
    }
    ASSERT_EQ(0, rename(Path("keys.dpf").c_str(), Path("first.dpf").c_str()));
    r = Convert("keys.xml");
    ASSERT_TRUE(Contains(r.out, "Imported " + std::to_string(cases.size()) + " - ")) << r.out;
    int a = Open("first.dpf"), b = Open("keys.dpf");
    for (size_t n = 0; n < cases.size(); ++n) {
        const std::string name = "c" + std::to_string(n), kind = cases[n].kind;
        if (kind == "image") ExpectSame(ImageBlock(a, name), ImageBlock(b, name), name);
        if (kind == "tile") ExpectSame(TileBlock(a, name), TileBlock(b, name), name);
        if (kind == "sprite") ExpectSame(SpriteBlock(a, name), SpriteBlock(b, name), name);
        EXPECT_EQ(cases[n].keyed, KeyedPixelsOfBlock(b, kind, name)) << name;
    }
    IStuffDPF->Close(a);
    IStuffDPF->Close(b);
}

// A per-surface key that names no entry of an 8-bit image's palette keys no
// pixel, on every SDL (SDL2 under sdl12-compat refuses such a key, and the
// image kept another one in its place).
TEST_F(TavrickTest, AKeyBeyondThePaletteKeysNoPixel) {
    MarkedPng palette;
    palette.value = [](int x, int y) { return (Uint32)((x + y) % 6); };
    WriteFile(Path("palette.png"), EncodeMarked(palette));
    WriteFile(Path("beyond.xml"),
              "<DPF_file source=\"beyond.dpf\" totalblocks=\"1\"><image name=\"far\" surface=\"palette.png\" "
              "alphablending=\"per-surface\" colorkey=\"300\"/></DPF_file>");
    Outcome r = Convert("beyond.xml");
    ASSERT_TRUE(Contains(r.out, "Imported 1 - ")) << r.out;
    int dpf = Open("beyond.dpf");
    SDL_Surface* s = IImage->Load(dpf, "far", 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(8, s->format->BitsPerPixel);
    EXPECT_EQ(std::vector<bool>(16 * 8, false),
              KeyedPixels(s, (s->flags & SDL_SRCCOLORKEY) ? (int)s->format->colorkey : -1));
    SDL_FreeSurface(s);
    IStuffDPF->Close(dpf);
}

// ---------------------------------------------------------------------------
// Failed writes
// ---------------------------------------------------------------------------
// A file the export could not write is neither counted nor described, and is
// not left behind half written, nor is an older copy of it removed; the
// description itself failing is the error.
TEST_F(TavrickTest, FailedWritesAreNotCounted) {
    int dpf = Create("game.dpf");
    ASSERT_GT(SaveImage(dpf, "small", Pattern(2, 2, 24)), 0);  // 70-byte BMP
    ASSERT_GT(SaveImage(dpf, "big", Pattern(40, 40, 24)), 0);  // 4854 bytes, beyond the limit
    ASSERT_GT(SaveImage(dpf, "glow", Noise(24, 24)), 0);  // a PNG of about 2 KiB: fails only when it is closed
    IStuffDPF->Close(dpf);
    ASSERT_EQ(0, mkdir(Path("game").c_str(), 0700));
    WriteFile(Path("game/img_big.bmp"), "the user's older copy");

    Outcome r = Convert("game.dpf", 700);
    EXPECT_TRUE(Contains(r.out, "\r - Warning: could not write 'game/img_big.bmp'; block 'big' not exported.\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "\r - Warning: could not write 'game/img_glow.png'; block 'glow' not exported.\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "Exported 1 - Images 1 -")) << r.out;
    EXPECT_TRUE(Contains(r.out, "blocks(3) does not match with exported ones(1).")) << r.out;
    EXPECT_EQ("the user's older copy", ReadFile(Path("game/img_big.bmp")));
    EXPECT_FALSE(FileExists(Path("game/img_glow.png")));
    TiXmlDocument doc;
    ASSERT_TRUE(Load("game.xml", &doc));
    EXPECT_EQ("1", Attribute(doc.RootElement(), "totalblocks"));
    EXPECT_EQ("small", Attribute(doc.RootElement()->FirstChildElement(), "name"));
    EXPECT_FALSE(doc.RootElement()->FirstChildElement()->NextSiblingElement());

    // Images fit, the description does not.
    dpf = Create("names.dpf");
    for (int i = 0; i < 6; ++i)
        ASSERT_GT(SaveImage(dpf, "a rather long block name " + std::to_string(i), Pattern(1, 1, 24)), 0);
    IStuffDPF->Close(dpf);
    r = Convert("names.dpf", 600);
    EXPECT_TRUE(Contains(r.out, " - Error creating the output XML\n\n - Error! the DPF was not exported.\n")) << r.out;

    // Blocks the archive cannot take are not counted by the import.
    ASSERT_EQ(0, rename(Path("game.dpf").c_str(), Path("kept.dpf").c_str()));
    Outcome full = Convert("game.xml");
    ASSERT_TRUE(Contains(full.out, "Imported 1 -")) << full.out;
    WriteFile(Path("big.xml"),
              "<DPF_file source=\"big.dpf\" totalblocks=\"2\">"
              "<image name=\"small\" surface=\"game/img_small.bmp\" alphablending=\"per-surface\"/>"
              "<image name=\"big\" surface=\"big.bmp\" alphablending=\"per-surface\"/></DPF_file>");
    SDL_Surface* big = Pattern(300, 300, 24);
    ASSERT_EQ(0, SDL_SaveBMP(big, Path("big.bmp").c_str()));
    SDL_FreeSurface(big);
    r = Convert("big.xml", 3000);
    EXPECT_TRUE(Contains(r.out, "\r - Warning: problem found importing 'big', the block could not be stored.\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "blocks(2) does not match with imported ones(1).")) << r.out;
    EXPECT_EQ(1, LiveBlocks("big.dpf"));
}

// An export that could write none of its files has failed: run by a user
// who may not write the archive's folder, it warns of each block and ends
// with the error (it reported success, with nothing written).
TEST_F(TavrickTest, AnExportThatWritesNothingFails) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the converter as another user";
    TempFolder top("tavrick_locked");
    ASSERT_FALSE(top.path.empty());
    ASSERT_EQ(0, chmod(top.path.c_str(), 0755));  // root's: others may read it, not write it
    const std::string archive = top.path + "/pack.dpf";
    int dpf = IStuffDPF->Create(archive.c_str());
    for (const char* name : {"a", "b", "c"}) ASSERT_GT(SaveImage(dpf, name, Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    ASSERT_EQ(0, chmod(archive.c_str(), 0644));
    RunOptions nobody;
    nobody.user = 65534;
    Outcome r = RunTavrick(top.path, {"pack.dpf"}, nobody);
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "that user cannot reach the folder or the converter";
    EXPECT_EQ(3, Count(r.out, " - Warning: could not write 'pack/img_")) << r.out;
    EXPECT_TRUE(Contains(r.out, " - Error: no image file could be written, so no XML was written.\n\n"
                                " - Error! the DPF was not exported.\n"))
        << r.out;
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(std::set<std::string>({"pack.dpf"}), FolderEntries(top.path));
}

// Nothing the converter writes waits for a reader of a FIFO in its way: an
// export whose image file and description are FIFOs warns of the one and
// fails for the other at once, an import refuses a FIFO as its archive, and
// the FIFOs are left as they were.
TEST_F(TavrickTest, AFifoInTheWayFailsAtOnce) {
    int dpf = Create("game.dpf");
    ASSERT_GT(SaveImage(dpf, "a", Pattern(2, 2, 24)), 0);
    ASSERT_GT(SaveImage(dpf, "b", Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    ASSERT_EQ(0, mkdir(Path("game").c_str(), 0700));
    for (const char* fifo : {"game/img_a.bmp", "game.xml", "pipe.dpf", "pipe.xml"})
        ASSERT_EQ(0, mkfifo(Path(fifo).c_str(), 0600)) << fifo;
    Outcome r = Convert("game.dpf");
    EXPECT_FALSE(r.hung) << "the export waits on a FIFO";
    EXPECT_TRUE(Contains(r.out, "\r - Warning: could not write 'game/img_a.bmp'; block 'a' not exported.\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, " - Error creating the output XML\n\n - Error! the DPF was not exported.\n")) << r.out;
    EXPECT_EQ(1, r.status);

    WriteFile(Path("into.xml"), "<DPF_file source=\"pipe.dpf\" totalblocks=\"1\"><image name=\"a\" "
                                "surface=\"game/img_b.bmp\" alphablending=\"per-surface\"/></DPF_file>");
    r = Convert("into.xml");
    EXPECT_FALSE(r.hung) << "the import waits on a FIFO";
    EXPECT_TRUE(Contains(r.out, " - Error: the DPF('pipe.dpf') is not a regular file.\n")) << r.out;
    EXPECT_EQ(1, r.status);
    r = Convert("pipe.xml");
    EXPECT_FALSE(r.hung) << "the import waits on its description";
    EXPECT_TRUE(Contains(r.out, " - Error: could not open the given XML.\n")) << r.out;
    for (const char* fifo : {"game/img_a.bmp", "game.xml", "pipe.dpf", "pipe.xml"}) {
        struct stat st;
        EXPECT_TRUE(lstat(Path(fifo).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << fifo;
    }
    EXPECT_EQ(std::set<std::string>({"img_a.bmp", "img_b.bmp"}), FolderEntries(Path("game")));
}

// ---------------------------------------------------------------------------
// Hostile input
// ---------------------------------------------------------------------------
TEST_F(TavrickTest, HostileDescriptions) {
    SDL_Surface* s = Pattern(3, 3, 24);
    ASSERT_EQ(0, SDL_SaveBMP(s, Path("ok.bmp").c_str()));
    SDL_FreeSurface(s);
    s = sprfix::MakeSheet(3, 3, 8, 8, AllButLastCell);
    ASSERT_EQ(0, SDL_SaveBMP(s, Path("sheet.bmp").c_str()));
    SDL_FreeSurface(s);
    WriteFile(Path("d618.bmp"), BmpBytes(344, 8, 0xD618, 0));  // a header only, 195 bytes per pixel in SDL
    remove("evil.dpf");
    char cwd[PATH_MAX];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    const std::string here = std::string(cwd) + "/" + dir;  // the absolute form of the tool's folder
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::string> expected;
        const char* archive;  // the archive that must exist afterwards, or null for none
        int blocks;
    };
    auto image = [](const std::string& name, const std::string& surface) {
        return "<image name=\"" + name + "\" surface=\"" + surface + "\" alphablending=\"per-surface\"/>";
    };
    auto doc = [](const std::string& root) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root; };
    std::string one = image("a", "ok.bmp");
    std::vector<Case> cases = {
        {"empty file", "", {" - Error: could not open the given XML.\n"}, 0, 0},
        {"another root", doc("<other source=\"a.dpf\"/>"), {" - Error parsing the XML (1)\n"}, 0, 0},
        {"no source", doc("<DPF_file totalblocks=\"1\">" + one + "</DPF_file>"),
         {" - Error: the DPF path of the XML is refused, it is empty.\n"
          " - Error: could not open/create the desired DPF('').\n\n - Error! the XML was not imported.\n"},
         0, 0},
        {"parent folder", doc("<DPF_file source=\"../evil.dpf\" totalblocks=\"1\">" + one + "</DPF_file>"),
         {"refused, it has a '..' component.\n"}, 0, 0},
        {"parent folder, backslashes", doc("<DPF_file source=\"x\\..\\..\\evil.dpf\" totalblocks=\"1\"/>"),
         {"refused, it has a '..' component.\n"}, 0, 0},
        {"absolute path", doc("<DPF_file source=\"" + std::string(cwd) + "/evil.dpf\" totalblocks=\"1\">" + one +
                              "</DPF_file>"),
         {"refused, it is an absolute path outside the description's folder.\n"}, 0, 0},
        {"absolute path, backslash", doc("<DPF_file source=\"\\evil.dpf\" totalblocks=\"1\"/>"),
         {"refused, it is an absolute path outside the description's folder.\n"}, 0, 0},
        {"not an archive name", doc("<DPF_file source=\"ok.bmp\" totalblocks=\"1\"/>"),
         {"refused, it does not end in \".dpf\".\n"}, 0, 0},
        {"control bytes", doc("<DPF_file source=\"a&#x0A;b.dpf\" totalblocks=\"1\"/>"),
         {"refused, it holds control characters.\n", "DPF('a?b.dpf')"}, 0, 0},
        {"too long", doc("<DPF_file source=\"" + std::string(124, 'a') + ".dpf\"/>"),
         {"refused, it is longer than 127 characters.\n"}, 0, 0},
        {"not an archive", doc("<DPF_file source=\"fake.dpf\" totalblocks=\"1\"/>"),
         {" - Error: could not open/create the desired DPF('fake.dpf').\n"}, 0, 0},
        {"image paths", doc("<DPF_file source=\"a.dpf\" totalblocks=\"4\">" + image("u", "../ok.bmp") +
                            image("v", "sub/../ok.bmp") + image("w", "missing.bmp") + image("x", "") +
                            image("y", std::string(cwd) + "/ok.bmp") + image("z", "\\ok.bmp") +
                            image("i", here + "/ok.bmp") + one + "</DPF_file>"),
         {"'u', its image path has a '..' component.\n", "'v', its image path has a '..' component.\n",
          "'y', its image path is absolute and outside the description's folder.\n",
          "'z', its image path is absolute and outside the description's folder.\n",
          "'w', the image file 'missing.bmp' could not be loaded.\n", "'x', it names no image file.\n",
          "Imported 2 - Images 2", "blocks(4) does not match with imported ones(2).\n"},
         "a.dpf", 2},
        {"names", doc("<DPF_file source=\"b.dpf\" totalblocks=\"9\">" + image(std::string(32, 'n'), "ok.bmp") +
                      image("\xC4\x80", "ok.bmp") + "<image surface=\"ok.bmp\"/>" + image(std::string(31, 'n'), "ok.bmp") +
                      image("caf&#xE9;", "ok.bmp") + "</DPF_file>"),
         {"its name is longer than 31 characters.\n", "'\xC4\x80', its name is not ISO-8859-1 text.\n",
          "a 'image' element, it has no name.\n", "Imported 2 - Images 2"},
         "b.dpf", 2},
        {"fewer blocks than elements", doc("<DPF_file source=\"c.dpf\" totalblocks=\"1\">" + one +
                                          image("b", "ok.bmp") + "</DPF_file>"),
         {"Imported 1 - Images 1 - Tiles 0 - Sprites 0 - Fonts 0\r\n - XML imported successfully"}, "c.dpf", 1},
        {"more blocks than elements, other kinds",
         doc("<DPF_file source=\"d.dpf\" totalblocks=\"2147483647\"><button name=\"b\"/>" + one + "</DPF_file>"),
         {" - Total blocks 2147483647 - Imported 0 - Images 0", " - Total blocks 2147483647 - Imported 1 - Images 1",
          "blocks(2147483647) does not match with imported ones(1).\n"},
         "d.dpf", 1},
        {"no blocks", doc("<DPF_file source=\"e.dpf\" totalblocks=\"-5\">" + one + "</DPF_file>"),
         {" - Trying to generate 'e.dpf' with -5 blocks\n",
          "blocks(-5) does not match with imported ones(0).\n\n - XML imported successfully"},
         "e.dpf", 0},
        {"tile attributes", doc("<DPF_file source=\"f.dpf\" totalblocks=\"2\">"
                                "<tile name=\"t\" surface=\"ok.bmp\" tileset=\"enabled\" xoffset=\"2\" yoffset=\"0\"/>"
                                "<tile name=\"u\" surface=\"ok.bmp\" alphavalue=\"999\" colorkey=\"-7\"/></DPF_file>"),
         {"'t', its tile size does not split the image; stored without a tileset.\n", "Imported 2 - Images 0 - Tiles 2"},
         "f.dpf", 2},
        {"sprite elements that miss some", doc("<DPF_file source=\"g.dpf\" totalblocks=\"1\">"
                                              "<sprite name=\"s\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"8\">"
                                              "<animation id=\"0\" type=\"2\" frames=\"3\"><frame id=\"0\" ms=\"10\"/>"
                                              "<frame id=\"1\"/><frame id=\"2\"/></animation>"
                                              "<animation id=\"1\" frames=\"4\"/></sprite></DPF_file>"),
         {"\r - Warning: problem found importing 's' sprite, AnimID 1 - FrameID -1.     \n",
          "\r - Warning: problem found importing 's' sprite, AnimID 2.     \n", "Sprites 1 - Fonts 0\r"},
         "g.dpf", 1},
        {"sprite ids out of range",
         doc("<DPF_file source=\"h.dpf\" totalblocks=\"3\">"
             "<sprite name=\"r\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"8\"><animation id=\"7\"/>"
             "<animation id=\"-1\"/><animation id=\"0\" frames=\"3\"><frame id=\"9\"/></animation></sprite>"
             "<sprite name=\"e\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"8\"/>"
             "<sprite name=\"u\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"8\"><animation id=\"3\" frames=\"0\"/>"
             "<animation id=\"0\" frames=\"0\"/><animation id=\"1\" frames=\"0\"/><animation id=\"2\"/></sprite>"
             "</DPF_file>"),
         {"'r' sprite, AnimID 7 is out of range [0,3].  \n", "'r' sprite, AnimID -1 is out of range [0,3].  \n",
          "'r' sprite, AnimID 2 - FrameID 9 is out of range [0,3].  \n", "'r' sprite, AnimID 2 - FrameID 1.     \n",
          "'e' sprite, AnimID -1.     \n", "'u' sprite, AnimID 0 - FrameID -1.     \n",
          "'u' sprite, AnimID 2 - FrameID -1.     \n", "Sprites 3 - Fonts 0\r"},
         "h.dpf", 3},
        {"sprite and font sizes", doc("<DPF_file source=\"i.dpf\" totalblocks=\"4\">"
                                      "<sprite name=\"z\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"0\"/>"
                                      "<sprite name=\"n\" surface=\"sheet.bmp\" xoffset=\"8\" yoffset=\"-8\"/>"
                                      "<sprite name=\"w\" surface=\"sheet.bmp\" xoffset=\"7\" yoffset=\"8\"/>"
                                      "<font name=\"f\" surface=\"ok.bmp\"/></DPF_file>"),
         {"'z', its frame height (yoffset) is not above 0.\n", "'n', its frame height (yoffset) is not above 0.\n",
          "'w', its image and frame size make no sprite.\n", "'f', its image holds no font (code 255).\n",
          "blocks(4) does not match with imported ones(0)."},
         "i.dpf", 0},
        {"impossible bit count", doc("<DPF_file source=\"j.dpf\" totalblocks=\"4\">" + image("p", "d618.bmp") +
                                     "<tile name=\"q\" surface=\"d618.bmp\"/>"
                                     "<font name=\"r\" surface=\"d618.bmp\"/>"
                                     "<sprite name=\"s\" surface=\"d618.bmp\" xoffset=\"8\" yoffset=\"8\"/>"
                                     "</DPF_file>"),
         {"'p', the image file 'd618.bmp' could not be loaded.\n", "'q', the image file 'd618.bmp' could not be loaded.\n",
          "'r', the image file 'd618.bmp' could not be loaded.\n", "'s', the image file 'd618.bmp' could not be loaded.\n",
          "blocks(4) does not match with imported ones(0)."},
         "j.dpf", 0},
    };
    int ran = 0;
    for (const Case& c : cases) {
        std::string file = "case" + std::to_string(ran++) + ".xml";
        WriteFile(Path(file), c.xml);
        WriteFile(Path("fake.dpf"), "not an archive at all");
        Outcome r = Convert(file);
        EXPECT_EQ(Contains(r.out, "imported successfully") ? 0 : 1, r.status) << c.what;
        for (const std::string& e : c.expected) EXPECT_TRUE(Contains(r.out, e)) << c.what << "\n" << r.out;
        EXPECT_FALSE(FileExists("evil.dpf")) << c.what;
        if (c.archive) {
            EXPECT_EQ(c.blocks, LiveBlocks(c.archive)) << c.what;
        } else {
            EXPECT_EQ(std::string::npos, r.out.find("imported successfully")) << c.what;
        }
    }
}

TEST_F(TavrickTest, HostileArchives) {
    int dpf = Create("bad.dpf");
    ASSERT_GT(AddBytes(dpf, "short", "IMG", std::string(10, 'x')), 0);
    ASSERT_GT(AddBytes(dpf, "huge", "IMG", std::string(48, '\xFF')), 0);
    ASSERT_GT(AddBytes(dpf, "tile", "TILE2", std::string(200, '\x7F')), 0);
    ASSERT_GT(AddBytes(dpf, "old", "TILE", std::string(64, '\x01')), 0);
    ASSERT_GT(SaveImage(dpf, "fine", Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    Outcome r = Convert("bad.dpf");
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(Contains(r.out, "Exported 1 - Images 1 - Tiles 0")) << r.out;
    EXPECT_TRUE(Contains(r.out, "blocks(5) does not match with exported ones(1).")) << r.out;

    // Under a password (the tool has no way to be given one).
    ASSERT_EQ(1, IStuffDPF->Protect(Path("bad.dpf").c_str(), (const unsigned char*)"a password", 10));
    r = Convert("bad_secure.dpf");
    EXPECT_TRUE(Contains(r.out, " - Error: could not access to the given DPF. Is it password protected?\n")) << r.out;

    WriteFile(Path("junk.dpf"), std::string(3000, 'j'));
    r = Convert("junk.dpf");
    EXPECT_TRUE(Contains(r.out, " - Error: could not open the given DPF.\n")) << r.out;

    // Paths the description could not hold.
    std::string longName = std::string(124, 'l') + ".dpf";
    WriteFile(Path(longName), "");
    r = Convert(longName);
    EXPECT_TRUE(Contains(r.out, " - Error: could not open the given DPF.\n")) << r.out;
    dpf = Create("caf\xE9.dpf");
    ASSERT_GT(SaveImage(dpf, "fine", Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    r = Convert("caf\xE9.dpf");
    EXPECT_TRUE(Contains(r.out, " - Error: the DPF path is not UTF-8 text, which the XML cannot hold.\n")) << r.out;
    EXPECT_FALSE(FileExists(Path("caf\xE9.xml")));

    // Image files whose path would pass 127 characters are left out.
    std::string deep = std::string(100, 'd') + ".dpf";
    dpf = Create(deep);
    ASSERT_GT(SaveImage(dpf, "x", Pattern(2, 2, 24)), 0);
    ASSERT_GT(SaveImage(dpf, std::string(30, 'y'), Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    r = Convert(deep);
    EXPECT_TRUE(Contains(r.out, "\r - Warning: the file of block '" + std::string(30, 'y') +
                                    "' would have a path longer than 127 characters; block not exported.\n"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "Exported 1 - Images 1")) << r.out;
}

// ---------------------------------------------------------------------------
// Replacing blocks: a full disk or a kill loses none
// ---------------------------------------------------------------------------
typedef std::pair<std::string, std::string> BlockKey;  // type, name
typedef std::map<BlockKey, std::string> BlockBytes;

// Every live block of an archive file with its bytes; a block that does not
// load, or a second live block of one name and type, shows as such.
BlockBytes BlocksOf(const std::string& archive) {
    BlockBytes all;
    int dpf = IStuffDPF->Open(archive.c_str());
    if (dpf <= 0) return all;
    std::vector<BlockKey> keys;
    DPF_BlockData b;
    for (int r = IStuffDPF->FindFirst(dpf, &b); r == 1; r = IStuffDPF->FindNext(dpf, &b))
        if (strcmp(b.type, "DELETED") != 0) keys.push_back({b.type, b.name});
    for (const BlockKey& k : keys) {
        DPF_BlockData d;
        memset(&d, 0, sizeof(d));
        IStuffDPF->LoadBlock(dpf, k.first.c_str(), k.second.c_str(), &d);
        std::string bytes = d.data ? std::string(d.data, d.size) : "(does not load)";
        IStuffDPF->FreeBlock(&d);
        all[k] = all.count(k) ? "(held twice)" : bytes;
    }
    IStuffDPF->Close(dpf);
    return all;
}

// Each block of `before` is in `now` with its old bytes or those of `after`;
// blocks that only `after` has may be missing; nothing else is there.
void ExpectOldOrNew(const BlockBytes& before, const BlockBytes& after, const BlockBytes& now, const std::string& what) {
    for (const auto& b : before) {
        auto it = now.find(b.first);
        if (it == now.end()) {
            ADD_FAILURE() << what << ": block " << b.first.first << " '" << b.first.second << "' was lost";
            continue;
        }
        auto replaced = after.find(b.first);
        EXPECT_TRUE(it->second == b.second || (replaced != after.end() && it->second == replaced->second))
            << what << ": block " << b.first.first << " '" << b.first.second << "' holds neither version";
    }
    for (const auto& n : now) {
        auto added = after.find(n.first);
        if (before.count(n.first)) continue;
        EXPECT_TRUE(added != after.end() && added->second == n.second)
            << what << ": block " << n.first.first << " '" << n.first.second << "' should not be there";
    }
}

// The files of a folder whose names begin with prefix.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    while (struct dirent* e = d ? readdir(d) : 0)
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
    if (d) closedir(d);
    return names;
}

// A small tmpfs mounted on a folder while it lives (it needs root).
class SmallDisk {
public:
    SmallDisk(const std::string& folder, const char* size) : folder_(folder) {
        mkdir(folder.c_str(), 0700);
        std::string cmd = "mount -t tmpfs -o size=" + std::string(size) + " tmpfs '" + folder + "' 2>/dev/null";
        mounted_ = getuid() == 0 && system(cmd.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            EXPECT_EQ(0, system(("umount '" + folder_ + "'").c_str()));
        }
    }
    bool Mounted() const { return mounted_; }
    // Fills the disk up to `freePages` pages of 4 KiB with one file.
    void Fill(int freePages) {
        std::string filler = folder_ + "/filler";
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string page(4096, 'f');
        off_t size = 0;
        for (ssize_t n; (n = write(fd, page.data(), page.size())) > 0;) size += n;
        off_t keep = size - (off_t)freePages * 4096;
        ASSERT_EQ(0, ftruncate(fd, keep > 0 ? keep : 0));
        close(fd);
    }

private:
    std::string folder_;
    bool mounted_;
};

// A 24-bit copy of a surface, as a BMP file holds it.
SDL_Surface* BMPCopy(SDL_Surface* s) {
    SDL_Surface* like = SDL_CreateRGBSurface(SDL_SWSURFACE, 1, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* copy = SDL_ConvertSurface(s, like->format, SDL_SWSURFACE);
    SDL_FreeSurface(like);
    return copy;
}

// An archive game.dpf in folder with every kind of block the import replaces
// and a sound it leaves alone, exported to game.xml; then the description's
// image files change and it gains one element more, so that its import
// replaces every block with another content and adds one.
void ReplacementFixture(const std::string& folder) {
    int dpf = IStuffDPF->Create((folder + "/game.dpf").c_str());
    ASSERT_GT(dpf, 0);
    ASSERT_GT(SaveImage(dpf, "ball", Pattern(24, 20, 24)), 0);
    ASSERT_GT(SaveImage(dpf, "glow", Noise(20, 20)), 0);
    ASSERT_GT(SaveTile(dpf, "ground", Pattern(16, 8, 24), 1, 2, 8, 8), 0);
    ASSERT_GT(SaveSprite(dpf, "hero", sprfix::MakeSheet(3, 2, 8, 8, AllButLastCell), 8, 8), 0);
    FontLayout sans;
    ASSERT_GT(SaveFont(dpf, "sans", sans, 1, 255), 0);
    ASSERT_GT(AddBytes(dpf, "boom", "SND", std::string(3000, 's')), 0);
    IStuffDPF->Close(dpf);
    Outcome r = Tavrick(folder, {"game.dpf"});
    ASSERT_TRUE(Contains(r.out, "Exported 5 - Images 2 - Tiles 1 - Sprites 1 - Fonts 1")) << r.out;

    // New pixels that compress badly: each new block takes a few pages of a disk.
    SDL_Surface* ball = Noise(40, 30);
    SDL_Surface* ball24 = BMPCopy(ball);
    ASSERT_EQ(0, SDL_SaveBMP(ball24, (folder + "/game/img_ball.bmp").c_str()));
    SDL_FreeSurface(ball24);
    SDL_FreeSurface(ball);
    SDL_Surface* glow = Noise(40, 30);
    ASSERT_EQ(0, IImage->SavePNG((folder + "/game/img_glow.png").c_str(), glow, -1));
    SDL_FreeSurface(glow);
    SDL_Surface* ground = Noise(16, 32);
    SDL_Surface* ground24 = BMPCopy(ground);
    ASSERT_EQ(0, SDL_SaveBMP(ground24, (folder + "/game/tile_ground.bmp").c_str()));
    SDL_FreeSurface(ground24);
    SDL_FreeSurface(ground);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((folder + "/game.xml").c_str()));
    TiXmlElement extra("image");
    extra.SetAttribute("name", "extra");
    extra.SetAttribute("surface", "game/img_ball.bmp");
    extra.SetAttribute("alphablending", "per-surface");
    doc.RootElement()->InsertEndChild(extra);
    doc.RootElement()->SetAttribute("totalblocks", 6);
    ASSERT_TRUE(doc.SaveFile((folder + "/game.xml").c_str()));
}

const char kImportedAll[] = "Imported 6 - Images 3 - Tiles 1 - Sprites 1 - Fonts 1\r\n - XML imported successfully";

// The last progress line of a run ("" when there is none).
std::string LastCounts(const std::string& out) {
    size_t at = out.rfind(" - Total blocks ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\r', at) - at);
}

// The import in a process of its own (args: folder, description, n) whose
// n-th counted write fails (0: none fails, and the count is printed last).
int ImportFailingRole(const std::vector<std::string>& args) {
    if (args.size() != 3 || chdir(args[0].c_str()) != 0 || Kandorix.Init(0) != 1) _exit(2);
    long n = atol(args[2].c_str());
    WriteKill::Fail(n ? n : 1L << 40, 1);
    int ok = ImportXML(args[1].c_str());
    long calls = WriteKill::Calls();
    WriteKill::Arm(0);
    if (!n) printf("\ncounted %ld\n", calls);
    fflush(stdout);
    _exit(ok ? 0 : 1);
}
ChildRole importFailingRole("import-failing", ImportFailingRole);

// An import whose copy cannot replace the archive (its last write, the
// rename, fails) reports its blocks as not imported: the archive holds
// none of them, and it is as it was.
TEST_F(TavrickTest, AnImportThatCannotReplaceTheArchiveCountsNoBlock) {
    ReplacementFixture(dir);
    const std::string archive = Path("game.dpf"), original = ReadFile(archive);
    ChildProcess counting;
    ASSERT_TRUE(counting.Start("import-failing", {dir, "game.xml", "0"}));
    std::string out = counting.ReadRest();
    ASSERT_EQ(0, counting.Wait()) << out;
    size_t at = out.rfind("counted ");
    ASSERT_NE(std::string::npos, at) << out;
    const long writes = atol(out.c_str() + at + 8);
    WriteFile(archive, original);

    ChildProcess failing;
    ASSERT_TRUE(failing.Start("import-failing", {dir, "game.xml", std::to_string(writes)}));
    out = failing.ReadRest();
    EXPECT_NE(0, failing.Wait());
    EXPECT_TRUE(Contains(out, "Imported 6 - Images 3 - Tiles 1 - Sprites 1 - Fonts 1\r\n"
                              " - Error: the DPF('game.dpf') could not be put in place: Input/output error; it was "
                              "left as it was.\n"
                              " - Total blocks 6 - Imported 0 - Images 0 - Tiles 0 - Sprites 0 - Fonts 0\r\n"
                              " - Warning: existing XML blocks(6) does not match with imported ones(0).\n"))
        << out;
    EXPECT_TRUE(original == ReadFile(archive));
    EXPECT_EQ(std::vector<std::string>(), FilesStartingWith(dir, "tavrick.tmp."));
}

// The import in a process of its own (args: folder, description, n[, "stop"])
// that its n-th counted write kills (0: none), or stops when told so; exit
// code 0 when it succeeded.
int ImportRole(const std::vector<std::string>& args) {
    if (args.size() < 3 || args.size() > 4 || chdir(args[0].c_str()) != 0 || !freopen("/dev/null", "w", stdout))
        _exit(2);
    if (Kandorix.Init(0) != 1) _exit(3);
    if (args.size() == 4 && args[3] == "stop")
        WriteKill::Stop(atol(args[2].c_str()));
    else
        WriteKill::Arm(atol(args[2].c_str()));
    int ok = ImportXML(args[1].c_str());
    WriteKill::Arm(0);
    _exit(ok ? 0 : 1);
}
ChildRole importRole("import", ImportRole);

// Imports description in folder in a fresh child process (not a fork of this
// one, whose threads it would inherit without them) whose n-th counted write
// kills it (0: none): true when the kill came, false when the import ended.
bool ImportKilledAt(const std::string& folder, const std::string& description, long n) {
    ChildProcess import;
    EXPECT_TRUE(import.Start("import", {folder, description, std::to_string(n)}));
    int status = import.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "write " << n;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The import killed before each of its writes in turn, from the first to the
// last: every block the archive held loads afterwards, old or new, and the
// run that is not killed replaces them all; the working files the killed runs
// left are gone after it.
TEST_F(TavrickTest, ImportKilledAtEveryWriteLosesNoBlock) {
    ReplacementFixture(dir);
    const std::string archive = Path("game.dpf"), original = ReadFile(archive);
    const BlockBytes before = BlocksOf(archive);
    ASSERT_EQ(6u, before.size());
    ASSERT_FALSE(ImportKilledAt(dir, "game.xml", 0));
    const BlockBytes after = BlocksOf(archive);
    ASSERT_EQ(7u, after.size());
    int changed = 0;
    for (const auto& b : before) changed += after.at(b.first) != b.second;
    ASSERT_GE(changed, 3) << "the image, the PNG and the tile file changed";

    long n = 1;
    for (; n < 1000; ++n) {
        WriteFile(archive, original);
        bool killed = ImportKilledAt(dir, "game.xml", n);
        SCOPED_TRACE("killed at write " + std::to_string(n));
        BlockBytes now = BlocksOf(archive);
        if (!killed) {
            EXPECT_TRUE(now == after);
            break;
        }
        ExpectOldOrNew(before, after, now, "write " + std::to_string(n));
        if (HasFailure()) break;
    }
    EXPECT_GT(n, 10) << "the import writes more than that";
    std::cout << "killed before each of " << n - 1 << " writes\n";
    EXPECT_EQ(std::vector<std::string>(), FilesStartingWith(dir, "tavrick.tmp."));
}

// Whether process pid has ended (and waits to be reaped) or waits for a file
// lock, which /proc/locks shows as a line "<n>: -> FLOCK ADVISORY WRITE <pid> ...".
bool EndedOrWaitingForLock(pid_t pid) {
    std::string stat = ReadFile("/proc/" + std::to_string((long)pid) + "/stat");
    size_t name = stat.rfind(')');
    if (name != std::string::npos && stat.compare(name, 3, ") Z") == 0) return true;
    std::istringstream locks(ReadFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode;
        long holder = 0;
        if (words >> number >> arrow >> kind >> advisory >> mode >> holder && arrow == "->" && holder == (long)pid)
            return true;
    }
    return false;
}

// Polls until process pid has ended or waits for a lock; false only for a
// process that does neither for minutes (a hang).
bool WaitUntilEndedOrWaitingForLock(pid_t pid) {
    for (long polls = 0; polls < 1000000; ++polls) {
        if (EndedOrWaitingForLock(pid)) return true;
        usleep(200);
    }
    return false;
}

// Two imports into one archive at once, each adding a block of its own: the
// first is stopped once its working copy exists, the second starts meanwhile
// and goes as far as it can. Both blocks are in the archive afterwards,
// whether the imports copy it or create it (in a folder made for it).
TEST_F(TavrickTest, ImportsIntoOneArchiveTakeTurns) {
    SDL_Surface* s = Pattern(3, 3, 24);
    ASSERT_EQ(0, SDL_SaveBMP(s, Path("ok.bmp").c_str()));
    SDL_FreeSurface(s);
    int dpf = Create("game.dpf");
    ASSERT_GT(SaveImage(dpf, "old", Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    const struct {
        std::string archive, folder;
    } runs[] = {{"game.dpf", "."}, {"new/game.dpf", "new"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.archive);
        for (const std::string name : {"first", "second"})
            WriteFile(Path(name + ".xml"), "<DPF_file source=\"" + run.archive + "\" totalblocks=\"1\"><image name=\"" +
                                               name + "\" surface=\"ok.bmp\" alphablending=\"per-surface\"/>"
                                               "</DPF_file>");
        ChildProcess first, second;
        ASSERT_TRUE(first.Start("import", {dir, "first.xml", "1", "stop"}));
        ASSERT_TRUE(WIFSTOPPED(first.Wait(WUNTRACED)));
        ASSERT_FALSE(FilesStartingWith(Path(run.folder), "tavrick.tmp.").empty()) << "stopped with its working copy";
        ASSERT_TRUE(second.Start("import", {dir, "second.xml", "0"}));
        ASSERT_TRUE(WaitUntilEndedOrWaitingForLock(second.Pid())) << "the second import hangs";
        kill(first.Pid(), SIGCONT);
        int status = first.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        status = second.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const BlockBytes blocks = BlocksOf(Path(run.archive));
        EXPECT_TRUE(blocks.count({"IMG", "first"}));
        EXPECT_TRUE(blocks.count({"IMG", "second"})) << "the first import's copy replaced the second's archive";
    }
    EXPECT_TRUE(BlocksOf(Path("game.dpf")).count({"IMG", "old"}));
}

// The import over its archive on a disk that has 0, 1, 2, ... pages left:
// every block loads afterwards, old or new; when the import reports its
// failure the archive is as it was, and once there is room it replaces all.
TEST_F(TavrickTest, ImportOnAFullDiskLosesNoBlock) {
    const std::string folder = Path("disk");
    SmallDisk disk(folder, "1m");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
    ReplacementFixture(folder);
    const std::string archive = folder + "/game.dpf", original = ReadFile(archive);
    const BlockBytes before = BlocksOf(archive);
    Outcome r = Tavrick(folder, {"game.xml"});
    ASSERT_TRUE(Contains(r.out, kImportedAll)) << r.out;
    const BlockBytes after = BlocksOf(archive);
    ASSERT_EQ(7u, after.size());

    int pages = 0, failed = 0;
    for (; pages < 64; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        remove((folder + "/filler").c_str());
        WriteFile(archive, original);
        disk.Fill(pages);
        r = Tavrick(folder, {"game.xml"});
        BlockBytes now = BlocksOf(archive);
        ExpectOldOrNew(before, after, now, std::to_string(pages) + " pages");
        EXPECT_EQ(std::vector<std::string>(), FilesStartingWith(folder, "tavrick.tmp."));
        if (Contains(r.out, "Error!")) {
            ++failed;
            EXPECT_TRUE(original == ReadFile(archive)) << "a failed import leaves the archive as it was";
            std::string counts = LastCounts(r.out);
            EXPECT_TRUE(counts.empty() || Contains(counts, "Imported 0 - Images 0 -")) << r.out;
        } else if (!Contains(r.out, "does not match")) {
            EXPECT_TRUE(now == after) << r.out;
        }
        if (HasFailure()) {
            std::cout << r.out << "\n";
            break;
        }
        if (Contains(r.out, kImportedAll)) break;
    }
    EXPECT_GT(failed, 0) << "the first runs find no room";
    EXPECT_LT(pages, 64) << "the import never found room enough";
    remove((folder + "/filler").c_str());

    // An archive its user may not write is not replaced either.
    WriteFile(archive, original);
    ASSERT_EQ(0, system(("mount -o remount,ro '" + folder + "'").c_str()));
    r = Tavrick(folder, {"game.xml"});
    EXPECT_TRUE(Contains(r.out, " - Error: the DPF('game.dpf') can not be written: Read-only file system.\n"
                                " - Error: could not open/create the desired DPF('game.dpf').\n"))
        << r.out;
    EXPECT_TRUE(original == ReadFile(archive));
    ASSERT_EQ(0, system(("mount -o remount,rw '" + folder + "'").c_str()));
}

// An archive reached through a link stays a link, to the archive replaced;
// the replacement keeps the archive's permissions.
TEST_F(TavrickTest, ImportKeepsTheLinkAndModeOfTheArchive) {
    ASSERT_EQ(0, mkdir(Path("store").c_str(), 0700));
    ReplacementFixture(Path("store"));
    ASSERT_EQ(0, chmod(Path("store/game.dpf").c_str(), 0640));
    ASSERT_EQ(0, symlink("store/game.dpf", Path("linked.dpf").c_str()));
    std::string xml = ReadFile(Path("store/game.xml"));
    for (size_t at; (at = xml.find("\"game/")) != std::string::npos;) xml.replace(at, 6, "\"store/game/");
    xml.replace(xml.find("source=\"game.dpf\""), 17, "source=\"linked.dpf\"");
    WriteFile(Path("linked.xml"), xml);

    Outcome r = Convert("linked.xml");
    EXPECT_TRUE(Contains(r.out, kImportedAll)) << r.out;
    struct stat st;
    ASSERT_EQ(0, lstat(Path("linked.dpf").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(0, stat(Path("store/game.dpf").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
    EXPECT_EQ(7u, BlocksOf(Path("store/game.dpf")).size());
    EXPECT_EQ(std::vector<std::string>(), FilesStartingWith(dir, "tavrick.tmp."));
    EXPECT_EQ(std::vector<std::string>(), FilesStartingWith(Path("store"), "tavrick.tmp."));
}

// Paths are judged by where they lead, links followed: a link inside the
// import's folders that leads out of them takes the import nowhere (it wrote
// through `out`, a link to a folder beside, as if it were a subfolder),
// while links that stay inside, real subfolders and a working folder reached
// through a link work as before.
TEST_F(TavrickTest, ImportGoesNowhereALinkLeadsOutside) {
    TempFolder top("tavrick_links");
    ASSERT_FALSE(top.path.empty());
    const std::string root = top.path, bundle = root + "/bundle", victim = root + "/victim";
    ASSERT_EQ(0, mkdir(bundle.c_str(), 0700));
    ASSERT_EQ(0, mkdir(victim.c_str(), 0700));
    ASSERT_EQ(0, mkdir((bundle + "/sub").c_str(), 0700));
    int dpf = IStuffDPF->Create((victim + "/game.dpf").c_str());
    ASSERT_GT(SaveImage(dpf, "old", Pattern(2, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    SDL_Surface* s = Pattern(3, 3, 24);
    ASSERT_EQ(0, SDL_SaveBMP(s, (bundle + "/ok.bmp").c_str()));
    ASSERT_EQ(0, SDL_SaveBMP(s, (victim + "/img.bmp").c_str()));
    SDL_FreeSurface(s);
    const std::pair<const char*, const char*> links[] = {{"../victim", "bundle/out"},
                                                         {"../victim/game.dpf", "bundle/link.dpf"},
                                                         {"../victim/none.dpf", "bundle/dangling.dpf"},
                                                         {"sub", "bundle/current"},
                                                         {"bundle", "alias"}};
    for (const auto& l : links) ASSERT_EQ(0, symlink(l.first, (root + "/" + l.second).c_str())) << l.second;
    const std::string victimBefore = ReadFile(victim + "/game.dpf");

    const char* beyond = "refused, it leads beyond the working folder and the description's folder.\n";
    const char* absolute = "refused, it is an absolute path outside the description's folder.\n";
    struct Case {
        std::string source, image, runIn;  // runIn: where the tool runs, below root
        std::string expected;              // in the output
        std::string archive;               // below root, with the one block; empty when refused
    };
    const Case cases[] = {
        {"out/game.dpf", "ok.bmp", "bundle", beyond, ""},
        {"out/new.dpf", "ok.bmp", "bundle", beyond, ""},
        {"out/deeper/new.dpf", "ok.bmp", "bundle", beyond, ""},
        {root + "/bundle/out/abs.dpf", "ok.bmp", "bundle", absolute, ""},
        {"link.dpf", "ok.bmp", "bundle", beyond, ""},
        {"dangling.dpf", "ok.bmp", "bundle", "refused, it leads through a link or folder that cannot be followed.\n",
         ""},
        {"images.dpf", "out/img.bmp", "bundle",
         "'a', its image path leads beyond the working folder and the description's folder.\n", ""},
        {"images.dpf", root + "/bundle/out/img.bmp", "bundle",
         "'a', its image path is absolute and outside the description's folder.\n", ""},
        {"game.dpf", "ok.bmp", "bundle", "Imported 1 - Images 1", "bundle/game.dpf"},
        {"sub/game.dpf", "sub/../ok.bmp", "bundle", "'a', its image path has a '..' component", ""},
        {"sub/game.dpf", "./ok.bmp", "bundle", "Imported 1 - Images 1", "bundle/sub/game.dpf"},
        {"new/deep/game.dpf", "ok.bmp", "bundle", "Imported 1 - Images 1", "bundle/new/deep/game.dpf"},
        {"current/inside.dpf", "current/../ok.bmp", "bundle", "'..' component", ""},
        {"current/inside.dpf", root + "/alias/ok.bmp", "bundle", "Imported 1 - Images 1", "bundle/sub/inside.dpf"},
        {"fromalias.dpf", "ok.bmp", "alias", "Imported 1 - Images 1", "bundle/fromalias.dpf"},
        {root + "/alias/abs.dpf", "ok.bmp", "bundle", "Imported 1 - Images 1", "bundle/abs.dpf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " with " + c.image + " in " + c.runIn);
        WriteFile(bundle + "/case.xml", "<DPF_file source=\"" + c.source + "\" totalblocks=\"1\"><image name=\"a\" "
                                        "surface=\"" + c.image + "\" alphablending=\"per-surface\"/></DPF_file>");
        Outcome r = Tavrick(root + "/" + c.runIn, {"case.xml"});
        EXPECT_TRUE(Contains(r.out, c.expected)) << r.out;
        if (!c.archive.empty()) {
            EXPECT_EQ(0, r.status) << r.out;
            EXPECT_EQ(1, LiveBlocksAt(root + "/" + c.archive));
        }
        EXPECT_EQ(std::set<std::string>({"game.dpf", "img.bmp"}), FolderEntries(victim));
        EXPECT_TRUE(victimBefore == ReadFile(victim + "/game.dpf")) << "the archive beyond the link changed";
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000000;
}

// What the converter makes is as open as the user's umask lets new files
// (0666) and folders (0777) be: the archive and its folders that an import
// creates, the folder, description and image files of an export. An archive
// it replaces keeps its own mode.
TEST_F(TavrickTest, WhatItMakesFollowsTheUmask) {
    SDL_Surface* s = Pattern(3, 3, 24);
    ASSERT_EQ(0, SDL_SaveBMP(s, Path("ok.bmp").c_str()));
    SDL_FreeSurface(s);
    for (int mask : {022, 027, 077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        const std::string top = "new" + std::to_string(mask), archive = top + "/sub/game.dpf";
        const mode_t file = 0666 & ~mask, folder = 0777 & ~mask;
        RunOptions o;
        o.umask = mask;
        WriteFile(Path("made.xml"), "<DPF_file source=\"" + archive + "\" totalblocks=\"1\">"
                                    "<image name=\"a\" surface=\"ok.bmp\" alphablending=\"per-surface\"/></DPF_file>");
        Outcome r = RunTavrick(dir, {"made.xml"}, o);
        ASSERT_TRUE(Contains(r.out, "Imported 1 - Images 1")) << r.out;
        EXPECT_EQ(folder, ModeOf(Path(top)));
        EXPECT_EQ(folder, ModeOf(Path(top + "/sub")));
        EXPECT_EQ(file, ModeOf(Path(archive)));

        r = RunTavrick(dir, {archive}, o);
        ASSERT_TRUE(Contains(r.out, "Exported 1 - Images 1")) << r.out;
        EXPECT_EQ(folder, ModeOf(Path(top + "/sub/game")));
        EXPECT_EQ(file, ModeOf(Path(top + "/sub/game.xml")));
        EXPECT_EQ(file, ModeOf(Path(top + "/sub/game/img_a.bmp")));

        ASSERT_EQ(0, chmod(Path(archive).c_str(), 0604));
        r = RunTavrick(dir, {"made.xml"}, o);
        ASSERT_TRUE(Contains(r.out, "XML imported successfully")) << r.out;
        EXPECT_EQ(0604u, ModeOf(Path(archive))) << "a replaced archive keeps its mode";
    }
}

// An archive named by its absolute path is described with absolute paths
// inside the description's folder, which its import takes, however the
// description itself is named; the same paths from another folder are not.
// The folder is a short one of its own: below the build tree the described
// paths would pass the tool's 127 characters wherever the checkout lies deep.
TEST_F(TavrickTest, ADescriptionOfAnAbsolutePathImportsAgain) {
    TempFolder folder("tavrick_abs");
    ASSERT_FALSE(folder.path.empty());
    const std::string abs = folder.path, base = abs.substr(strlen("/tmp/"));
    int dpf = IStuffDPF->Create((abs + "/game.dpf").c_str());
    ASSERT_GT(SaveImage(dpf, "ball", Pattern(3, 2, 24)), 0);
    IStuffDPF->Close(dpf);
    Outcome out = Tavrick(dir, {abs + "/game.dpf"});
    ASSERT_TRUE(Contains(out.out, "Exported 1 - Images 1")) << out.out;
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((abs + "/game.xml").c_str()));
    EXPECT_EQ(abs + "/game.dpf", Attribute(doc.RootElement(), "source"));
    EXPECT_EQ(abs + "/game/img_ball.bmp", Attribute(doc.RootElement()->FirstChildElement(), "surface"));

    const char* done = "Imported 1 - Images 1 - Tiles 0 - Sprites 0 - Fonts 0\r\n - XML imported successfully";
    const struct {
        std::string folder, name;  // where the tool runs, the description it is given
    } runs[] = {{dir, abs + "/game.xml"}, {"/tmp", base + "/./game.xml"}, {abs, "game.xml"}};
    for (const auto& run : runs) {
        Outcome back = Tavrick(run.folder, {run.name});
        EXPECT_TRUE(Contains(back.out, done)) << run.name << "\n" << back.out;
    }
    ASSERT_EQ(0, mkdir(Path("elsewhere").c_str(), 0700));
    WriteFile(Path("elsewhere/game.xml"), ReadFile(abs + "/game.xml"));
    Outcome moved = Convert("elsewhere/game.xml");
    EXPECT_TRUE(Contains(moved.out, "refused, it is an absolute path outside the description's folder.\n")) << moved.out;
    EXPECT_EQ(1, LiveBlocksAt(abs + "/game.dpf"));
}

// An archive named only ".dpf" has an empty base name: its image files go
// beside it, not to the root of the file system.
TEST_F(TavrickTest, ExportOfABareExtensionWritesBesideTheArchive) {
    const std::string probe = "/img_tavrick bare extension.bmp";
    bool existed = FileExists(probe);
    ASSERT_EQ(0, mkdir(Path("sub").c_str(), 0700));
    int dpf = IStuffDPF->Create(Path("sub/.dpf").c_str());
    ASSERT_GT(SaveImage(dpf, "tavrick bare extension", Pattern(3, 2, 24)), 0);
    IStuffDPF->Close(dpf);

    Outcome here = Tavrick(Path("sub"), {".dpf"});
    EXPECT_TRUE(Contains(here.out, "Exported 1 - Images 1")) << here.out;
    TiXmlDocument doc;
    ASSERT_TRUE(Load("sub/.xml", &doc));
    EXPECT_EQ("img_tavrick bare extension.bmp", Attribute(doc.RootElement()->FirstChildElement(), "surface"));
    EXPECT_TRUE(FileExists(Path("sub/img_tavrick bare extension.bmp")));
    Outcome back = Tavrick(Path("sub"), {".xml"});
    EXPECT_TRUE(Contains(back.out, "Imported 1 - Images 1 - Tiles 0 - Sprites 0 - Fonts 0\r\n - XML imported successfully"))
        << back.out;

    Outcome above = Convert("sub/.dpf");
    EXPECT_TRUE(Contains(above.out, "Exported 1 - Images 1")) << above.out;
    ASSERT_TRUE(Load("sub/.xml", &doc));
    EXPECT_EQ("sub/img_tavrick bare extension.bmp", Attribute(doc.RootElement()->FirstChildElement(), "surface"));
    EXPECT_TRUE(FileExists(Path("sub")));

    EXPECT_FALSE(!existed && FileExists(probe)) << "written at the root";
    if (!existed) remove(probe.c_str());
}

}  // namespace
