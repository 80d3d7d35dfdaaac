// Sound and video: ISoundFX->SoundPlay against the mixer's own
// Mix_PlayChannelTimed per call; loading N sounds from "SND" blocks of one
// archive (ISoundFX->SoundLoad) against Mix_LoadWAV from N files; loading a
// ten-second Ogg music file (ISoundFX->MusicLoad) against Mix_LoadMUS; the
// video's display path (VideoHookMPEG: effect, blit and flip of one 640 x 480
// frame) without an effect and with three effects, and whole playbacks of
// the test clip scaled to 640 x 480, with their frames per second.
#include <SDL/SDL_mixer.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "BenchSupport.h"
#include "core/Core.h"

namespace {

const char* kArchive = "bench_media.dpf";
const int kSounds = 16;

std::string SoundName(int i) { return "sound" + std::to_string(i); }
std::string SoundFile(int i) { return "bench_" + SoundName(i) + ".wav"; }

// N tenth-of-a-second stereo sounds, as files and as blocks of one archive.
void WriteSounds() {
    remove(kArchive);
    int dpf = IStuffDPF->Create(kArchive);
    if (dpf <= 0) abort();
    for (int i = 0; i < kSounds; ++i) {
        std::string bytes = MakeWAV(2, 22050, 16, 2205 + i);
        FILE* f = fopen(SoundFile(i).c_str(), "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
        fclose(f);
        if (ISoundFX->SoundImport(dpf, SoundName(i).c_str(), SoundFile(i).c_str()) <= 0) abort();
    }
    IStuffDPF->Close(dpf);
}

void BM_SoundPlay(benchmark::State& state) {
    int id = ISoundFX->SoundLoad(SoundFile(0).c_str());
    for (auto _ : state) ISoundFX->SoundPlay(0, id, 0);
    ISoundFX->ChannelStop(-1);
    ISoundFX->SoundFree(id);
}

void BM_Mix_PlayChannelTimed(benchmark::State& state) {
    Mix_Chunk* chunk = Mix_LoadWAV(SoundFile(0).c_str());
    for (auto _ : state) benchmark::DoNotOptimize(Mix_PlayChannelTimed(0, chunk, 0, -1));
    Mix_HaltChannel(-1);
    Mix_FreeChunk(chunk);
}

// One iteration loads all N sounds and frees them again.
void BM_SoundLoadFromArchive(benchmark::State& state) {
    int ids[kSounds];
    for (auto _ : state) {
        int dpf = IStuffDPF->Open(kArchive);
        for (int i = 0; i < kSounds; ++i) ids[i] = ISoundFX->SoundLoad(dpf, SoundName(i).c_str());
        IStuffDPF->Close(dpf);
        for (int i = 0; i < kSounds; ++i) {
            if (ids[i] < 0) {
                state.SkipWithError("load failed");
                return;
            }
            ISoundFX->SoundFree(ids[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSounds);
}

void BM_Mix_LoadWAV(benchmark::State& state) {
    Mix_Chunk* chunks[kSounds];
    for (auto _ : state) {
        for (int i = 0; i < kSounds; ++i) chunks[i] = Mix_LoadWAV(SoundFile(i).c_str());
        for (int i = 0; i < kSounds; ++i) {
            if (!chunks[i]) {
                state.SkipWithError("load failed");
                return;
            }
            Mix_FreeChunk(chunks[i]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSounds);
}

// Ten seconds of stereo Ogg Vorbis at 44100 Hz and 128 kbit/s, as a file.
const char* kTune = "bench_tune.ogg";

void WriteTune() {
    std::string bytes = MakeOgg(2, 44100, 441000, 128000);
    FILE* f = fopen(kTune, "wb");
    if (bytes.empty() || !f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
}

// One iteration loads the music from its file and frees it again.
void BM_MusicLoad(benchmark::State& state) {
    for (auto _ : state) {
        int id = ISoundFX->MusicLoad(kTune);
        if (id < 0) {
            state.SkipWithError("load failed");
            return;
        }
        ISoundFX->MusicFree(id);
    }
}

void BM_Mix_LoadMUS(benchmark::State& state) {
    for (auto _ : state) {
        Mix_Music* music = Mix_LoadMUS(kTune);
        if (!music) {
            state.SkipWithError("load failed");
            return;
        }
        Mix_FreeMusic(music);
    }
}

// The two loads in turn (RunInTurn), held to at most 1.2 times the mixer's.
void BM_MusicLoad_InTurn(benchmark::State& state) {
    bool loaded = true;
    double kit = 0, mixer = 0;
    RunInTurn(
        state,
        [&] {
            int id = ISoundFX->MusicLoad(kTune);
            loaded = loaded && id >= 0;
            if (id >= 0) ISoundFX->MusicFree(id);
        },
        [&] {
            Mix_Music* music = Mix_LoadMUS(kTune);
            loaded = loaded && music;
            if (music) Mix_FreeMusic(music);
        },
        &kit, &mixer);
    if (!loaded) state.SkipWithError("load failed");
    ReportTarget(state, "kit_per_Mix_LoadMUS", mixer > 0 ? kit / mixer : 0, 1.2);
}

// ---------------------------------------------------------------------------
// Video
// ---------------------------------------------------------------------------
std::string Clip() {
    const char* src = getenv("KANDORIX_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/media/fixtures/clip.m1v";
}

SDL_Surface* FrameLike(const SDL_Surface* screen) {
    const SDL_PixelFormat* f = screen->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 480, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, 0);
}

// The display callback on its own: frames per second it can show.
void BM_VideoHook(benchmark::State& state) {
    SDL_Surface* screen = Kandorix.screen;
    sBackbuffer1 = FrameLike(screen);
    sBackbuffer2 = FrameLike(screen);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ((Uint32*)((Uint8*)sBackbuffer1->pixels + y * sBackbuffer1->pitch))[x] =
                SDL_MapRGB(sBackbuffer1->format, (Uint8)x, (Uint8)y, (Uint8)(x ^ y));
    IVideo->SetPosition(0, 0);
    IVideo->SetFX((int)state.range(0));
    for (auto _ : state) VideoHookMPEG(sBackbuffer1, 0, 0, 640, 480);
    state.SetItemsProcessed(state.iterations());
    SDL_FreeSurface(sBackbuffer1);
    SDL_FreeSurface(sBackbuffer2);
    sBackbuffer1 = sBackbuffer2 = 0;
    IVideo->SetFX(0);
}

// Whole playbacks: the decoder paces the frames at the clip's 25 per second,
// so this shows whether an effect makes it drop frames.
void BM_PlayMPEG(benchmark::State& state) {
    IVideo->SetFX((int)state.range(0));
    int frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        IVideo->SetScale(640, 480);
        IVideo->SetPosition(0, 0);
        Uint32 start = SDL_GetTicks();
        if (!IVideo->PlayMPEG(Clip().c_str(), 0, 0)) {
            state.SkipWithError("playback failed");
            return;
        }
        seconds += (SDL_GetTicks() - start) / 1000.0;
        frames += iCurrentFrame;
    }
    state.counters["frames_per_second"] = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_playback"] = (double)frames / (double)state.iterations();
    IVideo->SetFX(0);
}

}  // namespace

BENCHMARK(BM_SoundPlay);
BENCHMARK(BM_Mix_PlayChannelTimed);
BENCHMARK(BM_SoundLoadFromArchive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix_LoadWAV)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MusicLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mix_LoadMUS)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MusicLoad_InTurn)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Effects: 0 none, 6 negative (per pixel), 2 wave (row blits), 10 tint (2 x 2 blocks).
BENCHMARK(BM_VideoHook)->Arg(0)->Arg(6)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayMPEG)->Arg(0)->Arg(6)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (!OpenBenchScreen()) return 1;
    if (ISoundFX->Init(22050, AUDIO_S16SYS, 2, 1024) != 1) return 1;
    WriteSounds();
    WriteTune();
    NameProcessor();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Kandorix.Quit();
    return 0;
}
