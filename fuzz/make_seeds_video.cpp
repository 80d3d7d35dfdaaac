// Writes the seed corpus of fuzz_video into the folder given: the video
// suite's two clips (a video stream alone, and a system stream with its
// sound), and a short stream of silent layer II sound frames.
#include "FuzzSupport.h"
#include "MpegFixtures.h"

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string dir = argv[1];
    struct Seed {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"clip.m1v", ReadWholeFile(KANDORIX_VIDEO_FIXTURES "/clip.m1v")},
        {"clip.mpg", ReadWholeFile(KANDORIX_VIDEO_FIXTURES "/clip.mpg")},
        {"silence.mp2", mpeg_fixture::SilentLayerTwo(240)},
    };
    int written = 0;
    for (const Seed& s : seeds)
        written += !s.bytes.empty() && WriteSeedFile(dir, s.name, -1, s.bytes);
    printf("%d seeds written to %s\n", written, dir.c_str());
    return written == (int)(sizeof(seeds) / sizeof(seeds[0])) ? 0 : 1;
}
