// The levelled log: exact bytes of the banner and the messages, levels and
// modes, the fallback file, halting, time stamps, concurrent writers and a
// restart on one thread while others write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreLocal.h"
#include "TestSupport.h"

namespace {

const char* kFallback = "ILogSysError.txt";
const std::string kFrame = "+" + std::string(58, '-') + "+\n";

// Collects what is written to the standard output while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        fflush(stdout);
        saved_ = dup(1);
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        dup2(fds_[1], 1);
    }
    ~StdoutCapture() { Stop(); }
    std::string Stop() {
        if (saved_ >= 0) {
            fflush(stdout);
            dup2(saved_, 1);
            close(saved_);
            close(fds_[1]);
            saved_ = -1;
            char buf[4096];
            ssize_t got;
            while ((got = read(fds_[0], buf, sizeof(buf))) > 0) text_.append(buf, (size_t)got);
            close(fds_[0]);
        }
        return text_;
    }

private:
    int saved_;
    int fds_[2];
    std::string text_;
};

std::string AscTimeNow() {
    time_t now = time(0);
    struct tm local;
    localtime_r(&now, &local);
    char buf[64];
    asctime_r(&local, buf);
    return buf;
}

// Switches the log off after every test so that no test writes into another's file.
class Log : public ::testing::Test {
protected:
    void TearDown() override {
        ILogSystem.ShowTime(0);
        ILogSystem.Init(0, 0, 0, 0);
        remove(kFallback);
    }
    // Starts a fresh file log and returns its name; Tail() reads what followed the banner.
    std::string Start(const std::string& name, char level) {
        remove(name.c_str());
        ILogSystem.Init(name.c_str(), LOG_NEWFILE, level, "t");
        file_ = name;
        mark_ = ReadFile(name).size();
        return name;
    }
    std::string Tail() const { return ReadFile(file_).substr(mark_); }

    std::string file_;
    size_t mark_ = 0;
};

// Must stay the first test: the log is still as the library's load left it.
TEST_F(Log, BeforeInitNothingIsWritten) {
    EXPECT_EQ(ILogSystem.GetState(), 0);
    StdoutCapture out;
    ILogSystem.Msg(0, " \xB7 before init\n");
    ILogSystem.Msg(-5, " \xB7 before init\n");
    EXPECT_EQ(out.Stop(), "");
    EXPECT_FALSE(FileExists(kFallback));
}

TEST_F(Log, BannerBytes) {
    remove("banner.log");
    std::string before = AscTimeNow();
    ILogSystem.Init("banner.log", LOG_NEWFILE, 5, "My Game", "one", "two", "three");
    std::string after = AscTimeNow();
    std::string got = ReadFile("banner.log");

    std::string head = kFrame + "\xA6         " + Kandorix.GetVersion() + "            \xA6\n" + "\xA6               " +
                       Kandorix.GetCopyright() + "                 \xA6\n";
    ASSERT_EQ(got.substr(0, head.size()), head);
    std::string rest = got.substr(head.size());
    // The web-address line: any text, in the same 60-byte frame.
    size_t eol = rest.find('\n');
    ASSERT_EQ(eol, 60u);
    EXPECT_EQ(rest[0], '\xA6');
    EXPECT_EQ(rest[59], '\xA6');
    rest = rest.substr(61);
    std::string body = kFrame + "\n \xB7 My Game\n \xB7 one - two\n \xB7 three\n\n \xB7 Executing at ";
    ASSERT_EQ(rest.substr(0, body.size()), body);
    std::string when = rest.substr(body.size());
    EXPECT_TRUE(when == before || when == after) << when;

    // Every frame line is 60 bytes wide; the copyright fits the archive header.
    std::istringstream lines(got);
    std::string line;
    for (int i = 0; i < 5 && std::getline(lines, line); ++i) EXPECT_EQ(line.size(), 60u) << "line " << i;
    EXPECT_LE(strlen(Kandorix.GetCopyright()), 28u);
    EXPECT_STREQ(Kandorix.GetVersion(), "Kandorix SDK Linux v4.99 (build 2800)");
    EXPECT_EQ(got.find("\xC2\xB7"), std::string::npos);  // never UTF-8
    EXPECT_EQ(ILogSystem.GetState(), 1);
}

