// Demo scene of sound, music and video: a short beep ("SND" block) and a
// four-channel tune ("MUS" block) made by code and kept in the demo's
// archive; the tune loops while the beep sounds each time the ball's row
// crosses the screen's middle; a bar shows the beeps. At the first logic
// frame a half-second MPEG clip plays centred, twice its size, as negatives.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Demo.h"

namespace {

int g_beep = -1;
int g_tune = -1;
int g_beeps = 0;
int g_videoFrames = 0;

void PutLE(std::string& s, unsigned v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += (char)(v >> (8 * i));
}

// A tenth of a second of a falling tone, mono 16-bit PCM at 22050 Hz.
std::string MakeBeep() {
    const int rate = 22050, frames = 2205;
    std::string data;
    for (int i = 0; i < frames; ++i) {
        double f = 880 - 400.0 * i / frames;
        PutLE(data, (unsigned)(short)(9000 * sin(2 * 3.14159265 * f * i / rate) * (1.0 - (double)i / frames)), 2);
    }
    std::string s = "RIFF";
    PutLE(s, 36 + (unsigned)data.size(), 4);
    s += "WAVEfmt ";
    PutLE(s, 16, 4);
    PutLE(s, 1, 2);
    PutLE(s, 1, 2);
    PutLE(s, rate, 4);
    PutLE(s, rate * 2, 4);
    PutLE(s, 2, 2);
    PutLE(s, 16, 2);
    s += "data";
    PutLE(s, (unsigned)data.size(), 4);
    return s + data;
}

// A module of one pattern: a square-wave sample playing a small tune.
std::string MakeTune() {
    std::string s(20, '\0');
    memcpy(&s[0], "kandorix demo", 13);
    for (int i = 0; i < 31; ++i) {
        std::string rec(22, '\0');
        unsigned words = i == 0 ? 16 : 0;
        rec += (char)(words >> 8);
        rec += (char)words;
        rec += (char)0;
        rec += (char)(i == 0 ? 40 : 0);  // volume
        rec += std::string("\0\0", 2);
        rec += (char)0;
        rec += (char)(i == 0 ? words : 1);  // loop the whole sample
        s += rec;
    }
    s += (char)1;
    s += (char)127;
    s += std::string(128, '\0');
    s += "M.K.";
    static const unsigned periods[] = {428, 381, 339, 320, 285, 320, 339, 381};
    std::string pattern(64 * 16, '\0');
    for (int row = 0; row < 64; row += 8) {
        unsigned p = periods[(row / 8) % 8];
        size_t at = (size_t)row * 16;
        pattern[at] = (char)(p >> 8);
        pattern[at + 1] = (char)p;
        pattern[at + 2] = (char)0x10;  // sample 1
    }
    s += pattern;
    for (int i = 0; i < 32; ++i) s += (char)(i < 16 ? 90 : -90);
    return s;
}

// Imports bytes as a block through a file, as an application imports its own.
void Store(int dpf, const char* name, const std::string& bytes, bool music) {
    std::string file = std::string("demo-") + name + (music ? ".mod" : ".wav");
    FILE* f = fopen(file.c_str(), "wb");
    if (!f) return;
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) == 0 && written) {
        int r = music ? ISoundFX->MusicImport(dpf, name, file.c_str()) : ISoundFX->SoundImport(dpf, name, file.c_str());
        if (r > 0) printf("archive: stored %s '%s'\n", music ? "music" : "sound", name);
    }
    remove(file.c_str());
}

void Build(int dpf) {
    if (!HasBlock(dpf, "SND", "beep")) Store(dpf, "beep", MakeBeep(), false);
    if (!HasBlock(dpf, "MUS", "tune")) Store(dpf, "tune", MakeTune(), true);
}

void CountVideoFrame(int) { ++g_videoFrames; }

bool Load(int dpf) {
    // Headless runs use SDL's dummy audio driver, which mixes without a sound card.
    if (ISoundFX->Init(22050, AUDIO_S16SYS, 2, 1024) != 1) {
        fprintf(stderr, "demo: no sound (%s)\n", SDL_GetError());
        return true;  // the rest of the demo runs silently
    }
    sAudioType info;
    if (ISoundFX->SoundInfo(dpf, "beep", &info))
        printf("sound: 'beep' %s, %d channel(s), %u Hz, %u bytes\n", info.type, info.channels, info.frequency,
               info.size);
    g_beep = ISoundFX->SoundLoad(dpf, "beep");
    g_tune = ISoundFX->MusicLoad(dpf, "tune");
    if (g_tune >= 0 && ISoundFX->MusicPlay(g_tune, -1) == 0) printf("music: 'tune' playing\n");
    return g_beep >= 0 && g_tune >= 0;
}

void PlayClip() {
    IVideo->SetScale(128, 96);
    IVideo->SetPosition(-1, -1);
    IVideo->SetFX(6);
    IVideo->SetFunction(CountVideoFrame);
    if (IVideo->PlayMPEG(DemoAsset("clip.mpg").c_str(), ISoundFX->Initialized() ? 1 : 0, 1))
        printf("video: %d frames shown at (%d,%d), %dx%d\n", g_videoFrames, rPosition.x, rPosition.y, rPosition.w,
               rPosition.h);
    IVideo->SetFunction(0);
    IVideo->SetFX(0);
}

void Step(int frame) {
    if (frame == 0) PlayClip();
    // The ball runs at 5 pixels per frame vertically: a beep every 48 frames.
    if (frame % 48 == 24 && g_beep >= 0) {
        ISoundFX->SoundPlay(-1, g_beep, 0);
        ++g_beeps;
    }
}

void Draw(int) {
    SDL_Rect bar = {16, 36, (Uint16)(8 * (g_beeps % 24)), 6};
    IPrimitives->BoxRGBA(Kandorix.screen, bar.x, bar.y, (Sint16)(bar.x + bar.w), (Sint16)(bar.y + bar.h), 120, 200, 250,
                         255);
}

void Free() {
    ISoundFX->MusicStop();
    ISoundFX->SoundFree(g_beep);
    ISoundFX->MusicFree(g_tune);
    g_beep = g_tune = -1;
    ISoundFX->Quit();
    printf("sound: %d beeps\n", g_beeps);
}

}  // namespace

extern const DemoScene kMediaScene = {"media", Build, Load, Step, Draw, Free};
