// Sprite special effects and collision: the stored effect settings, the
// effect surface of each effect and when it is rebuilt, the hot spot moved
// to match it, a slave's own key and alpha on its effect, and collision
// tables against rectangles and other sprites (render positions, own
// collision steps, effect images, boxes cut to their surfaces).
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "graphics/Graphics.h"
#include "ImageFixtures.h"
#include "TestSupport.h"
#include "VideoFixture.h"

namespace {

const Uint32 kStart = 1000;

// A sheet of `cells` frames of w x h in one row (two rows when asked): the
// left half of each frame solid in the cell's colour with a white marker at
// (1, 1), the right half magenta, the key.
SDL_Surface* Sheet(int cells, int w, int h, int rows = 1) {
    SDL_Surface* s = SDL_CreateRGBSurface(0, cells * w, rows * h, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(s, 0, 0xFF00FF);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cells; ++c) {
            SDL_Rect left = {(Sint16)(c * w), (Sint16)(r * h), (Uint16)(w / 2), (Uint16)h};
            SDL_FillRect(s, &left, (Uint32)((40 + 40 * c) << 16 | (100 + 50 * r) << 8 | 60));
            PutPixelAt(s, c * w + 1, r * h + 1, 0xFFFFFF);
        }
    SDL_SetColorKey(s, SDL_SRCCOLORKEY, 0xFF00FF);
    return s;
}

Uint32 CellColour(int c, int r = 0) { return (Uint32)((40 + 40 * c) << 16 | (100 + 50 * r) << 8 | 60); }

class SpriteFXTest : public ClockedCanvasTest {
protected:
    SpriteFXTest() : ClockedCanvasTest(320, 240, kStart, 320, 240) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClockedCanvasTest::SetUp());
        ASSERT_EQ(0xFF0000u, Kandorix.screen->format->Rmask);
    }
    void Make(Kandorix_CSprite& s, int cells, int w, int h, int rows = 1) {
        SDL_Surface* sheet = Sheet(cells, w, h, rows);
        ASSERT_EQ(rows, s.Create(sheet, "fx", w, h));
        SDL_FreeSurface(sheet);
        s.AutoRestore(0);
    }
    void Clear() { SDL_FillRect(canvas, 0, 0x000001); }
    Uint32 At(int x, int y) { return PixelAt(canvas, x, y) & 0xFFFFFF; }
    // The effect surface after one preparation of the current frame.
    SDL_Surface* Prepared(Kandorix_CSprite& s) {
        SDL_Rect src;
        int effect = 0;
        s.IInternal->PreProcessFrame(&src, &effect);
        return effect ? s.IInternal->sEffect : 0;
    }
};

TEST_F(SpriteFXTest, SetEffectStoresModeAndParameters) {
    Kandorix_CSprite s;  // works on an empty sprite too
    cInternalSprite* in = s.IInternal;
    struct Case {
        int effect, mode;
        double p1, p2;
        int wantEffect, wantMode;
        double want1, want2;
        int dirty;
    } cases[] = {
        {4, 7, 45.0, 9.0, 4, 1, 45.0, 0.0, 1},    // mode clamped; Rotate keeps param2
        {3, -2, 2.0, 0.5, 3, 0, 2.0, 0.5, 1},
        {6, 0, 1.0, 1.0, 3, 0, 2.0, 0.5, 0},      // outside 0..5: nothing changes
        {-1, 1, 1.0, 1.0, 3, 0, 2.0, 0.5, 0},
        {3, 1, 3.0, 4.0, 3, 1, 3.0, 4.0, 0},      // same effect: not dirty
        {1, 0, 7.0, 7.0, 1, 1, 3.0, 4.0, 1},      // Flip keeps mode and parameters
        {5, 1, 30.0, 2.0, 5, 1, 30.0, 2.0, 1},
        {0, 0, 0.0, 0.0, 0, 1, 30.0, 2.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.effect) + "," + std::to_string(c.mode));
        in->bDirty = 0;
        s.SetEffect(c.effect, c.mode, c.p1, c.p2);
        EXPECT_EQ(c.wantEffect, in->iEffect);
        EXPECT_EQ(c.wantMode, in->iEffectMode);
        EXPECT_EQ(c.want1, in->dEffectParam1);
        EXPECT_EQ(c.want2, in->dEffectParam2);
        EXPECT_EQ(c.dirty, in->bDirty);
    }
    EXPECT_EQ(-1, s.GetCollisionMethod());
    s.SetCollisionMethod(-7);
    EXPECT_EQ(-1, s.GetCollisionMethod());
    s.SetCollisionMethod(3);
    EXPECT_EQ(3, s.GetCollisionMethod());
}

