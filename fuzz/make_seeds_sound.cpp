// Writes the seed corpus of fuzz_sound into the folder given: each sound
// fixture (WAV, AIFF, VOC at 8 and 16 bits, Ogg Vorbis) for the sound Info
// reader and the sound loader, each music fixture (Ogg Vorbis, a playable
// module, the IT, XM and S3M signatures) for the music Info reader and the
// music loader; a seed is the reader byte followed by the block's data.
#include "AudioFixtures.h"
#include "FuzzSupport.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    struct Seed {
        const char* name;
        std::string bytes;
    };
    const Seed sounds[] = {
        {"wav16", MakeWAV(2, 22050, 16, 64)},   {"wav8", MakeWAV(1, 11025, 8, 64)},
        {"aiff16", MakeAIFF(2, 44100, 16, 64)}, {"aiff8", MakeAIFF(1, 8000, 8, 64)},
        {"voc16", MakeVOC(2, 22050, 16, 64)},   {"voc8", MakeVOC(1, 8000, 8, 64)},
        {"ogg", MakeOgg(1, 8000, 256)},
    };
    const Seed music[] = {
        {"ogg", MakeOgg(1, 8000, 256, 0)},
        {"mod", MakeMOD(2)},
        {"it", MakeModuleSignature("IT").substr(0, 64)},
        {"xm", MakeModuleSignature("XM").substr(0, 64)},
        {"s3m", MakeModuleSignature("S3M").substr(0, 64)},
    };
    int written = 0;
    for (const Seed& s : sounds) {
        written += WriteSeedFile(dir, std::string("info_") + s.name, 0, s.bytes);
        written += WriteSeedFile(dir, std::string("load_") + s.name, 2, s.bytes);
    }
    for (const Seed& s : music) {
        written += WriteSeedFile(dir, std::string("musinfo_") + s.name, 1, s.bytes);
        written += WriteSeedFile(dir, std::string("musload_") + s.name, 3, s.bytes);
    }
    printf("%d seeds written to %s\n", written, dir.c_str());
    return written == 2 * (int)(sizeof(sounds) / sizeof(sounds[0]) + sizeof(music) / sizeof(music[0])) ? 0 : 1;
}