// The lines between the banner's frame and the "Executing at" line.
std::string TitleBlock(const char* title, const char* s1, const char* s2, const char* s3) {
    remove("title.log");
    ILogSystem.Init("title.log", LOG_NEWFILE, 0, title, s1, s2, s3);
    std::string got = ReadFile("title.log");
    size_t start = got.rfind(kFrame) + kFrame.size();
    size_t end = got.find("\n \xB7 Executing at ");
    if (start == std::string::npos || end == std::string::npos || end < start) return "<no banner>";
    return got.substr(start, end - start);
}

TEST_F(Log, TitleAndSubLines) {
    EXPECT_EQ(TitleBlock("T", 0, 0, 0), "\n \xB7 T\n");
    EXPECT_EQ(TitleBlock("T", "a", 0, 0), "\n \xB7 T\n \xB7 a\n");
    EXPECT_EQ(TitleBlock("T", 0, "b", 0), "\n \xB7 T\n");  // s2 without s1 shows neither
    EXPECT_EQ(TitleBlock("T", "a", "b", 0), "\n \xB7 T\n \xB7 a - b\n");
    EXPECT_EQ(TitleBlock("T", 0, 0, "c"), "\n \xB7 T\n \xB7 c\n");
    EXPECT_EQ(TitleBlock(0, 0, 0, 0), "\n \xB7 \n");  // a null title is empty
}

TEST_F(Log, LevelsAndClamps) {
    struct Row {
        int initLevel;
        int msgLevel;
        bool written;
    } rows[] = {
        {2, 0, true},  {2, 2, true},  {2, 5, false}, {2, 3, false}, {2, -3, true}, {-1, 0, true},
        {-1, 1, false}, {9, 5, true}, {9, 6, false}, {5, 5, true},  {0, 0, true},  {0, -128, true},
        {127, 6, false},
    };
    for (const Row& r : rows) {
        Start("levels.log", (char)r.initLevel);
        ILogSystem.Msg((char)r.msgLevel, " \xB7 [Test] Info: level %d\n", r.msgLevel);
        std::string expected = r.written ? " \xB7 [Test] Info: level " + std::to_string(r.msgLevel) + "\n" : "";
        EXPECT_EQ(Tail(), expected) << "log level " << r.initLevel << ", message level " << r.msgLevel;
    }
}

TEST_F(Log, NewFileEmptiesAppendKeeps) {
    struct Row {
        int mode;
        bool kept;
    } rows[] = {{LOG_NEWFILE, false}, {LOG_APPENDFILE, true}, {LOG_NEWFILE | LOG_APPENDFILE, false}};
    for (const Row& r : rows) {
        WriteFile("modes.log", "OLD CONTENT\n");
        ILogSystem.Init("modes.log", (char)r.mode, 5, "t");
        ILogSystem.Msg(5, "after\n");
        std::string got = ReadFile("modes.log");
        std::string start = r.kept ? "OLD CONTENT\n" + kFrame : kFrame;
        EXPECT_EQ(got.substr(0, start.size()), start) << "mode " << r.mode;
        EXPECT_EQ(got.substr(got.size() - 6), "after\n");
    }
}

TEST_F(Log, ConsoleOnlyNeedsNoFileAndWritesNoBanner) {
    StdoutCapture out;
    ILogSystem.Init(0, LOG_CONSOLE, 5, "title");
    ILogSystem.Msg(5, " \xB7 [Test] Info: %s %d\n", "console", 8);
    EXPECT_EQ(out.Stop(), " \xB7 [Test] Info: console 8\n");
    EXPECT_EQ(ILogSystem.GetState(), 1);
    EXPECT_FALSE(FileExists(kFallback));
}

TEST_F(Log, ModeZeroOrNegativeSwitchesOff) {
    for (int mode : {0, -1, -128}) {
        Start("off.log", 5);
        ILogSystem.Init("off.log", (char)mode, 5, "t");
        EXPECT_EQ(ILogSystem.GetState(), 0);
        std::string before = ReadFile("off.log");
        ILogSystem.Msg(0, "dropped\n");
        EXPECT_EQ(ReadFile("off.log"), before) << "mode " << mode;
    }
}

