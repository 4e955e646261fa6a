/* The benchmark's colour sequence: far enough apart that a lossy codec cannot blur one into another. */
#ifndef ZB_COLOURS_H
#define ZB_COLOURS_H

enum { ZB_COLOURS = 64 };

static inline unsigned long zb_colour_pixel(int index)
{
    unsigned long red = 32 * (index % 8) + 16, green = 32 * (index / 8) + 16, blue = 128;
    return red << 16 | green << 8 | blue;
}

/* The index of the colour nearest to (red, green), or -1 when none is near. */
static inline int zb_colour_index(int red, int green)
{
    int r = red / 32, g = green / 32;
    if (r < 0 || r > 7 || g < 0 || g > 7)
        return -1;
    int dr = red - (32 * r + 16), dg = green - (32 * g + 16);
    if (dr < -10 || dr > 10 || dg < -10 || dg > 10)
        return -1;
    return g * 8 + r;
}

#endif
