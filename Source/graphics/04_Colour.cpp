// Single-colour conversions between RGB and HSV (floats), YUV (BT.601 studio
// ranges in 16.16 fixed point) and CMYK (percent out, 0..255 in). Stateless.
#include "graphics/Graphics.h"

#include <math.h>

namespace {

// Low 8 bits of trunc(v), as a plain float-to-int cast gives for ordinary
// values (so out-of-range channels wrap), but defined for every input: NaN
// and infinity give 0 and huge values keep their exact low bits.
Uint8 TruncLow8(double v) {
    if (!isfinite(v)) return 0;
    double m = fmod(trunc(v), 256.0);
    if (m < 0) m += 256.0;
    return (Uint8)m;
}

inline int Limit(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline float Max3(float a, float b, float c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
inline float Min3(float a, float b, float c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

}  // namespace

void Kandorix_IPrimitives::RGBtoHSV(Uint8 r, Uint8 g, Uint8 b, float* h, float* s, float* v) {
    float rf = r / 255.0f, gf = g / 255.0f, bf = b / 255.0f;
    float max = Max3(rf, gf, bf), min = Min3(rf, gf, bf);
    float delta = max - min;
    *v = max;
    if (max == 0) {
        *s = 0;
        *h = -1;
        return;
    }
    *s = delta / max;
    // A grey other than black has delta 0: its hue is 0/0, which HSVtoRGB
    // never reads because the saturation is 0.
    float hue;
    if (rf == max)
        hue = (gf - bf) / delta;
    else if (gf == max)
        hue = 2 + (bf - rf) / delta;
    else
        hue = 4 + (rf - gf) / delta;
    hue *= 60;
    if (hue < 0) hue += 360;
    *h = hue;
}

void Kandorix_IPrimitives::HSVtoRGB(float h, float s, float v, Uint8* r, Uint8* g, Uint8* b) {
    float red = v, green = v, blue = v;
    if (s != 0) {
        float sector = h / 60;
        // The sector stays a float: a NaN or huge hue must not become an int.
        float i = floorf(sector);
        float f = sector - i;
        float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
        if (i == 0) {
            red = v, green = t, blue = p;
        } else if (i == 1) {
            red = q, green = v, blue = p;
        } else if (i == 2) {
            red = p, green = v, blue = t;
        } else if (i == 3) {
            red = p, green = q, blue = v;
        } else if (i == 4) {
            red = t, green = p, blue = v;
        } else {
            red = v, green = p, blue = q;
        }
    }
    *r = TruncLow8(red * 255.0f);
    *g = TruncLow8(green * 255.0f);
    *b = TruncLow8(blue * 255.0f);
}

void Kandorix_IPrimitives::RGBtoYUV(Uint8 r, Uint8 g, Uint8 b, Uint8* y, Uint8* u, Uint8* v) {
    *y = (Uint8)Limit(((16829 * r + 33039 * g + 6416 * b + 32768) >> 16) + 16, 16, 235);
    *u = (Uint8)Limit(((-9714 * r - 19071 * g + 28784 * b + 32768) >> 16) + 128, 16, 240);
    *v = (Uint8)Limit(((28784 * r - 24103 * g - 4681 * b + 32768) >> 16) + 128, 16, 240);
}

void Kandorix_IPrimitives::YUVtoRGB(Uint8 y, Uint8 u, Uint8 v, Uint8* r, Uint8* g, Uint8* b) {
    int w = (y - 16) * 76309, d = u - 128, e = v - 128;
    *r = (Uint8)Limit((w + 104597 * e + 32768) >> 16, 0, 255);
    *g = (Uint8)Limit((w - 25675 * d - 53279 * e + 32768) >> 16, 0, 255);
    *b = (Uint8)Limit((w + 132201 * d + 32768) >> 16, 0, 255);
}

void Kandorix_IPrimitives::RGBtoCMYK(Uint8 r, Uint8 g, Uint8 b, Uint8* c, Uint8* m, Uint8* y, Uint8* k) {
    float cf = 1 - r / 255.0f, mf = 1 - g / 255.0f, yf = 1 - b / 255.0f;
    float black = Min3(cf, mf, yf);
    *k = TruncLow8(black * 100 + 0.5f);
    if (black >= 1) {
        // Pure black: the colour parts would be 0/0.
        *c = *m = *y = 0;
        return;
    }
    *c = TruncLow8((cf - black) / (1 - black) * 100 + 0.5f);
    *m = TruncLow8((mf - black) / (1 - black) * 100 + 0.5f);
    *y = TruncLow8((yf - black) / (1 - black) * 100 + 0.5f);
}

void Kandorix_IPrimitives::CMYKtoRGB(Uint8 c, Uint8 m, Uint8 y, Uint8 k, Uint8* r, Uint8* g, Uint8* b) {
    float black = k / 255.0f;
    *r = TruncLow8((1 - (c / 255.0f * (1 - black) + black)) * 255 + 0.5f);
    *g = TruncLow8((1 - (m / 255.0f * (1 - black) + black)) * 255 + 0.5f);
    *b = TruncLow8((1 - (y / 255.0f * (1 - black) + black)) * 255 + 0.5f);
}