std::string FallbackBannerEnd() { return "\n \xB7 Warning: it was not possible to create your log file.\n"; }

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST_F(Log, FallbackFileWhenTheNameCannotBeOpened) {
    std::string tooLong(5000, 'n');  // longer than the name buffer
    const char* names[] = {"missing_folder/deeper/log.txt", 0, "", tooLong.c_str()};
    for (const char* name : names) {
        SCOPED_TRACE(name ? std::string(name).substr(0, 40) : "(null)");
        remove(kFallback);
        ILogSystem.Init(name, LOG_NEWFILE, 5, "t");
        EXPECT_EQ(ILogSystem.GetState(), 1);
        std::string got = ReadFile(kFallback);
        ASSERT_EQ(got.substr(0, kFrame.size()), kFrame);
        EXPECT_TRUE(EndsWith(got, FallbackBannerEnd()));
        ILogSystem.Msg(0, "next\n");
        EXPECT_TRUE(EndsWith(ReadFile(kFallback), FallbackBannerEnd() + "next\n"));
    }
    EXPECT_FALSE(FileExists("missing_folder"));
}

// A log file that is a FIFO nobody reads is refused at once: Init takes the
// fallback file and says so there, as for any name that cannot be opened
// (Init waited for a reader for ever). A FIFO with a reader and /dev/null
// are logged to as before; once the reader is gone, messages are dropped
// at once, as for any file that cannot be opened.
TEST_F(Log, AFifoIsLoggedToOnlyWhileSomethingReadsIt) {
    const char* pipe = "pipe.log";
    unlink(pipe);
    ASSERT_EQ(mkfifo(pipe, 0600), 0);
    for (char mode : {(char)LOG_NEWFILE, (char)LOG_APPENDFILE}) {
        SCOPED_TRACE((int)mode);
        remove(kFallback);
        EXPECT_TRUE(ReturnsWithoutBlockingOn(pipe, [&] { ILogSystem.Init(pipe, mode, 5, "t"); }));
        EXPECT_EQ(ILogSystem.GetState(), 1);
        EXPECT_TRUE(EndsWith(ReadFile(kFallback), FallbackBannerEnd()));
        ILogSystem.Msg(0, "next\n");
        EXPECT_TRUE(EndsWith(ReadFile(kFallback), FallbackBannerEnd() + "next\n"));
    }

    remove(kFallback);
    int reader = open(pipe, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char buf[4096];
    EXPECT_TRUE(ReturnsWithoutBlockingOn(pipe, [&] { ILogSystem.Init(pipe, LOG_APPENDFILE, 5, "t"); }));
    ssize_t got = read(reader, buf, sizeof(buf));
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buf, kFrame.size()), kFrame);
    ILogSystem.Msg(0, "through the pipe\n");
    got = read(reader, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, got > 0 ? got : 0), "through the pipe\n");
    close(reader);
    EXPECT_TRUE(ReturnsWithoutBlockingOn(pipe, [&] { ILogSystem.Msg(0, "dropped\n"); }));
    EXPECT_EQ(ILogSystem.GetState(), 1);
    EXPECT_FALSE(FileExists(kFallback));
    unlink(pipe);

    ILogSystem.Init("/dev/null", LOG_NEWFILE, 5, "t");
    ILogSystem.Msg(0, "nowhere\n");
    EXPECT_EQ(ILogSystem.GetState(), 1);
    EXPECT_FALSE(FileExists(kFallback));
}

TEST_F(Log, ConsoleStillRunsWhenNoFileCanBeOpened) {
    // Inside a folder without write permission neither file can be created
    // (not testable as root, who may write anywhere).
    if (geteuid() == 0) GTEST_SKIP() << "root can create the fallback file anywhere";
    std::string dir = ScratchDir("locked");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    chmod(".", 0500);
    StdoutCapture out;
    ILogSystem.Init("x/log.txt", LOG_NEWFILE | LOG_CONSOLE, 5, "t");
    ILogSystem.Msg(5, "console only\n");
    std::string text = out.Stop();
    chmod(".", 0700);
    ASSERT_EQ(chdir(".."), 0);
    EXPECT_EQ(text, "console only\n");
    EXPECT_EQ(ILogSystem.GetState(), 1);
}

TEST_F(Log, HaltAndResume) {
    Start("halt.log", 5);
    ILogSystem.Halt();
    EXPECT_EQ(ILogSystem.GetState(), 2);
    ILogSystem.Msg(0, "lost\n");
    ILogSystem.Halt();  // halting twice keeps it halted
    EXPECT_EQ(ILogSystem.GetState(), 2);
    ILogSystem.Resume();
    EXPECT_EQ(ILogSystem.GetState(), 1);
    ILogSystem.Msg(0, "kept\n");
    ILogSystem.Resume();
    EXPECT_EQ(ILogSystem.GetState(), 1);
    EXPECT_EQ(Tail(), "kept\n");

    ILogSystem.Init(0, 0, 0, 0);
    ILogSystem.Resume();
    EXPECT_EQ(ILogSystem.GetState(), 0);
    ILogSystem.Halt();
    EXPECT_EQ(ILogSystem.GetState(), 0);
}

