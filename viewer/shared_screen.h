/* The drawing layer's pixels in a sealed memory file that the frame reader maps: a frame is handed over as the
   rectangles it changed, and no pixel goes through the frame socket. */
#ifndef ZARVO_VIEWER_SHARED_SCREEN_H
#define ZARVO_VIEWER_SHARED_SCREEN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* The file: a header of ZRDP_SHARED_SCREEN_HEADER bytes whose first 32-bit word counts paints (odd while one is
   under way), then width × height pixels of 4 bytes (red, green, blue, ignored), rows of width × 4 bytes. */
enum { ZRDP_SHARED_SCREEN_HEADER = 64 };

struct zrdp_shared_screen
{
    int descriptor;
    uint8_t* mapping;
    size_t size;
    uint32_t width;
    uint32_t height;
};

/* A zeroed (black) screen in a new memory file that can no longer shrink, grow or take other seals. */
bool zrdp_shared_screen_create(struct zrdp_shared_screen* screen, uint32_t width, uint32_t height);
uint8_t* zrdp_shared_screen_pixels(const struct zrdp_shared_screen* screen);
/* Around the drawing layer's writes, so the reader can tell a copy it took while they ran. */
void zrdp_shared_screen_begin_paint(struct zrdp_shared_screen* screen);
void zrdp_shared_screen_end_paint(struct zrdp_shared_screen* screen);
void zrdp_shared_screen_destroy(struct zrdp_shared_screen* screen);

#endif
