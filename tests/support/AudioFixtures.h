// Sound and music files written by code for the media suites, the fuzz seeds
// and the benchmarks: PCM WAV, AIFF and VOC, Ogg Vorbis (through libvorbisenc,
// so link vorbisenc, vorbis and ogg), a playable four-channel tracker module
// and the signatures of the other module formats. Each returns the file bytes.
#pragma once

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vorbis/vorbisenc.h>

#include <string>

namespace audio_fixture {

inline void PutLE(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += (char)(v >> (8 * i));
}
inline void PutBE(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += (char)(v >> (8 * i));
}

// One sample of a 440 Hz tone at frame i, between -1 and 1.
inline double Tone(int i, int rate) { return 0.5 * sin(2.0 * 3.14159265 * 440.0 * i / rate); }

// Little-endian PCM samples: unsigned at 8 bits, signed at 16.
inline std::string PCM(int channels, int rate, int bits, int frames, bool bigEndian = false, bool signed8 = false) {
    std::string s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double v = Tone(i + c * 7, rate);
            if (bits == 8) {
                int x = (int)(v * 127);
                s += (char)(signed8 ? x : x + 128);
            } else if (bigEndian) {
                PutBE(s, (uint16_t)(int16_t)(v * 32767), 2);
            } else {
                PutLE(s, (uint16_t)(int16_t)(v * 32767), 2);
            }
        }
    return s;
}

}  // namespace audio_fixture

inline std::string MakeWAV(int channels, int rate, int bits, int frames) {
    using namespace audio_fixture;
    std::string data = PCM(channels, rate, bits, frames);
    std::string s = "RIFF";
    PutLE(s, (uint32_t)(36 + data.size()), 4);
    s += "WAVEfmt ";
    PutLE(s, 16, 4);
    PutLE(s, 1, 2);  // PCM
    PutLE(s, (uint32_t)channels, 2);
    PutLE(s, (uint32_t)rate, 4);
    PutLE(s, (uint32_t)(rate * channels * bits / 8), 4);
    PutLE(s, (uint32_t)(channels * bits / 8), 2);
    PutLE(s, (uint32_t)bits, 2);
    s += "data";
    PutLE(s, (uint32_t)data.size(), 4);
    return s + data;
}

// The sample rate as the 80-bit extended float of the COMM chunk.
inline std::string AIFFRate(uint32_t rate) {
    using namespace audio_fixture;
    int top = 31;
    while (top > 0 && !(rate & (1u << top))) --top;
    std::string s;
    PutBE(s, (uint32_t)(16383 + top), 2);
    uint64_t mantissa = (uint64_t)rate << (63 - top);
    PutBE(s, (uint32_t)(mantissa >> 32), 4);
    PutBE(s, (uint32_t)mantissa, 4);
    return s;
}

inline std::string MakeAIFF(int channels, int rate, int bits, int frames) {
    using namespace audio_fixture;
    std::string data = PCM(channels, rate, bits, frames, true, true);
    std::string comm = "COMM";
    PutBE(comm, 18, 4);
    PutBE(comm, (uint32_t)channels, 2);
    PutBE(comm, (uint32_t)frames, 4);
    PutBE(comm, (uint32_t)bits, 2);
    comm += AIFFRate((uint32_t)rate);
    std::string ssnd = "SSND";
    PutBE(ssnd, (uint32_t)(8 + data.size()), 4);
    PutBE(ssnd, 0, 4);  // offset
    PutBE(ssnd, 0, 4);  // block size
    ssnd += data;
    std::string s = "FORM";
    PutBE(s, (uint32_t)(4 + comm.size() + ssnd.size()), 4);
    return s + "AIFF" + comm + ssnd;
}

// Creative voice file: one 8-bit mono block (type 1), or a type-9 block for
// 16-bit signed samples with any channel count.
inline std::string MakeVOC(int channels, int rate, int bits, int frames) {
    using namespace audio_fixture;
    std::string s = "Creative Voice File\x1A";
    PutLE(s, 26, 2);
    PutLE(s, 0x010A, 2);
    PutLE(s, 0x1129, 2);  // ~version + 0x1234
    if (bits == 8 && channels == 1) {
        std::string data = PCM(1, rate, 8, frames);
        s += (char)1;
        PutLE(s, (uint32_t)(2 + data.size()), 3);
        s += (char)(256 - 1000000 / rate);
        s += (char)0;  // 8-bit unsigned
        s += data;
    } else {
        std::string data = PCM(channels, rate, 16, frames);
        s += (char)9;
        PutLE(s, (uint32_t)(12 + data.size()), 3);
        PutLE(s, (uint32_t)rate, 4);
        s += (char)16;
        s += (char)channels;
        PutLE(s, 4, 2);  // 16-bit signed
        PutLE(s, 0, 4);
        s += data;
    }
    s += (char)0;  // terminator
    return s;
}

