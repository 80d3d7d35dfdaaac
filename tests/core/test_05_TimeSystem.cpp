// The time system: answers before the start, rate caps, averages and the
// per-second counts under a controlled clock, the timer dump and its warnings.
#include <gtest/gtest.h>

#include <string>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const char* kLogFile = "time.log";

class TimeSystem : public ::testing::Test {
protected:
    void TearDown() override {
        Kandorix.Quit();
        FakeClock::Off();
    }

    LogCapture log_{kLogFile, 5, "time system tests"};  // stops the log after TearDown
};

// Checks the answer every query gives before the time system starts: -1 from the integer getters
// and -1.0f from the float ones.
void ExpectNotStarted(Kandorix_ITimeSystem* t) {
    EXPECT_EQ(t->GetDesiredRFR(), -1);
    EXPECT_EQ(t->GetDesiredLFR(), -1);
    EXPECT_EQ(t->GetRFR(), -1.0f);
    EXPECT_EQ(t->GetLFR(), -1.0f);
    EXPECT_EQ(t->GetCurrentRFR(), -1);
    EXPECT_EQ(t->GetCurrentLFR(), -1);
    EXPECT_EQ(t->GetRenderedFrames(), -1);
    EXPECT_EQ(t->GetLogicFrames(), -1);
    EXPECT_EQ(t->GetTime(), -1);
    EXPECT_EQ(t->GetSeconds(), -1.0f);
}

// Calls made before the start leave no trace. After SetRate(30, 50) and Init(1), the later Init(0)
// still reports desired rates of 0 and no counted frames.
TEST_F(TimeSystem, EveryQueryAnswersMinusOneUntilStarted) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    Kandorix_ITimeSystem* t = ITimeSystem;
    ExpectNotStarted(t);
    t->IncRF();
    t->IncLF();
    t->SetRate(30, 50);
    t->Init(1);  // only mode 0 starts it
    ExpectNotStarted(t);

    t->Init(0);
    EXPECT_EQ(t->GetDesiredRFR(), 0);  // nothing was counted or set before the start
    EXPECT_EQ(t->GetDesiredLFR(), 0);
    EXPECT_EQ(t->GetRenderedFrames(), 0);
    EXPECT_EQ(t->GetLogicFrames(), 0);
    EXPECT_EQ(log_.Tail().find("Warning"), std::string::npos);
}

// The library runs without SDL_INIT_TIMER here, so Init(0) logs a warning and the time system
// answers as if never started.
TEST_F(TimeSystem, InitWithoutTheTimerWarnsAndStaysUnstarted) {
    ASSERT_EQ(Kandorix.Init(0), 1);
    log_.Reset();
    ITimeSystem->Init(0);
    EXPECT_EQ(log_.Tail(), " \xB7 [ITimeSystem->Init()] Warning: SDL_INIT_TIMER was not initialized.\n");
    ExpectNotStarted(ITimeSystem);
}

// Three Updates before the start leave one warning as the tail. The Update after Init(0) adds
// nothing, so the tail is still that same line.
TEST_F(TimeSystem, UpdateBeforeTheStartWarnsOnce) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    log_.Reset();
    for (int i = 0; i < 3; ++i) ITimeSystem->Update();
    EXPECT_EQ(log_.Tail(), " \xB7 [ITimeSystem->Update()] Warning: ITimeSystem was not initialized.\n");
    ITimeSystem->Init(0);
    ITimeSystem->Update();
    EXPECT_EQ(log_.Tail(), " \xB7 [ITimeSystem->Update()] Warning: ITimeSystem was not initialized.\n");
}

// Render rates are capped at 120 and logic rates at 200. Values at or under the cap pass
// unchanged, and 0 (unlimited) stays 0. Right after SetRate, the last-second counts and the
// averages report the desired rate.
TEST_F(TimeSystem, RatesAreCapped) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    ITimeSystem->Init(0);
    struct Row {
        unsigned rfr, lfr;
        int wantR, wantL;
    } rows[] = {
        {500, 500, 120, 200},  {120, 200, 120, 200},       {121, 201, 120, 200}, {30, 50, 30, 50},
        {0, 60, 0, 60},        {60, 0, 60, 0},             {1, 1, 1, 1},
        {(unsigned)-1, (unsigned)-50, 120, 200},  // a "negative" rate is a large unsigned one
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.rfr) + "," + std::to_string(r.lfr));
        ITimeSystem->SetRate(r.rfr, r.lfr);
        EXPECT_EQ(ITimeSystem->GetDesiredRFR(), r.wantR);
        EXPECT_EQ(ITimeSystem->GetDesiredLFR(), r.wantL);
        EXPECT_EQ(ITimeSystem->GetCurrentRFR(), r.wantR);
        EXPECT_EQ(ITimeSystem->GetCurrentLFR(), r.wantL);
        EXPECT_EQ(ITimeSystem->GetRFR(), (float)r.wantR);
        EXPECT_EQ(ITimeSystem->GetLFR(), (float)r.wantL);
    }
}

