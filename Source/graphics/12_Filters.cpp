// In-place surface filters: a 3 x 3 weighted blur, random noise and gamma
// scaling of the channels, pixel by pixel inside one lock of the surface.
// Nothing is kept between calls; the noise shares the process's rand().
#include "graphics/Graphics.h"

#include <stdlib.h>

namespace {

inline Uint8 ClampChannel(int v) { return (Uint8)(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Every pixel in reading order, its channels replaced by the rule's; alpha is
// not kept (the mapping gives the format's opaque alpha).
template <class Rule>
void EachChannelTriple(SDL_Surface* s, Rule rule) {
    ChannelCodec codec(s->format);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            Uint8 c[3];
            codec.Split(ReadSurfacePixel(s, x, y), &c[0], &c[1], &c[2]);
            rule(c);
            WriteSurfacePixel(s, x, y, codec.Map(c[0], c[1], c[2]));
        }
}

}  // namespace

// A neighbour outside the surface is read at the nearest pixel inside it.
Uint32 cInternalScreenFX::Blur_GetPixel(SDL_Surface* surface, int x, int y) {
    if (x < 0) x = 0;
    if (x >= surface->w) x = surface->w - 1;
    if (y < 0) y = 0;
    if (y >= surface->h) y = surface->h - 1;
    return ReadSurfacePixel(surface, x, y);
}

namespace {

// The three channels of a pixel, and the blur's running sums of them.
struct Channels {
    int r, g, b;
    // Adds the channels' share of weight percent, each rounded down on its own.
    void Add(Channels c, int weight) {
        r += c.r * weight / 100;
        g += c.g * weight / 100;
        b += c.b * weight / 100;
    }
};

// Pixels of 4 bytes whose channels are whole bytes, read and written in place
// (what ChannelCodec does for such formats, without its per-pixel test).
class BytesOf32 {
public:
    explicit BytesOf32(const SDL_Surface* s)
        : pixels((Uint8*)s->pixels), pitch(s->pitch), alpha(s->format->Amask), rs(s->format->Rshift),
          gs(s->format->Gshift), bs(s->format->Bshift) {}
    Channels Read(int x, int y) const {
        Uint32 v = ((const Uint32*)(pixels + (size_t)y * pitch))[x];
        return Channels{(Uint8)(v >> rs), (Uint8)(v >> gs), (Uint8)(v >> bs)};
    }
    void Write(int x, int y, Channels c) const {
        ((Uint32*)(pixels + (size_t)y * pitch))[x] =
            ((Uint32)c.r << rs) | ((Uint32)c.g << gs) | ((Uint32)c.b << bs) | alpha;
    }

private:
    Uint8* pixels;
    int pitch;
    Uint32 alpha;
    int rs, gs, bs;
};

// Any other format, through the surface's pixel size and the channel codec.
class AnyPixels {
public:
    explicit AnyPixels(SDL_Surface* s) : surface(s), codec(s->format) {}
    Channels Read(int x, int y) const {
        Uint8 r, g, b;
        codec.Split(ReadSurfacePixel(surface, x, y), &r, &g, &b);
        return Channels{r, g, b};
    }
    void Write(int x, int y, Channels c) const {
        WriteSurfacePixel(surface, x, y, codec.Map((Uint8)c.r, (Uint8)c.g, (Uint8)c.b));
    }

private:
    SDL_Surface* surface;
    ChannelCodec codec;
};

// Every pixel in reading order, from its nine neighbours as the surface holds
// them at that moment; a neighbour outside the surface is the nearest pixel
// inside it (Blur_GetPixel's rule), found once per row and per column.
template <class Pixels>
void BlurInPlace(const Pixels& px, int w, int h, int centre, int neighbour) {
    for (int y = 0; y < h; ++y) {
        const int up = y > 0 ? y - 1 : 0, down = y + 1 < h ? y + 1 : h - 1;
        for (int x = 0; x < w; ++x) {
            const int left = x > 0 ? x - 1 : 0, right = x + 1 < w ? x + 1 : w - 1;
            Channels sum = {0, 0, 0};
            sum.Add(px.Read(left, up), neighbour);
            sum.Add(px.Read(x, up), neighbour);
            sum.Add(px.Read(right, up), neighbour);
            sum.Add(px.Read(left, y), neighbour);
            sum.Add(px.Read(x, y), centre);
            sum.Add(px.Read(right, y), neighbour);
            sum.Add(px.Read(left, down), neighbour);
            sum.Add(px.Read(x, down), neighbour);
            sum.Add(px.Read(right, down), neighbour);
            px.Write(x, y, sum);
        }
    }
}

}  // namespace

// The surface changes in place in reading order, so the neighbours above and
// to the left are read already blurred. The nine weights add up to
// 100 - level mod 8 and each share is rounded down: the picture darkens a
// little, a uniform 200 at level 7 becoming 186.
int Kandorix_IScreenFX::Blur(SDL_Surface* surface, int level) {
    if (!surface || (unsigned)level > 100) return 0;
    SurfaceLock lock(surface);
    if (!lock.Held()) return 0;
    const int centre = 100 - level, neighbour = level >> 3;
    if (surface->format->BytesPerPixel == 4 && ChannelCodec(surface->format).Direct())
        BlurInPlace(BytesOf32(surface), surface->w, surface->h, centre, neighbour);
    else
        BlurInPlace(AnyPixels(surface), surface->w, surface->h, centre, neighbour);
    return 1;
}

// Channels from 31 to 219 move by rand() % level - level / 2, limited to 0..255.
int Kandorix_IScreenFX::Noise(SDL_Surface* surface, int level) {
    if (!surface || (unsigned)level > 100) return 0;
    if (level == 0) return 1;  // no range to draw from: nothing changes
    SurfaceLock lock(surface);
    if (!lock.Held()) return 0;
    EachChannelTriple(surface, [level](Uint8* c) {
        for (int i = 0; i < 3; ++i)
            if (c[i] >= 31 && c[i] <= 219) c[i] = ClampChannel(c[i] + rand() % level - level / 2);
    });
    return 1;
}

// Channels from 71 to 179 scaled by their percentage, limited to 255.
int Kandorix_IScreenFX::GammaCorrect(SDL_Surface* surface, int percentR, int percentG, int percentB) {
    if (!surface || (unsigned)percentR > 255 || (unsigned)percentG > 255 || (unsigned)percentB > 255) return 0;
    SurfaceLock lock(surface);
    if (!lock.Held()) return 0;
    const int percent[3] = {percentR, percentG, percentB};
    EachChannelTriple(surface, [&percent](Uint8* c) {
        for (int i = 0; i < 3; ++i)
            if (c[i] >= 71 && c[i] <= 179) c[i] = ClampChannel(c[i] * percent[i] / 100);
    });
    return 1;
}
