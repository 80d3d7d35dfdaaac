// The screen of the graphics suites: a window of 32 bpp on the dummy video
// driver (depth 0 would give 8 bpp there), opened after the library started
// with video and timer; that screen with an archive of the test's own, or
// with a controlled clock and an off-screen canvas; and, without a screen,
// the surfaces a screen-effects test makes.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ArchiveHelpers.h"
#include "Kandorix.h"
#include "TestSupport.h"

// The record for a w x h screen of 32 bpp with the software renderer, no
// acceleration and a window (the start-up values, set again because the
// record outlives each test).
inline void RequestDummyScreen(int w, int h) {
    Kandorix.config.colorDepth = 32;
    Kandorix.config.renderer = 1;
    Kandorix.config.accel = 1;
    Kandorix.config.window = 1;
    Kandorix.config.resolutionX = w;
    Kandorix.config.resolutionY = h;
}

// Starts the library and opens that screen; a fatal failure when either step
// fails, so call it inside ASSERT_NO_FATAL_FAILURE.
inline void OpenDummyScreen(int w, int h) {
    RequestDummyScreen(w, h);
    ASSERT_EQ(1, Kandorix.Init(SDL_INIT_VIDEO | SDL_INIT_TIMER));
    ASSERT_EQ(1, Kandorix.SetVideoMode());
}

// Every test runs on a fresh w x h screen; the library stops after each one.
class DummyScreenTest : public ::testing::Test {
protected:
    DummyScreenTest(int w, int h) : width_(w), height_(h) {}
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDummyScreen(width_, height_)); }
    void TearDown() override { Kandorix.Quit(); }

private:
    int width_;
    int height_;
};

// The running test's name, which names the files it makes.
inline std::string CurrentTestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// A fresh 32 bpp screen and a new archive "<test>.dpf" in the suite's working
// folder, closed after the test. Without the archive the test fails, unless
// the fixture lets it run with `dpf` 0 (its tests then skip what needs one).
class ArchiveScreenTest : public DummyScreenTest {
protected:
    ArchiveScreenTest(int w, int h, bool archiveOptional = false)
        : DummyScreenTest(w, h), archiveOptional_(archiveOptional) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DummyScreenTest::SetUp());
        ASSERT_EQ(32, Kandorix.screen->format->BitsPerPixel);
        archive = CurrentTestName() + ".dpf";
        remove(archive.c_str());
        dpf = IStuffDPF->Create(archive.c_str());
        if (dpf <= 0) dpf = 0;
        if (!archiveOptional_) {
            ASSERT_GT(dpf, 0);
        }
    }
    void TearDown() override {
        if (IStuffDPF && dpf > 0) IStuffDPF->Close(dpf);
        DummyScreenTest::TearDown();
    }

    int AddBlock(const char* name, const char* type, const std::string& bytes, Uint8 mode = DPF_MODE_UCL) {
        return AddBlockBytes(IStuffDPF, dpf, name, type, mode, bytes);
    }
    // The block's bytes, or "" when it does not exist.
    std::string BlockBytes(const char* name, const char* type) { return LoadBlockBytes(IStuffDPF, dpf, type, name); }
    // An old-version block that was not upgraded: still `bytes` under its
    // old type, and no block of the new type ("<old>2") beside it.
    void ExpectOldBlockKept(const char* name, const char* oldType, const std::string& bytes) {
        EXPECT_EQ(bytes, BlockBytes(name, oldType));
        EXPECT_EQ("", BlockBytes(name, (std::string(oldType) + "2").c_str()));
    }

    std::string archive;
    int dpf = 0;

private:
    bool archiveOptional_;
};

// A fresh w x h screen, the test clock started at `start` ms and a canvas
// of cw x ch at 32 bpp (0xRRGGBB) to draw on; the clock goes back to
// SDL's after the test.
class ClockedCanvasTest : public DummyScreenTest {
protected:
    ClockedCanvasTest(int w, int h, Uint32 start, int cw, int ch)
        : DummyScreenTest(w, h), start_(start), canvasW_(cw), canvasH_(ch) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(DummyScreenTest::SetUp());
        FakeClock::On(start_);
        canvas = SDL_CreateRGBSurface(0, canvasW_, canvasH_, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    }
    void TearDown() override {
        SDL_FreeSurface(canvas);
        FakeClock::Off();
        DummyScreenTest::TearDown();
    }
    SDL_Surface* canvas = nullptr;

private:
    Uint32 start_;
    int canvasW_, canvasH_;
};

// Shows cursor `id` with the mouse at (x, y): the mouse position, the
// selection and one cursor update, as a frame of the main loop leaves them.
inline void PlaceCursor(char id, int x, int y) {
    Kandorix.mouseX = x;
    Kandorix.mouseY = y;
    ICursor->Select(id);
    ICursor->Update();
}

// Makes an 8 x 8 green cursor (hot spot at its corner) and shows it with the
// mouse at (x, y); its id (-1 when it could not be made, and nothing shown).
inline char ShowGreenCursor(int x, int y) {
    SDL_Surface* img = SDL_CreateRGBSurface(0, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(img, 0, SDL_MapRGB(img->format, 0, 255, 0));
    char id = ICursor->Create(img, HOTSPOT_NORMAL);
    SDL_FreeSurface(img);
    if (id >= 0) PlaceCursor(id, x, y);
    return id;
}

// Moves the mouse of the shown cursor to (x, y) and runs one cursor update.
inline void MoveCursor(int x, int y) {
    Kandorix.mouseX = x;
    Kandorix.mouseY = y;
    ICursor->Update();
}

// The screen effects under test and the surfaces a test makes (Keep), freed
// after it; no screen.
class ScreenFXTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (SDL_Surface* s : surfaces) SDL_FreeSurface(s);
    }
    SDL_Surface* Keep(SDL_Surface* s) {
        if (s) surfaces.push_back(s);
        return s;
    }
    Kandorix_IScreenFX fx;
    std::vector<SDL_Surface*> surfaces;
};