TEST_F(SpriteFXTest, EffectSurfacesShowTheTransformedFrame) {
    Kandorix_CSprite s;
    Make(s, 2, 32, 16);
    s.SelectFrame(1);
    SDL_Surface* sheet = s.GetSurface();
    s.SetEffect(SPRITE_FX_FLIP, 0, 0, 0);
    SDL_Surface* flipped = Prepared(s);
    ASSERT_NE(nullptr, flipped);
    ASSERT_EQ(32, flipped->w);
    EXPECT_EQ(0xFFFFFFu, PixelAt(flipped, 1, 14) & 0xFFFFFF);
    EXPECT_TRUE(flipped->flags & SDL_SRCCOLORKEY);

    s.SetEffect(SPRITE_FX_MIRROR, 0, 0, 0);
    SDL_Surface* mirrored = Prepared(s);
    EXPECT_EQ(0xFFFFFFu, PixelAt(mirrored, 30, 1) & 0xFFFFFF);
    EXPECT_EQ(CellColour(1), PixelAt(mirrored, 31, 8) & 0xFFFFFF);

    s.SetEffect(SPRITE_FX_RESIZE, 0, 2.0, 4.0);
    SDL_Surface* big = Prepared(s);
    ASSERT_EQ(64, big->w);
    ASSERT_EQ(64, big->h);
    for (int y = 0; y < 64; y += 5)
        for (int x = 0; x < 64; x += 3)
            ASSERT_EQ(PixelAt(sheet, 32 + x / 2, y / 4), PixelAt(big, x, y)) << x << "," << y;

    // The rotations: the cell through the transform with the sprite's mode.
    SDL_Rect cell = {32, 0, 32, 16};
    for (int mode : {0, 1}) {
        s.SetEffect(SPRITE_FX_NONE, 0, 0, 0);
        s.SetEffect(SPRITE_FX_ROTATERESIZE, mode, 33.0, 1.5);
        SDL_Surface* turned = Prepared(s);
        SDL_Surface* direct = IScreenFX->RotateResize(sheet, &cell, mode, 33.0, 1.5);
        ASSERT_EQ(direct->w, turned->w);
        ASSERT_EQ(direct->h, turned->h);
        for (int y = 0; y < direct->h; ++y)
            for (int x = 0; x < direct->w; ++x)
                ASSERT_EQ(PixelAt(direct, x, y), PixelAt(turned, x, y)) << x << "," << y;
        SDL_FreeSurface(direct);
    }

    s.SetEffect(SPRITE_FX_FLIP, 0, 0, 0);
    s.SetEffect(SPRITE_FX_ROTATERESIZE, 1, 0.0, 0.5);  // no angle: the smooth resize by 0.5
    SDL_Surface* small = Prepared(s);
    EXPECT_EQ(16, small->w);
    EXPECT_EQ(8, small->h);
}

