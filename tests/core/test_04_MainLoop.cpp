// The main-loop step under a controlled clock: logic and render pacing, the
// render callback's argument, event hand-over, the sleep at the end of a
// cycle, and the calls made before the library or its time system started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CoreLocal.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace {

const Uint8 kIdle = 30;
std::vector<int> g_calls;  // the render callback's arguments
void Record(int logicRan) { g_calls.push_back(logicRan); }

class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Kandorix.config;
        g_calls.clear();
        FakeClock::On(1000);
        ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO), 1);
        Kandorix.config.colorDepth = 32;
        ASSERT_EQ(Kandorix.SetVideoMode(), 1);
        ITimeSystem->Init(0);
        Kandorix.SetRenderCallback(Record);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
        }
        StartPacingNow();
    }
    void TearDown() override {
        Kandorix.SetRenderCallback(0);
        Kandorix.Quit();
        Kandorix.config = saved_;
        FakeClock::Off();
    }
    // Pacing state persists for the life of the object: start each test from
    // whole accumulators and a cycle that ended now.
    static void StartPacingNow() {
        cInternalMain* in = Kandorix.IInternal;
        in->iLogicState = 0;
        in->iLogicPending = 0;
        in->iLogicTicks = in->iLogicPrevTicks = FakeClock::Now();
        in->iRenderTicks = in->iRenderPrevTicks = FakeClock::Now();
        in->fLogicTime = 0;
        in->fRenderTime = 0;
    }
    // Calls Update until it ends the cycle (result 1, idle type); returns the
    // number of logic frames it issued (results 0) on the way.
    static int RunCycle(int limit = 100000) {
        int logic = 0;
        for (int i = 0; i < limit; ++i) {
            SDL_Event ev;
            int r = Kandorix.Update(&ev);
            if (r == 0) {
                ++logic;
                continue;
            }
            EXPECT_EQ(ev.type, kIdle);
            return logic;
        }
        ADD_FAILURE() << "the cycle never ended";
        return logic;
    }

    Kandorix_Main::sConfig saved_;
};

TEST_F(MainLoop, LogicFiftyAfterOneHundredMilliseconds) {
    ITimeSystem->SetRate(0, 50);
    FakeClock::Advance(100);
    int logicBefore = ITimeSystem->GetLogicFrames();
    for (int i = 0; i < 5; ++i) {
        SDL_Event ev;
        ASSERT_EQ(Kandorix.Update(&ev), 0) << "call " << i;
        EXPECT_EQ(ev.type, kIdle);
        EXPECT_TRUE(g_calls.empty());  // logic first, rendering after the last one
    }
    EXPECT_EQ(ITimeSystem->GetLogicFrames(), logicBefore + 5);
    SDL_Event ev;
    EXPECT_EQ(Kandorix.Update(&ev), 1);
    EXPECT_EQ(ev.type, kIdle);
    EXPECT_EQ(g_calls, std::vector<int>{1});
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 1);
    EXPECT_EQ(Kandorix.GetLogicTime(), 5.0f);

    // A cycle in which no logic frame is due: the callback gets 0.
    FakeClock::Advance(5);
    EXPECT_EQ(Kandorix.Update(&ev), 1);
    EXPECT_EQ(g_calls, (std::vector<int>{1, 0}));
    EXPECT_FLOAT_EQ(Kandorix.GetLogicTime(), 5.25f);  // the fraction of the frame in progress
    EXPECT_EQ(ITimeSystem->GetLogicFrames(), logicBefore + 5);
}