// Ogg Vorbis at a nominal bitrate (managed), or at quality 0.1 when
// bitrate is 0, in a logical stream of that serial number (chained streams
// need different ones). Empty when the encoder refuses the settings.
inline std::string MakeOgg(int channels, int rate, int frames, long bitrate = 0, int serial = 1234) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    int rc = bitrate > 0 ? vorbis_encode_init(&vi, channels, rate, -1, bitrate, -1)
                         : vorbis_encode_init_vbr(&vi, channels, rate, 0.1f);
    if (rc != 0) {
        vorbis_info_clear(&vi);
        return std::string();
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    std::string out;
    ogg_page og;
    ogg_packet op, oc, ocode;
    vorbis_analysis_headerout(&vd, &vc, &op, &oc, &ocode);
    ogg_stream_packetin(&os, &op);
    ogg_stream_packetin(&os, &oc);
    ogg_stream_packetin(&os, &ocode);
    while (ogg_stream_flush(&os, &og)) {
        out.append((const char*)og.header, og.header_len);
        out.append((const char*)og.body, og.body_len);
    }
    const int chunk = 1024;
    for (int done = 0; done <= frames;) {
        int n = frames - done < chunk ? frames - done : chunk;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buf[c][i] = (float)audio_fixture::Tone(done + i + c * 7, rate);
        }
        vorbis_analysis_wrote(&vd, n);  // 0 marks the end of the stream
        done += n > 0 ? n : 1;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, 0);
            vorbis_bitrate_addblock(&vb);
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    out.append((const char*)og.header, og.header_len);
                    out.append((const char*)og.body, og.body_len);
                }
            }
        }
    }
    while (ogg_stream_flush(&os, &og)) {
        out.append((const char*)og.header, og.header_len);
        out.append((const char*)og.body, og.body_len);
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

// Ogg Vorbis bytes whose identification header states another rate (the
// decoder does not use it): the first page holds that header alone, its
// rate 12 bytes into the packet; the page's checksum is made anew.
inline std::string WithVorbisRate(std::string ogg, uint32_t rate) {
    const size_t segments = (unsigned char)ogg[26], header = 27 + segments;
    for (int i = 0; i < 4; ++i) ogg[header + 12 + i] = (char)(rate >> (8 * i));
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += (unsigned char)ogg[27 + i];
    ogg_page page;
    page.header = (unsigned char*)&ogg[0];
    page.header_len = (long)header;
    page.body = (unsigned char*)&ogg[header];
    page.body_len = (long)body;
    ogg_page_checksum_set(&page);
    return ogg;
}

// A four-channel module ("M.K."): one square-wave sample, one pattern that
// plays it on each channel in turn, rows beyond the notes empty.
inline std::string MakeMOD(int notes = 4) {
    using namespace audio_fixture;
    std::string s(20, '\0');
    memcpy(&s[0], "kandorix tune", 13);
    const int sampleWords = 32;
    for (int i = 0; i < 31; ++i) {
        std::string rec(22, '\0');
        if (i == 0) {
            memcpy(&rec[0], "square", 6);
            PutBE(rec, sampleWords, 2);
            rec += (char)0;   // finetune
            rec += (char)64;  // volume
            PutBE(rec, 0, 2);
            PutBE(rec, sampleWords, 2);  // loops the whole sample
        } else {
            PutBE(rec, 0, 2);
            rec += (char)0;
            rec += (char)0;
            PutBE(rec, 0, 2);
            PutBE(rec, 1, 2);
        }
        s += rec;
    }
    s += (char)1;    // song length: one position
    s += (char)127;  // restart
    s += std::string(128, '\0');
    s += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    const uint16_t period = 428;
    for (int n = 0; n < notes && n < 64; ++n) {
        size_t at = (size_t)(n * 4 + n % 4) * 4;  // row n, channel n mod 4
        pattern[at] = (char)(period >> 8);        // sample 1: high nibble 0
        pattern[at + 1] = (char)(period & 0xFF);
        pattern[at + 2] = (char)(1 << 4);
        pattern[at + 3] = 0;
    }
    s += pattern;
    for (int i = 0; i < sampleWords * 2; ++i) s += (char)(i < sampleWords ? 100 : -100);
    return s;
}

// Module signatures as the format readers see them (not playable).
inline std::string MakeModuleSignature(const char* kind) {
    std::string s(256, '\0');
    if (strcmp(kind, "IT") == 0) memcpy(&s[0], "IMPM", 4);
    if (strcmp(kind, "XM") == 0) memcpy(&s[0], "Extended Module: ", 17);
    if (strcmp(kind, "S3M") == 0) memcpy(&s[44], "SCRM", 4);
    return s;
}