// The double-buffer flag is set by hand on a plain surface. Only a non-zero render rate warns, and
// the message shows the capped 120, not the 500 passed in.
TEST_F(TimeSystem, DoubleBufferedScreenWarnsWithTheCappedRenderRate) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    ITimeSystem->Init(0);
    SDL_Surface* fake = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_TRUE(fake);
    fake->flags |= SDL_DOUBLEBUF;
    Kandorix.screen = fake;
    log_.Reset();
    ITimeSystem->SetRate(0, 300);  // unlimited rendering: no warning
    ITimeSystem->SetRate(500, 300);
    // The library lets go of the surface and the flag is cleared again before the surface is
    // freed.
    Kandorix.screen = 0;
    fake->flags &= ~SDL_DOUBLEBUF;
    SDL_FreeSurface(fake);
    EXPECT_EQ(log_.Tail(),
              " \xB7 [ITimeSystem->SetRate(120,300)] Warning: doublebuffer screen detected. Use 0 for RFR to "
              "get the smoothest animation.\n");
    EXPECT_EQ(ITimeSystem->GetDesiredRFR(), 120);
    EXPECT_EQ(ITimeSystem->GetDesiredLFR(), 200);
}

// Worked numbers: the first Update records tick 10000 as the start. At 10500, 50 logic frames over
// 0.5 s average 100 per second, and 25 rendered frames average 50.
TEST_F(TimeSystem, AveragesAndLastSecondUnderAControlledClock) {
    FakeClock::On(10000);
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    Kandorix_ITimeSystem* t = ITimeSystem;
    t->Init(0);
    t->SetRate(0, 60);
    EXPECT_EQ(t->GetLFR(), 60.0f);
    t->Update();  // the first update only records the start
    EXPECT_EQ(t->GetLFR(), 60.0f);
    EXPECT_EQ(t->GetCurrentLFR(), 60);
    EXPECT_EQ(t->GetTime(), 10000);

    for (int i = 0; i < 50; ++i) t->IncLF();
    for (int i = 0; i < 25; ++i) t->IncRF();
    FakeClock::Set(10500);
    EXPECT_FLOAT_EQ(t->GetSeconds(), 0.5f);
    t->Update();
    EXPECT_FLOAT_EQ(t->GetLFR(), 100.0f);  // 50 frames in 0.5 s
    EXPECT_FLOAT_EQ(t->GetRFR(), 50.0f);
    EXPECT_EQ(t->GetCurrentLFR(), 50);  // the tick count passed 1000: the second rolls over
    EXPECT_EQ(t->GetCurrentRFR(), 25);
    EXPECT_EQ(t->GetLogicFrames(), 50);
    EXPECT_EQ(t->GetRenderedFrames(), 25);

    for (int i = 0; i < 10; ++i) t->IncLF();
    // 10750 is exactly 250 ms after the computation at 10500, so the averages stay as they were.
    // At 10800, 60 frames over 0.8 s gives 75, and 25 over 0.8 gives 31.25.
    FakeClock::Set(10750);  // not more than 250 ms since the last computation
    t->Update();
    EXPECT_FLOAT_EQ(t->GetLFR(), 100.0f);
    FakeClock::Set(10800);
    t->Update();
    EXPECT_FLOAT_EQ(t->GetLFR(), 75.0f);  // 60 frames in 0.8 s
    EXPECT_FLOAT_EQ(t->GetRFR(), 31.25f);
    EXPECT_EQ(t->GetCurrentLFR(), 50);

    // A roll-over needs more than 1000 ms: 11500 - 10500 is exactly 1000, so nothing changes. At
    // 11501 the last-second counts become the frames counted since 10500: 60 - 50 = 10 logic
    // frames and 25 - 25 = 0 rendered frames.
    FakeClock::Set(11500);  // exactly 1000 ms after the roll-over: not yet
    t->Update();
    EXPECT_EQ(t->GetCurrentLFR(), 50);
    FakeClock::Set(11501);
    t->Update();
    EXPECT_EQ(t->GetCurrentLFR(), 10);  // counted since the last roll-over
    EXPECT_EQ(t->GetCurrentRFR(), 0);
    EXPECT_EQ(t->GetLogicFrames(), 60);

    // A second Init(0) restarts every count, rate and the start tick.
    t->Init(0);
    EXPECT_EQ(t->GetLogicFrames(), 0);
    EXPECT_EQ(t->GetRenderedFrames(), 0);
    EXPECT_EQ(t->GetDesiredLFR(), 0);
    EXPECT_EQ(t->GetLFR(), 0.0f);
    EXPECT_EQ(t->GetCurrentLFR(), 0);
    FakeClock::Set(12000);
    // No Update has run since the restart, so GetSeconds measures from the clock's zero: 12000 ms
    // gives 12.0.
    EXPECT_FLOAT_EQ(t->GetSeconds(), 12.0f);  // counts from SDL's start until the next Update
}