// The logic clock does not wait for the first Update: a program that loads
// for two seconds first is owed 100 frames at 50 per second. The README's
// recipe skips them: run Update until its first idle result, dropping the
// logic frames on the way; the game's own frames then count from there.
TEST_F(MainLoop, FramesDueWhileLoadingAreSkippedUpToTheFirstIdleResult) {
    ITimeSystem->SetRate(0, 50);
    FakeClock::Advance(2000);  // the level loads
    SDL_Event ev;
    int r, skipped = 0;
    while ((r = Kandorix.Update(&ev)) == 0 || ev.type != kIdle)
        if (r == 0) ++skipped;
    EXPECT_EQ(100, skipped);
    FakeClock::Advance(100);
    EXPECT_EQ(5, RunCycle());
}

TEST_F(MainLoop, LogicFramesFollowTheElapsedTime) {
    ITimeSystem->SetRate(0, 50);
    struct Row {
        Uint32 ms;
        int frames;
    } rows[] = {{19, 0}, {1, 1}, {20, 1}, {10, 0}, {10, 1}, {2000, 100}, {0, 0}, {60, 3}};
    for (const Row& r : rows) {
        FakeClock::Advance(r.ms);
        EXPECT_EQ(RunCycle(), r.frames) << r.ms << " ms";
    }
    EXPECT_EQ(Kandorix.GetLogicTime(), 106.0f);
}

TEST_F(MainLoop, LogicClockKeepsMovingAfterHours) {
    // Six hours at 50 frames per second, then 1-ms cycles: each adds 0.05
    // frames, which a single-precision accumulator would drop.
    ITimeSystem->SetRate(0, 50);
    Kandorix.IInternal->fLogicTime = 6.0 * 3600 * 50;
    int logic = 0;
    for (int i = 0; i < 200; ++i) {
        FakeClock::Advance(1);
        logic += RunCycle();
    }
    EXPECT_GE(logic, 9);
    EXPECT_LE(logic, 10);
    EXPECT_GT(Kandorix.GetLogicTime(), 6.0f * 3600 * 50);
}

TEST_F(MainLoop, RenderRateThirty) {
    ITimeSystem->SetRate(30, 50);
    cInternalMain* in = Kandorix.IInternal;
    FakeClock::Advance(10);  // 0.3 frames due: nothing drawn, nothing changed
    RunCycle();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 0);
    EXPECT_EQ(in->fRenderTime, 0.0);
    FakeClock::Advance(30);  // 40 ms after the last flip: 1.2 frames due
    RunCycle();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 1);
    EXPECT_DOUBLE_EQ(in->fRenderTime, 1.2);
    FakeClock::Advance(10);  // 1.2 + 0.3: still frame 1
    RunCycle();
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 1);
    FakeClock::Advance(30);  // 1.2 + 1.2 = 2.4
    RunCycle();
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 2);
    EXPECT_DOUBLE_EQ(in->fRenderTime, 2.4);
    FakeClock::Advance(1000);  // 30 frames due: one drawn per cycle
    RunCycle();
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 3);
    EXPECT_DOUBLE_EQ(in->fRenderTime, 32.4);
}

TEST_F(MainLoop, NoScreenNoRendering) {
    Kandorix.Quit();
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER), 1);
    ITimeSystem->Init(0);
    ASSERT_EQ(Kandorix.screen, (SDL_Surface*)0);
    for (unsigned rfr : {30u, 0u}) {
        ITimeSystem->SetRate(rfr, 50);
        StartPacingNow();
        FakeClock::Advance(100);
        EXPECT_EQ(RunCycle(), 5);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 0);
    }
}

