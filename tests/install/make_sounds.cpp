// Writes the two files the README's sound example plays, into the folder it
// is given: jump.wav (a tenth of a second of 440 Hz) and title.ogg (a second).
#include <stdio.h>

#include <string>

#include "AudioFixtures.h"

using namespace audio_fixture;

static bool Write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && !bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && fclose(f) != 0) ok = false;
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string dir = argv[1];
    return Write(dir + "/jump.wav", MakeWAV(1, 22050, 16, 2205)) && Write(dir + "/title.ogg", MakeOgg(2, 44100, 44100))
               ? 0
               : 1;
}
