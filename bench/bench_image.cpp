// Image files into screen-format surfaces: IImage->LoadPNG / LoadBMP and
// LoadIMG against SDL_image's IMG_Load (followed, as an SDL_image program does,
// by SDL_DisplayFormat or SDL_DisplayFormatAlpha when the image is not in the
// screen's format already), on the same files, onto a 32-bit dummy screen.
// Files: PNG (RGB, RGBA, palette, written by IImage->SavePNG at level 6) and
// BMP (8-bit palette and 24-bit written by SDL, 32-bit in the screen's own
// format written here), each at two sizes. Hostile PNGs: a 1 x 1 image
// whose IHDR is followed by a text or metadata chunk that claims 0x3FFFFFFF
// bytes, then IEND (57 bytes), against LoadPNG of the same image without it.
// And a 64 x 64 image loaded from archives of 16 to 16,384 blocks, by the
// archive's file name and through an open handle, against the same load from
// the archive of 16 blocks.
#include <SDL/SDL_image.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/Core.h"

namespace {

enum Kind { PNG_RGB, PNG_RGBA, PNG_PAL, BMP_PAL, BMP_24, BMP_32 };
const char* const kKindName[] = {"png_rgb", "png_rgba", "png_pal", "bmp_pal8", "bmp_24", "bmp_32"};
const int kSizes[][2] = {{256, 192}, {1024, 768}};

std::string FileName(int kind, int size) {
    return std::string("bench_") + kKindName[kind] + "_" + std::to_string(kSizes[size][0]) + "x" +
           std::to_string(kSizes[size][1]) + (kind <= PNG_PAL ? ".png" : ".bmp");
}

// A picture with gradients and noise, so that zlib has real work to do.
SDL_Surface* MakePicture(int w, int h, int bpp, Uint32 amask) {
    SDL_Surface* s = bpp == 8 ? SDL_CreateRGBSurface(0, w, h, 8, 0, 0, 0, 0)
                              : SDL_CreateRGBSurface(0, w, h, bpp, 0xFF, 0xFF00, 0xFF0000, amask);
    if (bpp == 8) {
        SDL_Color cols[256];
        for (int i = 0; i < 256; ++i) cols[i] = {(Uint8)i, (Uint8)(i * 3), (Uint8)(255 - i), 0};
        SDL_SetColors(s, cols, 0, 256);
    }
    srand(7);
    SDL_LockSurface(s);
    for (int y = 0; y < h; ++y) {
        Uint8* row = (Uint8*)s->pixels + y * s->pitch;
        for (int x = 0; x < w * s->format->BytesPerPixel; ++x) row[x] = (Uint8)((x + y * 2) ^ (rand() & 15));
    }
    SDL_UnlockSurface(s);
    return s;
}

// A 32-bit BI_RGB BMP (bottom-up rows of blue, green, red, unused bytes): SDL
// reads it with the masks 0xFF0000, 0xFF00, 0xFF, the dummy screen's format.
void Write32BitBmp(const std::string& name, int w, int h) {
    std::string b(54 + (size_t)w * h * 4, '\0');
    auto put = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = (char)(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, (uint32_t)b.size(), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, (uint32_t)w, 4);
    put(22, (uint32_t)h, 4);
    put(26, 1, 2);
    put(28, 32, 2);
    put(34, (uint32_t)(b.size() - 54), 4);
    srand(7);
    for (size_t i = 54; i < b.size(); ++i) b[i] = (char)((i * 3) ^ (rand() & 15));
    FILE* f = fopen(name.c_str(), "wb");
    if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) abort();
    fclose(f);
}

void WriteFiles() {
    for (int size = 0; size < 2; ++size) {
        int w = kSizes[size][0], h = kSizes[size][1];
        struct {
            int kind, bpp;
            Uint32 amask;
        } made[] = {{PNG_RGB, 24, 0}, {PNG_RGBA, 32, 0xFF000000}, {PNG_PAL, 8, 0}, {BMP_PAL, 8, 0}, {BMP_24, 24, 0}};
        for (const auto& m : made) {
            SDL_Surface* s = MakePicture(w, h, m.bpp, m.amask);
            std::string name = FileName(m.kind, size);
            int ok = m.kind <= PNG_PAL ? IImage->SavePNG(name.c_str(), s, 6) == 0 : SDL_SaveBMP(s, name.c_str()) == 0;
            SDL_FreeSurface(s);
            if (!ok) abort();
        }
        Write32BitBmp(FileName(BMP_32, size), w, h);
    }
}

