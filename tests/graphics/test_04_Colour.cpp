// Colour-space conversions: exact values for HSV, YUV (the BT.601 studio
// values of the primaries) and CMYK, the documented truncation, wrapping and
// clamping, and inputs that must never reach an undefined float-to-int cast.
#include <gtest/gtest.h>

#include <math.h>

#include <limits>
#include <string>

#include "graphics/Graphics.h"

namespace {

// Plain ints, so Show prints numbers rather than characters from Uint8 values.
struct RGB {
    int r, g, b;
};

// A negative d means only three values are shown. The tests compare these strings so that a
// failure prints the whole tuple at once.
std::string Show(int a, int b, int c, int d = -1) {
    std::string s = std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c);
    return d < 0 ? s : s + "," + std::to_string(d);
}

class ColourTest : public ::testing::Test {
protected:
    void SetUp() override { prim = new Kandorix_IPrimitives(); }
    void TearDown() override { delete prim; }
    RGB FromHSV(float h, float s, float v) {
        // Outputs start at 1, so one that the conversion leaves unwritten shows as 1 rather than
        // as garbage.
        Uint8 r = 1, g = 1, b = 1;
        prim->HSVtoRGB(h, s, v, &r, &g, &b);
        return RGB{r, g, b};
    }
    Kandorix_IPrimitives* prim = 0;
};

TEST_F(ColourTest, RGBtoHSV) {
    struct Case {
        Uint8 r, g, b;
        float h, s, v;
    } cases[] = {
        {255, 0, 0, 0, 1, 1},
        {0, 255, 0, 120, 1, 1},
        {0, 0, 255, 240, 1, 1},
        {255, 0, 128, 329.88f, 1, 1},  // negative hue raised by 360
        {0, 0, 0, -1, 0, 0},
        {255, 255, 0, 60, 1, 1},
        {128, 64, 64, 0, 0.5f, 128 / 255.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.r, c.g, c.b));
        float h, s, v;
        prim->RGBtoHSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_NEAR(c.h, h, 0.01f);
        EXPECT_NEAR(c.s, s, 1e-6f);
        EXPECT_NEAR(c.v, v, 1e-6f);
    }
}

TEST_F(ColourTest, GreyHasNoHueAndStillConvertsBack) {
    float h, s, v;
    // With s 0 the hue is NaN, yet converting back must still give 128 in each channel.
    prim->RGBtoHSV(128, 128, 128, &h, &s, &v);
    EXPECT_EQ(0.0f, s);
    EXPECT_TRUE(isnan(h));
    RGB back = FromHSV(h, s, v);
    EXPECT_EQ(Show(128, 128, 128), Show(back.r, back.g, back.b));
}

TEST_F(ColourTest, HSVtoRGBTruncatesAndUsesTheLastSectorOutsideTheRange) {
    struct Case {
        float h, s, v;
        RGB rgb;
    } cases[] = {
        {0, 0, 0.5f, {127, 127, 127}},  // 127.5 truncated
        {120, 1, 1, {0, 255, 0}},
        {240, 1, 1, {0, 0, 255}},
        {60, 1, 1, {255, 255, 0}},
        {300, 1, 1, {255, 0, 255}},
        {360, 1, 1, {255, 0, 255}},  // sector 6 takes the last sector's rule
        {-60, 1, 1, {255, 0, 255}},
        {30, 1, 1, {255, 127, 0}},
        {0, 0, 2, {254, 254, 254}},      // 510 keeps its low 8 bits
        {0, 0, -0.5f, {129, 129, 129}},  // -127 keeps its low 8 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " " + std::to_string(c.s) + " " + std::to_string(c.v));
        RGB got = FromHSV(c.h, c.s, c.v);
        EXPECT_EQ(Show(c.rgb.r, c.rgb.g, c.rgb.b), Show(got.r, got.g, got.b));
    }
}