// Zero elapsed ticks count as 1 ms. GetSeconds then reads 0.001, and 2 logic frames over 0.001 s
// average 2000.
TEST_F(TimeSystem, NoElapsedTimeCountsAsOneMillisecond) {
    FakeClock::On(3000);
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    ITimeSystem->Init(0);
    ITimeSystem->Update();
    EXPECT_FLOAT_EQ(ITimeSystem->GetSeconds(), 0.001f);
    ITimeSystem->IncLF();
    ITimeSystem->IncLF();
    ITimeSystem->Update();  // same tick as the start
    EXPECT_FLOAT_EQ(ITimeSystem->GetLFR(), 2000.0f);
    EXPECT_FLOAT_EQ(ITimeSystem->GetRFR(), 0.0f);
}

// Before the start, Info prints a single line under its heading.
TEST_F(TimeSystem, InfoLines) {
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    log_.Reset();
    ITimeSystem->Info();
    EXPECT_EQ(log_.Tail(), "\n \xB7 Timer information:\n      -> ITimeSystem was not initialized.\n");

    FakeClock::On(10000);
    ITimeSystem->Init(0);
    ITimeSystem->SetRate(30, 50);
    ITimeSystem->Update();
    for (int i = 0; i < 50; ++i) ITimeSystem->IncLF();
    for (int i = 0; i < 25; ++i) ITimeSystem->IncRF();
    // At 10500, Info shows the 0.50 s since the first Update beside the raw tick count. It also
    // shows the last-second counts taken at the roll-over and the averages computed then.
    FakeClock::Set(10500);
    ITimeSystem->Update();
    log_.Reset();
    ITimeSystem->Info();
    EXPECT_EQ(log_.Tail(),
              "\n \xB7 Timer information:\n"
              "      -> Execution time: 0.50s (10500 ticks)\n"
              "      -> Total Logic Frames: 50 - Total Rendering Frames: 25\n"
              "      -> Rendering Frame Rate: Desired 30 - Last second 25 - Average 50.00.\n"
              "      -> Logic Frame Rate: Desired 50 - Last second 50 - Average 100.00\n");

    // SetRate(0, 0) prints both rates as Unlimited, and it sets the last-second counts and the
    // averages to 0. The totals are left as they were.
    ITimeSystem->SetRate(0, 0);
    log_.Reset();
    ITimeSystem->Info();
    EXPECT_EQ(log_.Tail(),
              "\n \xB7 Timer information:\n"
              "      -> Execution time: 0.50s (10500 ticks)\n"
              "      -> Total Logic Frames: 50 - Total Rendering Frames: 25\n"
              "      -> Rendering Frame Rate: Unlimited - Last second 0 - Average 0.00.\n"
              "      -> Logic Frame Rate: Unlimited - Last second 0 - Average 0.00.\n");
}

// The log is reopened at level 4 and then at level 5 under the same file. Only at level 5 do Init
// and Quit log the interface's creation and deletion.
TEST_F(TimeSystem, InterfaceMessagesAtLevelFive) {
    ILogSystem.Init(kLogFile, LOG_NEWFILE, 4, "quiet");
    log_.Reset();
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    Kandorix.Quit();
    EXPECT_EQ(log_.Tail().find("[ITimeSystem] Interfaz"), std::string::npos);
    ILogSystem.Init(kLogFile, LOG_NEWFILE, 5, "loud");
    log_.Reset();
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    EXPECT_NE(log_.Tail().find(" \xB7 [ITimeSystem] Interfaz created.\n"), std::string::npos);
    Kandorix.Quit();
    EXPECT_NE(log_.Tail().find(" \xB7 [ITimeSystem] Interfaz deleted.\n"), std::string::npos);
}

}  // namespace
