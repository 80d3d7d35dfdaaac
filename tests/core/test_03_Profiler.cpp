// Frame profiler under a controlled clock: own time without nested samples,
// indentation, exact percentages, history smoothing, unbalanced calls, the
// 50-entry limits, bounded names and a period of no length.
#include <gtest/gtest.h>

#include <string>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const char* kHeading =
    "\n \xB7 [ILogSystem::Profile] - Profile table:\n"
    "\n    Ave |   Min |   Max |   # | Profile Name\n"
    "  --------------------------------------------\n";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each test profiles into a log object of its own (the profiler's history
// lives as long as its log object), with the clock under the test's control.
class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        FakeClock::On(10000);  // long after SDL's start: the history takes each new value whole
        log_ = new Kandorix_ILogSystem;
        log_->Init("profile.log", LOG_NEWFILE, 5, "Profiler tests");
        mark_ = ReadFile("profile.log").size();
    }
    void TearDown() override {
        delete log_;
        FakeClock::Off();
    }
    std::string Output() {
        std::string all = ReadFile("profile.log");
        std::string tail = all.substr(mark_);
        mark_ = all.size();
        return tail;
    }
    void At(Uint32 ms) { FakeClock::Set(ms); }
    Kandorix_ILogSystem* log_ = 0;
    size_t mark_ = 0;
};

TEST_F(Profiler, NestedSampleIsIndentedAndExcludedFromItsParent) {
    At(10000);
    log_->ProfileBegin("a");  // the period starts here
    At(10500);
    log_->ProfileBegin("b");
    At(11000);
    log_->ProfileEnd("b");
    At(11500);
    log_->ProfileEnd("a");
    At(12000);
    log_->ProfileShow();
    EXPECT_EQ(std::string(kHeading) +
                  "   50.0 |  50.0 |  50.0 |   1 | a\n"
                  "   25.0 |  25.0 |  25.0 |   1 |    b\n"
                  "\n",
              Output());
}

TEST_F(Profiler, OwnShareCountsEveryCallOfThePeriod) {
    At(10000);
    for (Uint32 start : {10000u, 10800u, 11400u}) {  // 0.5 s open in all, in a period of 2 s
        At(start);
        log_->ProfileBegin("frame");
        At(start + (start == 10000u ? 250u : 125u));
        log_->ProfileEnd("frame");
    }
    At(12000);
    log_->ProfileShow();
    EXPECT_EQ(std::string(kHeading) + "   25.0 |  25.0 |  25.0 |   3 | frame\n\n", Output());

    // The next period starts at the Show; with nothing measured only the headings remain.
    At(13000);
    log_->ProfileShow();
    log_->ProfileShow();
    EXPECT_EQ(std::string(kHeading) + "\n" + kHeading + "\n", Output());
}

TEST_F(Profiler, NothingHappensBeforeTheFirstBegin) {
    log_->ProfileEnd("a");
    log_->ProfileShow();
    log_->ProfileEnd(0);
    log_->ProfileBegin(0);
    log_->ProfileShow();
    EXPECT_EQ("", Output());
}

TEST_F(Profiler, UnbalancedCallsWarnAndAreDroppedAfterTheShow) {
    At(10000);
    log_->ProfileBegin("open");
    log_->ProfileBegin("twice");
    log_->ProfileEnd("twice");
    log_->ProfileEnd("twice");
    log_->ProfileEnd("unknown");  // no sample: nothing
    At(11000);
    log_->ProfileShow();
    std::string out = Output();
    EXPECT_TRUE(Contains(out, " \xB7 [ILogSystem::ProfileBegin] Warning: ProfileBegin called without a ProfileEnd.\n"));
    EXPECT_TRUE(Contains(out, " \xB7 [ILogSystem::ProfileBegin] Warning: ProfileEnd called without a ProfileBegin.\n"));
    EXPECT_FALSE(Contains(out, "unknown"));

    At(12000);
    log_->ProfileEnd("open");  // its sample went with the period
    log_->ProfileShow();
    EXPECT_EQ(std::string(kHeading) + "\n", Output());
}

