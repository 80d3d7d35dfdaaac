// libFuzzer target: "SND" and "MUS" blocks taken from archive bytes. The first
// input byte picks the reader (sound Info, music Info, sound loading, music
// loading and playing); the rest is stored unchanged as that block's data in
// a fresh archive, which the sound interface then reads.
#include "FuzzSupport.h"

static const char* kArchive = "fuzz_sound.dpf";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!StartWithoutScreen()) abort();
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
    int dpf = CreateFreshArchive(kArchive);
    if (dpf <= 0) return 0;
    if (AddStoredBlock(dpf, "b", kind == 0 || kind == 2 ? "SND" : "MUS", data + 1, size - 1) > 0) ReadAs(dpf, kind);
    IStuffDPF->Close(dpf);
    return 0;
}
