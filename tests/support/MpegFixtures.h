// MPEG-1 streams written by code for the video suite and the video fuzz
// seeds: an audio stream of layer II frames that carry silence. Each returns
// the stream's bytes.
#pragma once

#include <string>

namespace mpeg_fixture {

// Layer II at 48000 Hz, 64 kbit/s, one channel, no CRC: 192 bytes a frame
// (144 x 64000 / 48000, never padded), 1152 samples or 24 ms each. With every
// bit allocation 0 a frame holds no samples at all: silence.
inline std::string SilentLayerTwo(int milliseconds) {
    std::string frame(192, '\0');
    frame[0] = (char)0xFF;  // sync
    frame[1] = (char)0xFD;  // sync, MPEG-1, layer II, no CRC
    frame[2] = (char)0x44;  // 64 kbit/s, 48000 Hz, no padding
    frame[3] = (char)0xC0;  // one channel
    std::string stream;
    for (int ms = 0; ms < milliseconds; ms += 24) stream += frame;
    return stream;
}

}  // namespace mpeg_fixture