TEST_F(Profiler, HistorySmoothsEarlyAndTakesTheNewValueLater) {
    // Before 1.25 s of SDL time the weight is ticks * 0.8 / 1000.
    At(100);
    log_->ProfileBegin("a");  // period from 0.1 s
    At(300);
    log_->ProfileEnd("a");
    At(500);
    log_->ProfileShow();  // 0.2 of 0.4 s: 50 %, the first value is taken whole
    EXPECT_TRUE(Contains(Output(), "   50.0 |  50.0 |  50.0 |   1 | a\n"));
    log_->ProfileBegin("a");
    At(600);
    log_->ProfileEnd("a");
    At(900);
    log_->ProfileShow();  // 25 % with weight 0.72: 50 * 0.28 + 25 * 0.72 = 32
    EXPECT_TRUE(Contains(Output(), "   32.0 |  25.0 |  32.0 |   1 | a\n"));

    At(5000);
    log_->ProfileShow();  // an empty period: the next one starts at 5 s
    log_->ProfileBegin("a");
    At(6000);
    log_->ProfileEnd("a");
    At(7000);
    log_->ProfileShow();  // weight 1: the history is the newest value
    EXPECT_TRUE(Contains(Output(), "   50.0 |  50.0 |  50.0 |   1 | a\n"));
    log_->ProfileBegin("a");
    log_->ProfileEnd("a");
    At(8000);
    log_->ProfileShow();
    EXPECT_TRUE(Contains(Output(), "    0.0 |   0.0 |   0.0 |   1 | a\n"));
}

TEST_F(Profiler, PeriodWithoutLengthShowsZero) {
    At(10000);
    log_->ProfileBegin("a");
    log_->ProfileEnd("a");
    log_->ProfileShow();
    EXPECT_EQ(std::string(kHeading) + "    0.0 |   0.0 |   0.0 |   1 | a\n\n", Output());
}

TEST_F(Profiler, FiftyNamesPerPeriodWithOneWarningPerLogObject) {
    At(10000);
    for (int period = 0; period < 2; ++period) {
        for (int i = 0; i < 51; ++i) {
            std::string name = "n" + std::to_string(i);
            log_->ProfileBegin(name.c_str());
            log_->ProfileEnd(name.c_str());
        }
        log_->ProfileShow();
    }
    std::string out = Output();
    EXPECT_EQ(1u, Count(out, " \xB7 [ILogSystem::ProfileBegin] Warning: maximum samples(50) reached. \n"));
    EXPECT_TRUE(Contains(out, "| n49\n"));
    EXPECT_FALSE(Contains(out, "| n50\n"));
}

TEST_F(Profiler, FullHistoryWarnsOnTheLibraryLogAtEveryStore) {
    LogCapture capture("library.log", 5, "Profiler tests");
    At(10000);
    for (int i = 0; i < 50; ++i) {
        std::string name = "h" + std::to_string(i);
        log_->ProfileBegin(name.c_str());
        log_->ProfileEnd(name.c_str());
    }
    log_->ProfileShow();
    for (int period = 0; period < 2; ++period) {
        log_->ProfileBegin("late");
        log_->ProfileEnd("late");
        log_->ProfileShow();
    }
    std::string library = capture.Tail();
    EXPECT_EQ(2u, Count(library, " \xB7 [ILogSystem::Profile] Warning: maximum samples(50) reached. \n"));
    EXPECT_EQ(2u, Count(Output(), "|   0.0 |   1 | late\n"));  // shown without history
}

TEST_F(Profiler, LongNamesAreBoundedAndDeepRowsComplete) {
    const std::string longName(300, 'x');
    const std::string bounded(255, 'x');
    At(10000);
    // 40 nested samples with names of 255 characters: the innermost row is
    // far longer than any fixed line buffer.
    for (int i = 0; i < 40; ++i) log_->ProfileBegin((std::to_string(i) + longName).c_str());
    log_->ProfileBegin(longName.c_str());
    At(11000);
    log_->ProfileEnd((longName + "tail").c_str());  // the same name within 255 characters
    for (int i = 39; i >= 0; --i) log_->ProfileEnd((std::to_string(i) + longName).c_str());
    At(12000);
    log_->ProfileShow();
    std::string out = Output();
    EXPECT_FALSE(Contains(out, "Warning"));
    EXPECT_TRUE(Contains(out, "   50.0 |  50.0 |  50.0 |   1 | " + std::string(3 * 40, ' ') + bounded + "\n"));
    EXPECT_FALSE(Contains(out, bounded + "x"));
}

TEST_F(Profiler, PercentSignsInNamesArePrintedAsTheyAre) {
    At(10000);
    log_->ProfileBegin("100% %s %d");
    log_->ProfileEnd("100% %s %d");
    At(11000);
    log_->ProfileShow();
    EXPECT_TRUE(Contains(Output(), "| 100% %s %d\n"));
}

}  // namespace