// The hot spot follows the effect: scaled with a resize, moved by half the
// size change for a rotation, both for a rotation with zoom.
TEST_F(SpriteFXTest, HotSpotFollowsTheEffectSurface) {
    struct Case {
        const char* name;
        int frameW, frameH, hotX, hotY, effect;
        double p1, p2;
        int w, h, wantX, wantY;
    } cases[] = {
        {"resize 2", 32, 32, 8, 8, SPRITE_FX_RESIZE, 2.0, 2.0, 64, 64, 16, 16},
        {"resize 0.5 x 1.5", 32, 32, 7, 9, SPRITE_FX_RESIZE, 0.5, 1.5, 16, 48, 3, 13},
        {"rotate 45", 32, 32, 8, 8, SPRITE_FX_ROTATE, 45.0, 0, 46, 46, 15, 15},
        {"rotate 30, zoom 2", 32, 16, 8, 4, SPRITE_FX_ROTATERESIZE, 30.0, 2.0, 72, 60, 20, 22},
        {"flip", 32, 16, 5, 6, SPRITE_FX_FLIP, 0, 0, 32, 16, 5, 6},
        {"mirror", 32, 16, 5, 6, SPRITE_FX_MIRROR, 0, 0, 32, 16, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kandorix_CSprite s;
        Make(s, 1, c.frameW, c.frameH);
        ASSERT_EQ(1, s.SetAnimProperties(1, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, (short)c.hotX, (short)c.hotY,
                                         UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD));
        s.SetEffect(c.effect, 0, c.p1, c.p2);
        SDL_Surface* e = Prepared(s);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(c.w, e->w);
        EXPECT_EQ(c.h, e->h);
        Sint16 hx = (Sint16)c.hotX, hy = (Sint16)c.hotY;
        s.IInternal->AdjustHotSpot(&hx, &hy);
        EXPECT_EQ(c.wantX, hx);
        EXPECT_EQ(c.wantY, hy);
        // Drawn at the position less the moved hot spot.
        Clear();
        s.SetPosition(100, 100, 0);
        s.Draw(canvas);
        int left = 100 - c.wantX, top = 100 - c.wantY;
        for (int dx : {-6, 6}) {
            Uint32 want = PixelAt(e, e->w / 2 + dx, e->h / 2) & 0xFFFFFF;
            EXPECT_EQ(want == 0xFF00FF ? 0x000001u : want, At(left + e->w / 2 + dx, top + e->h / 2)) << dx;
        }
    }
}

TEST_F(SpriteFXTest, EffectSurfaceIsRebuiltOnlyWhenDue) {
    Kandorix_CSprite s;
    Make(s, 3, 32, 16);
    s.SetEffect(SPRITE_FX_ROTATE, 0, 20.0, 0);
    s.Draw(canvas);
    ASSERT_NE(nullptr, s.IInternal->sEffect);
    EXPECT_EQ(26, s.IInternal->sEffect->h);
    SDL_Surface* kept = s.IInternal->sEffect;
    s.Draw(canvas);
    EXPECT_EQ(kept, s.IInternal->sEffect) << "kept between drawings";
    EXPECT_EQ(0, s.Collision(canvas, nullptr, 0, 0, 0));
    SDL_Rect r = {0, 0, 4, 4};
    s.Collision(canvas, &r, 0, 0, 0);
    EXPECT_EQ(kept, s.IInternal->sEffect) << "and between collision tests";

    // New parameters for the same effect show from the next frame change.
    s.SetEffect(SPRITE_FX_ROTATE, 0, 30.0, 0);
    s.Draw(canvas);
    EXPECT_EQ(26, s.IInternal->sEffect->h);
    FakeClock::Advance(101);
    EXPECT_EQ(1, s.Draw(canvas));
    EXPECT_EQ(30, s.IInternal->sEffect->h);

    // Another effect: rebuilt at the next drawing.
    s.SetEffect(SPRITE_FX_ROTATERESIZE, 0, 30.0, 2.0);
    EXPECT_EQ(2, s.Draw(canvas));
    EXPECT_EQ(60, s.IInternal->sEffect->h);
}

// A frame chosen by hand (no animation step) is shown with the effect too.
TEST_F(SpriteFXTest, SelectedFrameIsShownWithTheEffect) {
    Kandorix_CSprite s;
    Make(s, 3, 32, 16);
    s.SetEffect(SPRITE_FX_MIRROR, 0, 0, 0);
    s.SetPosition(10, 10, 0);
    Clear();
    s.Draw(canvas);
    EXPECT_EQ(CellColour(0), At(10 + 20, 18));
    s.SelectFrame(2);
    Clear();
    EXPECT_EQ(2, s.Draw(canvas));
    EXPECT_EQ(CellColour(2), At(10 + 20, 18));
    EXPECT_EQ(0x000001u, At(10 + 5, 18)) << "the mirrored key half";
}

// Master and slave share the sheet, and each applies its own key and alpha
// before it uses it: a slave's effect surface carries the slave's.
TEST_F(SpriteFXTest, SlaveEffectCarriesTheSlavesKeyAndAlpha) {
    Kandorix_CSprite master, slave;
    Make(master, 2, 32, 16);
    ASSERT_EQ(1, slave.Clone(&master));
    slave.AutoRestore(0);
    master.SetAlpha(255);
    slave.SetAlpha(100);
    slave.SetColorKey(-1);
    master.SetColorKey(255, 0, 255);
    master.Draw(canvas);  // the sheet now has the master's key and no alpha
    slave.SetEffect(SPRITE_FX_FLIP, 0, 0, 0);
    slave.Draw(canvas);
    SDL_Surface* e = slave.IInternal->sEffect;
    ASSERT_NE(nullptr, e);
    EXPECT_FALSE(e->flags & SDL_SRCCOLORKEY);
    EXPECT_TRUE(e->flags & SDL_SRCALPHA);
    EXPECT_EQ(100, e->format->alpha);
    master.Draw(canvas);
    EXPECT_TRUE(master.GetSurface()->flags & SDL_SRCCOLORKEY) << "the master draws with its own again";
}

TEST_F(SpriteFXTest, CollisionWithARectangle) {
    SDL_Surface* solid = SDL_CreateRGBSurface(0, 10, 10, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_FillRect(solid, 0, 0x808080);
    SDL_SetColorKey(solid, SDL_SRCCOLORKEY, 0xFF00FF);
    Kandorix_CSprite s;
    Make(s, 1, 32, 16);  // solid x 0..15, key x 16..31
    s.SetPosition(40, 50, 0);
    s.Draw(canvas);
    struct Case {
        const char* name;
        int effect, method;
        short x, y;
        SDL_Rect rect;
        int hit;
    } cases[] = {
        {"on the solid half", 0, -1, 100, 100, {110, 105, 10, 10}, 1},
        {"on the key half", 0, -1, 100, 100, {120, 105, 10, 10}, 0},
        {"boxes only", 0, 0, 100, 100, {120, 105, 10, 10}, 1},
        {"apart", 0, 0, 100, 100, {132, 105, 10, 10}, 0},
        {"render position", 0, -1, -1, -1, {50, 55, 10, 10}, 1},
        {"render position, key half", 0, -1, -1, -1, {62, 55, 4, 4}, 0},
        {"mirrored: key half left", SPRITE_FX_MIRROR, -1, 100, 100, {110, 105, 4, 4}, 0},
        {"mirrored: solid half right", SPRITE_FX_MIRROR, -1, 100, 100, {124, 105, 4, 4}, 1},
        {"rect wider than its surface", 0, 0, 100, 100, {80, 100, 60, 4}, 0},
        {"rect of no width", 0, 0, 100, 100, {105, 105, 0, 4}, 0},
    };
    IPrimitives->SetCollisionMethod(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.SetEffect(c.effect, 0, 0, 0);
        s.SetCollisionMethod(c.method);
        SDL_Rect rect = c.rect;
        EXPECT_EQ(c.hit, s.Collision(solid, &rect, c.x, c.y, 0));
        EXPECT_EQ(2, IPrimitives->GetCollisionMethod()) << "the primitives' step is restored";
        EXPECT_EQ(c.rect.w, rect.w) << "the caller's rectangle is not written";
    }
    IPrimitives->SetCollisionMethod(1);
    SDL_Rect any = {0, 0, 10, 10};
    Kandorix_CSprite empty;
    EXPECT_EQ(0, empty.Collision(solid, &any, 0, 0, 0));
    EXPECT_EQ(0, s.Collision(0, &any, 0, 0, 0));
    EXPECT_EQ(0, s.Collision(solid, 0, 0, 0, 0));
    SDL_FreeSurface(solid);
}

TEST_F(SpriteFXTest, CollisionBetweenSprites) {
    Kandorix_CSprite a, b;
    Make(a, 1, 32, 16, 2);  // two animations: hot spots (0, 0) and (8, 4)
    Make(b, 1, 32, 16, 2);
    for (Kandorix_CSprite* s : {&a, &b})
        ASSERT_EQ(1, s->SetAnimProperties(2, UNCHANGED_ANIM_FIELD, UNCHANGED_ANIM_FIELD, 8, 4, UNCHANGED_ANIM_FIELD,
                                          UNCHANGED_ANIM_FIELD));
    b.SelectAnim(ANIM_NORMAL + 1);  // b uses the hot spot (8, 4)
    struct Case {
        const char* name;
        short x1, y1, x2, y2;
        int hit;
    } cases[] = {
        {"solid halves overlap", 0, 0, 10, 0, 1},        // b's image from (2, -4)
        {"b's solid half on a's key half", 0, 0, 26, 0, 0},  // b from (18, -4)
        {"b's image starts right of a", 0, 0, 40, 0, 0},
        {"b above", 0, 0, 10, -16, 0},                   // b from (2, -20) to y -5
        {"b's solid half reaches a's rows", 0, 0, 10, -9, 1},  // b down to y 2
        {"render positions", -1, -1, -1, -1, 1},
    };
    a.SetPosition(5, 5, 0);
    b.SetPosition(15, 5, 0);
    a.Draw(canvas);
    b.Draw(canvas);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hit, a.Collision(&b, c.x1, c.y1, c.x2, c.y2, 0));
    }
    // Only this sprite's own step counts.
    b.SetCollisionMethod(0);
    EXPECT_EQ(0, a.Collision(&b, 0, 0, 26, 0, 0));
    a.SetCollisionMethod(0);
    EXPECT_EQ(1, a.Collision(&b, 0, 0, 26, 0, 0));
    EXPECT_EQ(1, IPrimitives->GetCollisionMethod());

    Kandorix_CSprite empty;
    EXPECT_EQ(0, a.Collision(&empty, 0, 0, 0, 0, 0));
    EXPECT_EQ(0, a.Collision((Kandorix_CSprite*)0, 0, 0, 0, 0, 0));
    EXPECT_EQ(0, empty.Collision(&a, 0, 0, 0, 0, 0));

    // A slave whose master is gone tests nothing.
    Kandorix_CSprite* master = new Kandorix_CSprite;
    Make(*master, 1, 32, 16);
    Kandorix_CSprite slave;
    ASSERT_EQ(1, slave.Clone(master));
    EXPECT_EQ(1, slave.Collision(&a, 0, 0, 0, 0, 0));
    delete master;
    EXPECT_EQ(0, slave.Collision(&a, 0, 0, 0, 0, 0));
    EXPECT_EQ(0, a.Collision(&slave, 0, 0, 0, 0, 0));
}