// The surface in the screen's format as an SDL_image program makes it.
SDL_Surface* PeerLoad(const char* file) {
    SDL_Surface* s = IMG_Load(file);
    if (!s) return 0;
    const SDL_PixelFormat *a = s->format, *b = Kandorix.screen->format;
    if (a->BytesPerPixel == b->BytesPerPixel && a->Rmask == b->Rmask && a->Gmask == b->Gmask &&
        a->Bmask == b->Bmask && a->Amask == b->Amask)
        return s;
    SDL_Surface* d = s->format->Amask ? SDL_DisplayFormatAlpha(s) : SDL_DisplayFormat(s);
    SDL_FreeSurface(s);
    return d;
}

enum Loader { OWN, LOAD_IMG, PEER, PEER_DECODE_ONLY };

void BM_Load(benchmark::State& state, Loader loader) {
    int kind = (int)state.range(0), size = (int)state.range(1);
    std::string name = FileName(kind, size);
    const char* file = name.c_str();
    for (auto _ : state) {
        SDL_Surface* s = loader == PEER               ? PeerLoad(file)
                         : loader == PEER_DECODE_ONLY ? IMG_Load(file)
                         : loader == LOAD_IMG         ? IImage->LoadIMG(file)
                         : kind <= PNG_PAL            ? IImage->LoadPNG(file)
                                                      : IImage->LoadBMP(file);
        if (!s) {
            state.SkipWithError("load failed");
            return;
        }
        benchmark::DoNotOptimize(s->pixels);
        SDL_FreeSurface(s);
    }
    state.SetLabel(name);
}

void Files(benchmark::internal::Benchmark* b) {
    for (int kind = PNG_RGB; kind <= BMP_32; ++kind)
        for (int size = 0; size < 2; ++size) b->Args({kind, size});
}

// SDL_image reads the fourth byte of a 32-bit BMP as alpha, so its surface
// needs SDL_DisplayFormatAlpha where the kit's needs nothing: IMG_Load alone
// is the decoding reference there.
void Files32(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 2; ++size) b->Args({BMP_32, size});
}

