#include "viewer_helpers.h"

bool zrdp_clip_rect(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t width, int32_t height)
{
    if (*w <= 0 || *h <= 0)
        return false;
    /* 64-bit sums: a rectangle far outside must not wrap around into the desktop. */
    int64_t left = *x, top = *y, right = (int64_t)*x + *w, bottom = (int64_t)*y + *h;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (right > width)
        right = width;
    if (bottom > height)
        bottom = height;
    if (right <= left || bottom <= top)
        return false;
    *x = (int32_t)left;
    *y = (int32_t)top;
    *w = (int32_t)(right - left);
    *h = (int32_t)(bottom - top);
    return true;
}

void zrdp_put_le32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}