TEST_F(ColourTest, HSVtoRGBNeverCastsNaNInfinityOrHugeValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float h, s, v;
        RGB rgb;
    } cases[] = {
        {nan, 1, 1, {255, 0, 0}},  // an unknown sector: (v, p, q) with q not a number
        {inf, 1, 1, {255, 0, 0}},
        {-inf, 1, 1, {255, 0, 0}},
        {1e30f, 1, 1, {255, 0, 255}},
        {0, 0, nan, {0, 0, 0}},
        {0, 0, inf, {0, 0, 0}},
        {0, 0, 1e30f, {0, 0, 0}},  // 2.55e32 is a multiple of 256
        {120, nan, 1, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " " + std::to_string(c.s) + " " + std::to_string(c.v));
        RGB got = FromHSV(c.h, c.s, c.v);
        EXPECT_EQ(Show(c.rgb.r, c.rgb.g, c.rgb.b), Show(got.r, got.g, got.b));
    }
}

TEST_F(ColourTest, YUVUsesTheStudioRanges) {
    // Black maps to Y 16, white to Y 235, and grey keeps U and V at 128. The reverse direction
    // limits each channel to 0..255.
    struct Case {
        RGB rgb;
        int y, u, v;
    } cases[] = {
        {{0, 0, 0}, 16, 128, 128},
        {{255, 255, 255}, 235, 128, 128},
        {{255, 0, 0}, 81, 90, 240},
        {{0, 255, 0}, 145, 54, 34},
        {{0, 0, 255}, 41, 240, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.rgb.r, c.rgb.g, c.rgb.b));
        Uint8 y, u, v;
        prim->RGBtoYUV(c.rgb.r, c.rgb.g, c.rgb.b, &y, &u, &v);
        EXPECT_EQ(Show(c.y, c.u, c.v), Show(y, u, v));
    }

    struct Back {
        int y, u, v;
        RGB rgb;
    } back[] = {
        {16, 128, 128, {0, 0, 0}},
        {235, 128, 128, {255, 255, 255}},
        {41, 240, 110, {0, 0, 255}},
        {16, 16, 16, {0, 135, 0}},  // results are limited to 0..255
        {235, 240, 240, {255, 120, 255}},
    };
    for (const Back& c : back) {
        SCOPED_TRACE(Show(c.y, c.u, c.v));
        Uint8 r, g, b;
        prim->YUVtoRGB(c.y, c.u, c.v, &r, &g, &b);
        EXPECT_EQ(Show(c.rgb.r, c.rgb.g, c.rgb.b), Show(r, g, b));
    }
}

TEST_F(ColourTest, CMYKPercentagesOutAndByteValuesIn) {
    // RGBtoCMYK gives percentages 0..100, but CMYKtoRGB reads bytes 0..255. So k 128 gives 127,
    // and m 100 gives 255 - 100 = 155 rather than 0. Pure black reports k 100 with c, m and y 0
    // and no division, while r 1 leaves K just below 1, which still divides.
    struct Case {
        RGB rgb;
        int c, m, y, k;
    } cases[] = {
        {{255, 255, 255}, 0, 0, 0, 0},
        {{255, 0, 0}, 0, 100, 100, 0},
        {{0, 0, 0}, 0, 0, 0, 100},  // pure black: no division by zero
        {{128, 128, 128}, 0, 0, 0, 50},
        {{0, 128, 255}, 100, 50, 0, 0},
        {{1, 0, 0}, 0, 100, 100, 100},  // K just below 1 still divides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Show(c.rgb.r, c.rgb.g, c.rgb.b));
        Uint8 cc, m, y, k;
        prim->RGBtoCMYK(c.rgb.r, c.rgb.g, c.rgb.b, &cc, &m, &y, &k);
        EXPECT_EQ(Show(c.c, c.m, c.y, c.k), Show(cc, m, y, k));
    }

    struct Back {
        int c, m, y, k;
        RGB rgb;
    } back[] = {
        {0, 0, 0, 255, {0, 0, 0}},
        {0, 255, 255, 0, {255, 0, 0}},
        {0, 0, 0, 0, {255, 255, 255}},
        {0, 0, 0, 128, {127, 127, 127}},
        {255, 255, 255, 255, {0, 0, 0}},
        {0, 100, 100, 0, {255, 155, 155}},  // percentages read as bytes: not red again
    };
    for (const Back& c : back) {
        SCOPED_TRACE(Show(c.c, c.m, c.y, c.k));
        Uint8 r, g, b;
        prim->CMYKtoRGB(c.c, c.m, c.y, c.k, &r, &g, &b);
        EXPECT_EQ(Show(c.rgb.r, c.rgb.g, c.rgb.b), Show(r, g, b));
    }
}

}  // namespace
