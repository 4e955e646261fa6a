#pragma once

#include <QPointF>
#include <QRect>
#include <QRgb>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Antialiased circle outlines written straight into pixels. A thin ring covers a few thousand pixels; stroking it
// with QPainter builds and rasterises its whole outline and hands the fill to Qt's thread pool at every frame.
namespace zarvo::RingRaster {

// Premultiplied pixel x times a/255, rounded as Qt's raster engine blends, so pixels composed here equal the ones
// QPainter composes from the same layers.
constexpr QRgb scaled(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint u = ((x >> 8) & 0xff00ff) * a;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// Premultiplied source over destination.
constexpr QRgb over(QRgb source, QRgb destination)
{
    return source + scaled(destination, 255 - qAlpha(source));
}

// In device pixels; the colour premultiplied.
struct Ring
{
    QPointF centre;
    qreal radius = 0;
    qreal width = 0;
    QRgb colour = 0;
};

// How far the centre of pixel (x, y) lies from the ring's centre.
inline qreal distance(const Ring& ring, int x, int y)
{
    const qreal dx = x + 0.5 - ring.centre.x();
    const qreal dy = y + 0.5 - ring.centre.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Pixels whose centres lie at `inner` or nearer, or at `outer` or farther, get none of the ring.
inline qreal outer(const Ring& ring)
{
    return ring.radius + ring.width / 2 + 0.5;
}

inline qreal inner(const Ring& ring)
{
    return std::max<qreal>(0, ring.radius - ring.width / 2 - 0.5);
}

// The alpha of the ring's share of a pixel whose centre lies at `distance`: full within half the width of the
// circle, fading to nothing over one pixel beyond.
inline uint coverage(const Ring& ring, qreal distance)
{
    const qreal share = std::clamp(ring.width / 2 + 0.5 - std::abs(distance - ring.radius), 0.0, 1.0);
    return uint(share * 255 + 0.5);
}

// A pixel whose centre lies at `distance`: the ring over `beneath`, and `above` over both.
inline QRgb between(const Ring& ring, qreal distance, QRgb beneath, QRgb above)
{
    return over(above, over(scaled(ring.colour, coverage(ring, distance)), beneath));
}

#if defined(__SSE2__)
namespace Sse2 {

// scaled() in each 16-bit lane: a channel each.
inline __m128i scaled(__m128i x, __m128i a)
{
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Each pixel's 255 - alpha in its four lanes.
inline __m128i transparency(__m128i x)
{
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_sub_epi16(_mm_set1_epi16(255), alpha);
}

inline __m128i over(__m128i source, __m128i destination)
{
    return _mm_add_epi16(source, scaled(destination, transparency(source)));
}

// coverage() of two distances, in the low two 32-bit lanes.
inline __m128i coverage(const Ring& ring, __m128d distance)
{
    const __m128d away = _mm_andnot_pd(_mm_set1_pd(-0.0), _mm_sub_pd(distance, _mm_set1_pd(ring.radius)));
    const __m128d share = _mm_min_pd(
        _mm_max_pd(_mm_sub_pd(_mm_set1_pd(ring.width / 2 + 0.5), away), _mm_setzero_pd()), _mm_set1_pd(1.0));
    return _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(share, _mm_set1_pd(255)), _mm_set1_pd(0.5)));
}

// Two pixels of the ring, their alphas in the low two 32-bit lanes, over two of beneath and above each.
inline __m128i between(__m128i colour, __m128i alphas, __m128i beneath, __m128i above)
{
    // Each pixel's alpha in the four lanes of its channels.
    const __m128i twice = _mm_unpacklo_epi32(alphas, alphas);
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(twice, 0), 0);
    return over(above, over(scaled(colour, alpha), beneath));
}

} // namespace Sse2

// between() for four pixels at once, equal to it pixel for pixel.
inline __m128i between(const Ring& ring, __m128d nearDistances, __m128d farDistances, __m128i beneath, __m128i above)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(ring.colour)), zero);
    const __m128i near = Sse2::between(
        colour, Sse2::coverage(ring, nearDistances), _mm_unpacklo_epi8(beneath, zero), _mm_unpacklo_epi8(above, zero));
    const __m128i far = Sse2::between(
        colour, Sse2::coverage(ring, farDistances), _mm_unpackhi_epi8(beneath, zero), _mm_unpackhi_epi8(above, zero));
    return _mm_packus_epi16(near, far);
}
#endif

// Calls visit(x, y, pixel) once for each pixel of `area` the ring covers, the pixel being its colour at its
// coverage.
template <typename Visit> void cover(const Ring& ring, const QRect& area, Visit&& visit)
{
    const qreal outside = outer(ring);
    const qreal hollow = inner(ring);
    const qreal cx = ring.centre.x();
    const qreal cy = ring.centre.y();
    const int top = std::max(area.top(), int(std::floor(cy - outside)));
    const int bottom = std::min(area.bottom(), int(std::ceil(cy + outside)));
    const auto run = [&](int y, int from, int to) {
        for (int x = std::max(from, area.left()); x <= std::min(to, area.right()); ++x) {
            if (const uint alpha = coverage(ring, distance(ring, x, y)))
                visit(x, y, scaled(ring.colour, alpha));
        }
    };
    for (int y = top; y <= bottom; ++y) {
        const qreal dy = y + 0.5 - cy;
        if (dy * dy >= outside * outside)
            continue;
        const qreal across = std::sqrt(outside * outside - dy * dy);
        const int left = int(std::floor(cx - across - 0.5));
        const int right = int(std::ceil(cx + across - 0.5));
        if (dy * dy >= hollow * hollow) {
            run(y, left, right);
            continue;
        }
        // Two runs, either side of the hole.
        const qreal hole = std::sqrt(hollow * hollow - dy * dy);
        const int leftEnd = int(std::ceil(cx - hole - 0.5));
        const int rightStart = std::max(leftEnd + 1, int(std::floor(cx + hole - 0.5)));
        run(y, left, leftEnd);
        run(y, rightStart, right);
    }
}

} // namespace zarvo::RingRaster
