/*
 * Keeps a pixel buffer in a memory file that can be shared by descriptor, with a paint counter in
 * its first word. Creation must succeed before the pixels or the counter are touched. Drawing then
 * runs between begin and end, which raise the counter by a separate load and store, so only one
 * thread may paint at a time.
 */
#include "shared_screen.h"

#include <fcntl.h>
#include <stdatomic.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static _Atomic uint32_t* paint_count(const struct zrdp_shared_screen* screen)
{
    return (_Atomic uint32_t*)(void*)screen->mapping;
}

bool zrdp_shared_screen_create(struct zrdp_shared_screen* screen, uint32_t width, uint32_t height)
{
    memset(screen, 0, sizeof *screen);
    /* Zero is a valid descriptor, so -1 marks none; destroy after a failed create then does
       nothing. */
    screen->descriptor = -1;
    /* 1920 × 1080 gives 64 + 8294400 = 8294464 bytes. */
    const size_t size = ZRDP_SHARED_SCREEN_HEADER + (size_t)width * height * 4;
    const int descriptor = memfd_create("zarvo-rdp-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return false;
    /* Sealed before anyone maps it: the reader's mapping can never lose pages under it. */
    if (ftruncate(descriptor, (off_t)size) != 0
        || fcntl(descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        close(descriptor);
        return false;
    }
    void* mapping = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapping == MAP_FAILED) {
        close(descriptor);
        return false;
    }
    screen->descriptor = descriptor;
    screen->mapping = mapping;
    screen->size = size;
    screen->width = width;
    screen->height = height;
    return true;
}

uint8_t* zrdp_shared_screen_pixels(const struct zrdp_shared_screen* screen)
{
    return screen->mapping + ZRDP_SHARED_SCREEN_HEADER;
}

/* A count's writer side: odd before any pixel changes, even once all have. */
void zrdp_shared_screen_begin_paint(struct zrdp_shared_screen* screen)
{
    const uint32_t count = atomic_load_explicit(paint_count(screen), memory_order_relaxed);
    if (count % 2 == 1)
        return;
    atomic_store_explicit(paint_count(screen), count + 1, memory_order_relaxed);
    /* Keeps the odd count ahead of the pixel writes that follow. */
    atomic_thread_fence(memory_order_release);
}

void zrdp_shared_screen_end_paint(struct zrdp_shared_screen* screen)
{
    const uint32_t count = atomic_load_explicit(paint_count(screen), memory_order_relaxed);
    /* An even count means no paint is open, so it stays; 5 becomes 6, released after the pixel
       writes. */
    if (count % 2 == 1)
        atomic_store_explicit(paint_count(screen), count + 1, memory_order_release);
}

void zrdp_shared_screen_destroy(struct zrdp_shared_screen* screen)
{
    if (screen->mapping)
        munmap(screen->mapping, screen->size);
    if (screen->descriptor >= 0)
        close(screen->descriptor);
    /* Clearing the fields makes a second destroy harmless. */
    memset(screen, 0, sizeof *screen);
    screen->descriptor = -1;
}
