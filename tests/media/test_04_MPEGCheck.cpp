// The stream check that every MPEG file passes before SMPEG sees it: the
// kit's clips and a sound stream pass in pieces of any size; each damage the
// check refuses is made by code on those streams; the hostile files that
// crashed, stopped or hung SMPEG are refused by PlayMPEG in a child process,
// which must end normally and soon.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "MpegFixtures.h"
#include "TestSupport.h"
#include "VideoFixture.h"
#include "media/Media.h"

namespace {

std::string Source(const std::string& path) {
    const char* src = getenv("KANDORIX_SOURCE_DIR");
    return std::string(src ? src : "../../../..") + "/" + path;
}
std::string Clip(const char* name) { return ReadFile(Source(std::string("tests/media/fixtures/") + name)); }

// The check's verdict on the bytes fed in pieces of `piece` bytes: "" when
// they pass, otherwise the problem.
std::string Verdict(const std::string& bytes, size_t piece = 1u << 20) {
    cMPEGCheck check;
    for (size_t at = 0; at < bytes.size(); at += piece) check.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    return check.Finish() ? "" : check.Problem();
}

std::string Patched(std::string bytes, size_t at, const std::string& with) { return bytes.replace(at, with.size(), with); }

const std::string kEndCode("\0\0\1\xB7", 4);
const std::string kSystemEnd("\0\0\1\xB9", 4);

// clip.m1v: sequence header at 0 (64 x 48, 25 Hz), group at 12, the I-picture
// at 20 with slices 1, 2 and 3 at 28, 54 and 82, then P-pictures from 109.
// clip.mpg: pack at 0, system header at 12, the video packet at 30, padding,
// sound packets at 2048 (its first frame header at 2059), 4108 and 6156.
TEST(MPEGCheck, TheKitsStreamsPassInPiecesOfAnySize) {
    const std::string streams[] = {Clip("clip.m1v"), Clip("clip.mpg"), mpeg_fixture::SilentLayerTwo(240),
                                   Clip("clip.m1v") + kEndCode, Clip("clip.mpg") + kSystemEnd};
    for (const std::string& s : streams)
        for (size_t piece : {1, 3, 4096, 1 << 20}) EXPECT_EQ("", Verdict(s, piece)) << s.size() << " in " << piece;
}

TEST(MPEGCheck, RefusesWhatTheDecoderWouldNotSurvive) {
    const std::string m1v = Clip("clip.m1v"), mpg = Clip("clip.mpg"), mp2 = mpeg_fixture::SilentLayerTwo(240);
    struct Case {
        const char* what;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"nothing", "", "too short"},
        {"another format", "RIFF\x10\0\0\0WAVE", "no MPEG-1 stream"},
        {"zero width", Patched(m1v, 4, std::string("\0\0", 2)), "pictures are 0x48"},
        {"picture rate 9", Patched(m1v, 7, "\x19"), "out of range"},
        {"aspect 0", Patched(m1v, 7, "\x03"), "out of range"},
        {"cut in the sequence header", m1v.substr(0, 9), "sequence header at byte 0 is cut off"},
        {"cut in a start code", m1v + std::string("\0\0\1", 3), "cut off in a start code"},
        {"MPEG-2 extension", Patched(m1v, 15, "\xB5"), "MPEG-2"},
        {"time code minutes 60", Patched(m1v, 16, "\x03\xC8"), "time code"},
        {"D-picture", Patched(m1v, 24, std::string("\0\x27", 2)), "D-picture"},
        {"picture type 0", Patched(m1v, 24, std::string("\0\x07", 2)), "no valid type"},
        {"P-picture first", m1v.substr(0, 20) + m1v.substr(109), "before the stream's start"},
        {"slice below the picture", Patched(m1v, 31, "\x04"), "below its 3 rows"},
        {"slices out of order", Patched(m1v, 85, "\x01"), "out of order"},
        {"quantizer scale 0", Patched(m1v, 32, "\x03"), "quantizer scale of 0"},
        {"sound header after a slice code", Patched(m1v, 32, "\xFF\xFF\x60\xFF"), "sound frame at byte 32"},
        {"bytes after the picture header", m1v.substr(0, 28) + "\x0c" + m1v.substr(28), "after its header at byte 20"},
        {"picture without slice", m1v + std::string("\0\0\1\0\0\x0f\xff\xf8", 8), "has no slice"},
        {"slice without macroblock", m1v + std::string("\0\0\1\0\0\x0f\xff\xf8\0\0\1\1\x10", 13), "no macroblock"},
        {"slice outside a picture", m1v.substr(0, 20) + m1v.substr(28), "slice outside a picture"},
        {"size changes", m1v + Patched(m1v.substr(0, 12), 5, "\x0d") + m1v.substr(12), "changes its size"},
        {"ends in a group", m1v + m1v.substr(12, 8), "ends in a header"},
        {"ends in a sequence header", m1v + m1v.substr(0, 12), "ends in a header"},
        {"after the end code", m1v + kEndCode + m1v.substr(22), "after its end code"},
        {"MPEG-2 pack", Patched(mpg, 4, "\x44"), "MPEG-2 program stream"},
        {"private stream", Patched(mpg, 6159, "\xBD"), "stream 0xBD"},
        {"second sound stream", Patched(mpg, 6159, "\xC1"), "second sound stream"},
        {"packet cut off", mpg.substr(0, 6200), "cut off in the unit at byte 6156"},
        {"named sound missing", mpg.substr(0, 2048), "names a sound stream that the stream does not hold"},
        {"after the system end", mpg + kSystemEnd + mpg.substr(0, 12), "after its end code"},
        {"free-format sound", Patched(mpg, 2061, std::string("\x00", 1)), "not one of MPEG-1"},
        {"32 kbit/s stereo layer II", Patched(mpg, 2061, "\x10\x04"), "layer II has not"},
        {"sound frame cut off", mp2.substr(0, mp2.size() - 10), "cut off in its last frame"},
        {"sound rate changes", Patched(mp2, 192 * 3 + 2, "\x48"), "changes its layer, rate or channels"},
        {"no sound frame", Patched(mp2, 192, "\x12"), "no frame header at byte 192"},
    };
    for (const Case& c : cases) {
        std::string verdict = Verdict(c.bytes);
        EXPECT_TRUE(Contains(verdict, c.problem)) << c.what << ": " << (verdict.empty() ? "passed" : verdict);
        EXPECT_EQ(verdict, Verdict(c.bytes, 1)) << c.what << ": byte by byte";
    }
}

