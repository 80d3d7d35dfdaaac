// libFuzzer target: "SND" and "MUS" blocks taken from archive bytes. The first
// input byte picks the reader (sound Info, music Info, sound loading, music
// loading and playing); the rest is stored unchanged as that block's data in
// a fresh archive, which the sound interface then reads.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Kandorix.h"

static const char* kArchive = "fuzz_sound.dpf";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (Kandorix.Init(SDL_INIT_TIMER) != 1) abort();
    if (ISoundFX->Init(22050, AUDIO_S16SYS, 2, 512) != 1) abort();  // the loaders need the device
    return 0;
}

static void ReadAs(int dpf, int kind) {
    sAudioType info;
    switch (kind) {
        case 0:
            ISoundFX->SoundInfo(dpf, "b", &info);
            break;
        case 1:
            ISoundFX->MusicInfo(dpf, "b", &info);
            break;
        case 2: {
            int id = ISoundFX->SoundLoad(dpf, "b");
            if (id >= 0) ISoundFX->SoundFree(id);
            break;
        }
        default: {
            int id = ISoundFX->MusicLoad(dpf, "b");
            if (id < 0) break;
            if (ISoundFX->MusicPlay(id, 0) == 0) ISoundFX->MusicStop();  // decodes a module
            ISoundFX->MusicFree(id);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    int kind = data[0] % 4;
    remove(kArchive);
    int dpf = IStuffDPF->Create(kArchive);
    if (dpf <= 0) return 0;
    DPF_BlockData blk;
    memset(&blk, 0, sizeof(blk));
    strcpy(blk.name, "b");
    strcpy(blk.type, kind == 0 || kind == 2 ? "SND" : "MUS");
    blk.mode = DPF_MODE_STORED;  // keeps the bytes as given and the run fast
    blk.size = (Uint32)(size - 1);
    blk.data = (char*)(data + 1);
    if (IStuffDPF->AddData(dpf, &blk) > 0) ReadAs(dpf, kind);
    IStuffDPF->Close(dpf);
    return 0;
}