const char* const kHugeChunks[] = {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"};
const char* const kPlain1x1 = "bench_plain_1x1.png";

std::string HugeChunkFile(int chunk) { return std::string("bench_huge_") + kHugeChunks[chunk] + ".png"; }

void WriteBytes(const std::string& name, const std::string& bytes) {
    FILE* f = fopen(name.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
}

// The hostile files from the kit's own 1 x 1 PNG: its signature and IHDR,
// the chunk's length and type (no data follows; the CRC bytes are never
// reached), and its IEND.
void WriteHugeChunkFiles() {
    SDL_Surface* s = MakePicture(1, 1, 24, 0);
    if (IImage->SavePNG(kPlain1x1, s, 6) != 0) abort();
    SDL_FreeSurface(s);
    FILE* f = fopen(kPlain1x1, "rb");
    char buf[4096];
    size_t n = f ? fread(buf, 1, sizeof(buf), f) : 0;
    if (f) fclose(f);
    std::string plain(buf, n);
    if (plain.size() < 45) abort();
    for (int chunk = 0; chunk < 6; ++chunk) {
        std::string claim("\x3F\xFF\xFF\xFF", 4);
        claim += kHugeChunks[chunk];
        claim += std::string(4, '\0');
        WriteBytes(HugeChunkFile(chunk), plain.substr(0, 33) + claim + plain.substr(plain.size() - 12));
    }
}

// Milliseconds per LoadPNG of a hostile file (which must be refused),
// against the plain 1 x 1 image: target at most 10 ms.
void BM_HugeChunk(benchmark::State& state) {
    std::string hostile = HugeChunkFile((int)state.range(0));
    double ours = 0, reference = 0;
    bool refused = true, plainLoads = true;
    RunInTurn(
        state,
        [&] {
            SDL_Surface* s = IImage->LoadPNG(hostile.c_str());
            if (s) refused = false, SDL_FreeSurface(s);
        },
        [&] {
            SDL_Surface* s = IImage->LoadPNG(kPlain1x1);
            if (!s) plainLoads = false;
            SDL_FreeSurface(s);
        },
        &ours, &reference);
    if (!refused || !plainLoads) {
        state.SkipWithError(!refused ? "the hostile file loaded" : "the plain file did not load");
        return;
    }
    double n = (double)state.iterations();
    state.counters["plain_1x1_ms"] = reference * 1000 / n;
    ReportTarget(state, "ms_per_load", ours * 1000 / n, 10);
    state.SetLabel(kHugeChunks[state.range(0)]);
}

// ---------------------------------------------------------------------------
// An image from an archive, by the archive's file name and through a handle
// ---------------------------------------------------------------------------
const char* const kSprite = "sprite";  // the 64 x 64 image, the archive's last block

std::string ArchiveOf(int blocks) { return "bench_image_" + std::to_string(blocks) + "_blocks.dpf"; }

// An archive of `blocks` blocks: 8 x 8 images (a game's small sprites and
// tiles) and, last, the 64 x 64 picture that the benchmarks load.
void WriteArchive(int blocks) {
    std::string path = ArchiveOf(blocks);
    unlink(path.c_str());
    int dpf = IStuffDPF->Create(path.c_str());
    SDL_Surface* small = MakePicture(8, 8, 32, 0);
    SDL_Surface* sprite = MakePicture(64, 64, 32, 0);
    int ok = dpf > 0;
    for (int i = 0; ok && i + 1 < blocks; ++i) ok = IImage->Save(dpf, ("tile" + std::to_string(i)).c_str(), small) > 0;
    ok = ok && IImage->Save(dpf, kSprite, sprite) > 0;
    SDL_FreeSurface(small);
    SDL_FreeSurface(sprite);
    if (!ok || IStuffDPF->Close(dpf) != 0) abort();
}

const int kArchiveBlocks[] = {16, 256, 4096, 16384};

// Written once per run, by the first benchmark that loads from them.
void WriteArchives() {
    static bool written = false;
    if (written) return;
    for (int blocks : kArchiveBlocks) WriteArchive(blocks);
    written = true;
}

int LoadSprite(const std::string& archive) {
    SDL_Surface* s = IImage->Load(archive.c_str(), kSprite);
    if (!s) return 0;
    benchmark::DoNotOptimize(s->pixels);
    SDL_FreeSurface(s);
    return 1;
}

int LoadSprite(int dpf) {
    SDL_Surface* s = IImage->Load(dpf, kSprite);
    if (!s) return 0;
    benchmark::DoNotOptimize(s->pixels);
    SDL_FreeSurface(s);
    return 1;
}

// IImage->Load(file, name) from the archive of range(0) blocks and from the
// one of 16, in turn: each opens the archive, loads and closes it again. The
// cost may not grow with the archive: at most 1.5 times that of 16 blocks.
void BM_LoadByName_InTurn(benchmark::State& state) {
    WriteArchives();
    std::string big = ArchiveOf((int)state.range(0)), small = ArchiveOf(16);
    int loaded = LoadSprite(big) && LoadSprite(small);  // the table's first Opens check the CRC
    double kit = 0, reference = 0;
    RunInTurn(state, [&] { loaded &= LoadSprite(big); }, [&] { loaded &= LoadSprite(small); }, &kit, &reference);
    if (!loaded) state.SkipWithError("load failed");
    ReportTarget(state, "per_16_blocks", reference > 0 ? kit / reference : 0, 1.5);
}

// IImage->Load(handle, name) from the archive of range(0) blocks, held open,
// and from the one of 16 in turn (both open at once: the table holds two).
void BM_LoadByHandle_InTurn(benchmark::State& state) {
    WriteArchives();
    int big = IStuffDPF->Open(ArchiveOf((int)state.range(0)).c_str()), small = IStuffDPF->Open(ArchiveOf(16).c_str());
    int loaded = big > 0 && small > 0 && LoadSprite(big) && LoadSprite(small);  // the first Search builds the index
    double kit = 0, reference = 0;
    RunInTurn(state, [&] { loaded &= LoadSprite(big); }, [&] { loaded &= LoadSprite(small); }, &kit, &reference);
    IStuffDPF->Close(big);
    IStuffDPF->Close(small);
    if (!loaded) state.SkipWithError("load failed");
    state.counters["per_16_blocks"] = reference > 0 ? kit / reference : 0;
}

void ArchiveSizes(benchmark::internal::Benchmark* b) {
    for (int blocks : kArchiveBlocks) b->Arg(blocks);
    b->ArgName("blocks")->UseManualTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(BM_HugeChunk)->DenseRange(0, 5)->UseManualTime()->Unit(benchmark::kMicrosecond);

// "own" is LoadPNG for PNG files and LoadBMP for BMP files.
BENCHMARK_CAPTURE(BM_Load, own, OWN)->Apply(Files)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Load, LoadIMG, LOAD_IMG)->Apply(Files)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Load, IMG_Load, PEER)->Apply(Files)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Load, IMG_Load_decode_only, PEER_DECODE_ONLY)->Apply(Files32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadByName_InTurn)->Apply(ArchiveSizes);
BENCHMARK(BM_LoadByHandle_InTurn)->Apply(ArchiveSizes);

int main(int argc, char** argv) {
    if (!OpenBenchScreen()) return 1;
    WriteFiles();
    WriteHugeChunkFiles();
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Kandorix.Quit();
    return 0;
}