TEST_F(MainLoop, SleepOnlyAtTheEndOfACycle) {
    ITimeSystem->SetRate(0, 50);
    Kandorix.config.mtFriendly = 5;
    FakeClock::Advance(100);
    SDL_Event user;
    memset(&user, 0, sizeof(user));
    user.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&user), 0);
    SDL_Event ev;
    EXPECT_EQ(Kandorix.Update(&ev), 1);  // the event
    EXPECT_EQ(FakeClock::TotalDelay(), 0u);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Kandorix.Update(&ev), 0);
    EXPECT_EQ(FakeClock::TotalDelay(), 0u);  // no sleep after a logic frame
    EXPECT_EQ(Kandorix.Update(&ev), 1);
    EXPECT_EQ(FakeClock::TotalDelay(), 5u);
    EXPECT_EQ(Kandorix.Update(&ev), 1);  // the sleep made a quarter frame due, not a whole one
    EXPECT_EQ(FakeClock::TotalDelay(), 10u);

    // A value outside 0..127 (a negative one) never sleeps.
    for (signed char bad : {(signed char)-1, (signed char)-128}) {
        Kandorix.config.mtFriendly = bad;
        Uint32 before = FakeClock::TotalDelay();
        for (int i = 0; i < 10; ++i) {
            FakeClock::Advance(7);
            RunCycle();
        }
        EXPECT_EQ(FakeClock::TotalDelay(), before) << (int)bad;
    }
}

TEST_F(MainLoop, PendingEventsComeFirst) {
    ITimeSystem->SetRate(0, 50);
    FakeClock::Advance(100);  // five logic frames due
    for (int i = 0; i < 3; ++i) {
        SDL_Event user;
        memset(&user, 0, sizeof(user));
        user.type = SDL_USEREVENT;
        user.user.code = i;
        ASSERT_EQ(SDL_PushEvent(&user), 0);
    }
    int logicBefore = ITimeSystem->GetLogicFrames();
    for (int i = 0; i < 3; ++i) {
        SDL_Event ev;
        ASSERT_EQ(Kandorix.Update(&ev), 1);
        EXPECT_EQ(ev.type, SDL_USEREVENT);
        EXPECT_EQ(ev.user.code, i);
    }
    EXPECT_EQ(ITimeSystem->GetLogicFrames(), logicBefore);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(RunCycle(), 5);
    EXPECT_EQ(g_calls, std::vector<int>{1});

    // Without an event record the step polls nothing and writes nothing.
    FakeClock::Advance(40);
    int results0 = 0;
    while (Kandorix.Update(0) == 0) ++results0;
    EXPECT_EQ(results0, 2);
}

TEST_F(MainLoop, UnstartedOrUnlimitedTimeSystemRunsUnpaced) {
    // Not started: every call refreshes the input, renders and returns 0.
    Kandorix.Quit();
    ASSERT_EQ(Kandorix.Init(SDL_INIT_TIMER | SDL_INIT_VIDEO), 1);
    ASSERT_EQ(Kandorix.SetVideoMode(), 1);
    SDL_Event ev;
    {
        LogCapture log("loop.log", 5, "loop");
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Kandorix.Update(&ev), 0);
            EXPECT_EQ(ev.type, kIdle);
        }
        EXPECT_EQ(g_calls, (std::vector<int>{0, 0, 0, 0}));
        // The time system says once that it was not started.
        EXPECT_EQ(log.Tail(), " \xB7 [ITimeSystem->Update()] Warning: ITimeSystem was not initialized.\n");
    }  // the log stops here

    // Started with both rates unlimited: one logic frame and one render per call.
    ITimeSystem->Init(0);
    ITimeSystem->SetRate(0, 0);
    g_calls.clear();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Kandorix.Update(&ev), 0);
    EXPECT_EQ(ITimeSystem->GetLogicFrames(), 4);
    EXPECT_EQ(ITimeSystem->GetRenderedFrames(), 4);
    EXPECT_EQ(g_calls.size(), 4u);
}

TEST_F(MainLoop, UpdateBeforeInitDoesNothing) {
    Kandorix.Quit();
    ASSERT_EQ(ITimeSystem, (Kandorix_ITimeSystem*)0);
    SDL_Event ev;
    memset(&ev, 0xEE, sizeof(ev));
    EXPECT_EQ(Kandorix.Update(&ev), 1);
    EXPECT_EQ(ev.type, kIdle);
    EXPECT_EQ(Kandorix.Update(0), 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(FakeClock::TotalDelay(), 0u);
}

}  // namespace
