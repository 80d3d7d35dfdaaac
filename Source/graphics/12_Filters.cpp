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

// The surface changes in place in reading order, so the neighbours above and
// to the left are read already blurred. The nine weights add up to
// 100 - level mod 8 and each share is rounded down: the picture darkens a
// little, a uniform 200 at level 7 becoming 186.
int Kandorix_IScreenFX::Blur(SDL_Surface* surface, int level) {
    if (!surface || (unsigned)level > 100) return 0;
    SurfaceLock lock(surface);
    if (!lock.Held()) return 0;
    ChannelCodec codec(surface->format);
    const int centre = 100 - level, neighbour = level >> 3;
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    Uint8 c[3];
                    codec.Split(IInternal->Blur_GetPixel(surface, x + dx, y + dy), &c[0], &c[1], &c[2]);
                    int weight = dx == 0 && dy == 0 ? centre : neighbour;
                    for (int i = 0; i < 3; ++i) sum[i] += c[i] * weight / 100;
                }
            WriteSurfacePixel(surface, x, y, codec.Map((Uint8)sum[0], (Uint8)sum[1], (Uint8)sum[2]));
        }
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