// Effects whose transform refuses (sizes no surface holds, numbers that are
// not finite) leave nothing to draw or test, and no crash.
TEST_F(SpriteFXTest, RefusedTransformsLeaveNothingToDrawOrTest) {
    Kandorix_CSprite s;
    Make(s, 2, 32, 16);
    SDL_Rect r = {0, 0, 320, 240};
    const double nan = NAN;
    struct Case {
        int effect;
        double p1, p2;
    } cases[] = {{SPRITE_FX_RESIZE, 1e9, 1.0}, {SPRITE_FX_RESIZE, nan, 1.0}, {SPRITE_FX_ROTATE, nan, 0},
                 {SPRITE_FX_ROTATERESIZE, 10.0, INFINITY}, {SPRITE_FX_ROTATERESIZE, 10.0, 1e7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        s.SetEffect(SPRITE_FX_NONE, 0, 0, 0);
        s.SetEffect(c.effect, 0, c.p1, c.p2);
        Clear();
        s.SetPosition(10, 10, 0);
        s.Draw(canvas);
        EXPECT_EQ(nullptr, s.IInternal->sEffect);
        EXPECT_EQ(0x000001u, At(12, 12));
        EXPECT_EQ(0, s.Collision(canvas, &r, -1, -1, 0));
    }
}

}  // namespace