TEST_F(Log, TimeStampsCountFromTheLibraryStart) {
    FakeClock::On(5000);
    ASSERT_EQ(Kandorix.Init(0), 1);
    EXPECT_EQ(Kandorix.initTicks, 5000u);
    Start("time.log", 5);
    ILogSystem.ShowTime(1);
    StdoutCapture out;
    ILogSystem.Init("time.log", LOG_APPENDFILE | LOG_CONSOLE, 5, "t");
    mark_ = ReadFile("time.log").size();
    FakeClock::Set(5000 + 1234);
    ILogSystem.Msg(0, "\n \xB7 stamped\n");
    FakeClock::Set(5000);
    ILogSystem.Msg(0, "x");
    FakeClock::Set(5000 + 61001);
    ILogSystem.Msg(0, "y");
    ILogSystem.ShowTime(0);
    ILogSystem.Msg(0, "z");
    EXPECT_EQ(Tail(), "{1.234s}\n \xB7 stamped\n{0.000s}x{61.001s}yz");
    EXPECT_EQ(out.Stop(), "\n \xB7 stamped\nxyz");  // the console copy has no stamp

    // Before any Init the difference wraps: the tick count plus one.
    Uint32 savedInit = Kandorix.initTicks;
    Kandorix.initTicks = 0xFFFFFFFF;
    ILogSystem.ShowTime(1);
    FakeClock::Set(999);
    mark_ = ReadFile("time.log").size();
    ILogSystem.Msg(0, "w");
    EXPECT_EQ(Tail(), "{1.000s}w");
    Kandorix.initTicks = savedInit;

    ILogSystem.Init(0, 0, 0, 0);
    Kandorix.Quit();
    FakeClock::Off();
}

TEST_F(Log, LongMessagesAreWrittenWhole) {
    for (size_t n : {1022u, 1023u, 1024u, 1025u, 5000u, 70000u}) {
        Start("long.log", 5);
        std::string text(n, 'L');
        text[0] = '<';
        text[n - 1] = '>';
        ILogSystem.Msg(5, "%s|%d\n", text.c_str(), (int)n);
        EXPECT_EQ(Tail(), text + "|" + std::to_string(n) + "\n") << n << " bytes";
    }
    Start("long.log", 5);
    StdoutCapture out;
    ILogSystem.Init(0, LOG_CONSOLE, 5, "t");
    std::string text(5000, 'C');
    ILogSystem.Msg(5, "%s\n", text.c_str());
    EXPECT_EQ(out.Stop(), text + "\n");
}

// Counts the lines of got that are not expected (and the reverse); prints only
// the beginning of the first bad one, the messages being long.
void ExpectSameLines(const std::string& got, const std::multiset<std::string>& expected, const char* which) {
    std::multiset<std::string> left = expected;
    size_t pos = 0, unexpected = 0;
    std::string firstBad;
    while (pos < got.size()) {
        size_t end = got.find('\n', pos);
        if (end == std::string::npos) end = got.size() - 1;
        std::string line = got.substr(pos, end - pos + 1);
        auto it = left.find(line);
        if (it != left.end()) {
            left.erase(it);
        } else {
            if (!unexpected++) firstBad = line.substr(0, 60);
        }
        pos = end + 1;
    }
    EXPECT_EQ(unexpected, 0u) << which << ": first damaged line begins " << firstBad;
    EXPECT_EQ(left.size(), 0u) << which << ": messages missing";
}