// What the child prints: PlayMPEG's result for the file, on a 160 x 120
// screen, without sound.
int PlayRole(const std::vector<std::string>& args) {
    RequestDummyScreen(160, 120);
    if (Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 1 || !Kandorix.SetVideoMode()) return 2;
    int result = IVideo->PlayMPEG(args[0].c_str(), 0, 0);
    printf("result %d\n", result);
    fflush(stdout);
    Kandorix.Quit();
    return 0;
}
ChildRole playRole("play", PlayRole);

// Files that SMPEG crashed on (SIGSEGV, heap corruption), that made it call
// exit(1), and that it never returned from; each is refused with its reason
// and the program goes on. The kit's clip plays in the same way.
TEST(MPEGCheck, HostileFilesAreRefusedAndTheProgramGoesOn) {
    struct Case {
        const char* file;
        const char* result;
    } cases[] = {
        {"fuzz/regress/fuzz_video/mpeg-segv.m1v", "result 0"},
        {"fuzz/regress/fuzz_video/mpeg-exit.m1v", "result 0"},
        {"fuzz/regress/fuzz_video/mpeg-heap.m1v", "result 0"},
        {"fuzz/regress/fuzz_video/mpeg-hang.m1v", "result 0"},
        {"fuzz/regress/fuzz_video/video-ends-in-gop.m1v", "result 0"},
        {"fuzz/regress/fuzz_video/video-with-sound-header-after-slice-code.m1v", "result 0"},
        {"fuzz/regress/fuzz_video/system-names-sound-it-lacks.mpg", "result 0"},
        {"tests/media/fixtures/clip.mpg", "result 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ChildProcess child;
        ASSERT_TRUE(child.Start("play", {Source(c.file)}));
        std::string line;
        const int answered = child.ReadLine(&line, 60);  // a watchdog only: the answer comes in milliseconds
        if (!answered) child.Kill();
        const int status = child.Wait();
        EXPECT_EQ(c.result, line);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (answered ? "" : "no answer: killed; ") << "status " << status;
    }
}

TEST(MPEGCheck, PlayMPEGLogsTheReason) {
    LogCapture log("check_log.txt", LOG_LEVEL_INFO, "check");
    ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(160, 120));
    const std::string file = Source("fuzz/regress/fuzz_video/mpeg-exit.m1v");
    log.Reset();
    EXPECT_EQ(0, IVideo->PlayMPEG(file.c_str(), 0, 1));
    EXPECT_TRUE(log.Has(" \xB7 [IVideo->Play(" + file + ",0,1)] Error: the video has bytes after its header at byte 12.\n"));
    EXPECT_EQ(nullptr, sBackbuffer1);
    Kandorix.Quit();
}

}  // namespace