TEST_F(Log, MessagesFromSeveralThreadsStayIntact) {
    // Short messages, messages over the 1-KiB formatting buffer and over the
    // stdio buffer, on the global log (with time stamps) and on a second log
    // object at the same time, as the network threads write them.
    Start("threads.log", 5);
    ILogSystem.ShowTime(1);
    Kandorix_ILogSystem other;
    remove("threads2.log");
    other.Init("threads2.log", LOG_NEWFILE, 5, "other");
    size_t otherMark = ReadFile("threads2.log").size();

    const int kThreads = 8, kEach = 300;
    auto payload = [](int t, int i) {
        size_t pad = (i % 7 == 0) ? 15000 : (i % 3 == 0) ? 1500 : 40;
        return std::string(pad, (char)('a' + t)) + "\n";
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Kandorix_ILogSystem& log = (t % 2) ? other : ILogSystem;
            for (int i = 0; i < kEach; ++i) log.Msg(5, "T%d#%d:%s", t, i, payload(t, i).c_str());
        });
    for (auto& th : threads) th.join();
    ILogSystem.ShowTime(0);

    std::multiset<std::string> expectedMain, expectedOther;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            std::string text = "T" + std::to_string(t) + "#" + std::to_string(i) + ":" + payload(t, i);
            if (t % 2)
                expectedOther.insert(text);
            else
                expectedMain.insert("{0.000s}" + text);
        }
    // The stamps count from the library's start; here only their shape matters.
    std::string mainText = Tail();
    std::string normalised;
    for (size_t pos = 0; pos < mainText.size();) {
        size_t close = mainText.find("s}", pos);
        if (mainText[pos] != '{' || close == std::string::npos) {
            normalised += mainText.substr(pos);
            break;
        }
        size_t end = mainText.find('\n', close);
        if (end == std::string::npos) end = mainText.size() - 1;
        normalised += "{0.000s}" + mainText.substr(close + 2, end - close - 1);
        pos = end + 1;
    }
    ExpectSameLines(normalised, expectedMain, "ILogSystem");
    ExpectSameLines(ReadFile("threads2.log").substr(otherMark), expectedOther, "second log");
    other.Init(0, 0, 0, 0);
}


// Splits text into lines, each with its newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line + "\n");
    return out;
}

TEST_F(Log, RestartsOnOneThreadWhileOthersWrite) {
    // One thread restarts the log again and again, alternating between two
    // files, while others write: every message lands whole in one of the two
    // files exactly once, no banner is broken up by a message, and no third
    // file (a name half rewritten, the fallback) appears.
    std::string dir = ScratchDir("restarts");
    const std::string files[2] = {dir + "/a.log", dir + "/b-with-a-longer-name.log"};
    const int kRestarts = 200, kWriters = 4, kEach = 1500;
    std::atomic<bool> go(false);
    int inits[2] = {0, 0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int r = 0; r < kRestarts; ++r) {
            ILogSystem.Init(files[r % 2].c_str(), LOG_APPENDFILE, 5, "race");
            ++inits[r % 2];
        }
    });
    ILogSystem.Init(files[1].c_str(), LOG_APPENDFILE, 5, "race");
    ++inits[1];
    for (int t = 0; t < kWriters; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) ILogSystem.Msg(5, "W%d#%d\n", t, i);
        });
    go = true;
    for (auto& th : threads) th.join();
    ILogSystem.Init(0, 0, 0, 0);

    std::multiset<std::string> messages, expected;
    for (int t = 0; t < kWriters; ++t)
        for (int i = 0; i < kEach; ++i) expected.insert("W" + std::to_string(t) + "#" + std::to_string(i) + "\n");
    const std::string banner[] = {kFrame,
                                  std::string("\xA6         ") + Kandorix.GetVersion() + "            \xA6\n",
                                  std::string("\xA6               ") + Kandorix.GetCopyright() + "                 \xA6\n",
                                  "", kFrame, "\n", " \xB7 race\n", "\n", " \xB7 Executing at "};
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(files[f]);
        std::vector<std::string> lines = Lines(ReadFile(files[f]));
        int banners = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != kFrame) {
                messages.insert(lines[i]);
                continue;
            }
            ASSERT_LE(i + 9, lines.size()) << "banner cut short at line " << i;
            for (size_t k = 0; k < 9; ++k) {
                if (banner[k].empty()) continue;  // the web-address line: any text
                ASSERT_EQ(lines[i + k].substr(0, banner[k].size()), banner[k]) << "banner line " << k << " at " << i;
            }
            ++banners;
            i += 8;
        }
        EXPECT_EQ(banners, inits[f]);
    }
    EXPECT_TRUE(messages == expected) << messages.size() << " message lines, " << expected.size() << " written";
    DIR* d = opendir(dir.c_str());
    ASSERT_TRUE(d);
    std::set<std::string> names;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
    closedir(d);
    EXPECT_EQ(names, (std::set<std::string>{"a.log", "b-with-a-longer-name.log"}));
    EXPECT_FALSE(FileExists(kFallback));
}

}  // namespace
