// Preloaded into xdg-desktop-portal-wlr by the Wayland tests. This version of the portal shares a screen only when
// the compositor's screencopy also names a DMA-BUF format, which a compositor without a GPU (sway's pixman
// renderer on a machine with no DRM device) never does, although it copies into shared memory well. After each
// shared-memory buffer offer this names the same size in XRGB8888 as the DMA-BUF format too; without a GPU the
// portal offers PipeWire shared-memory buffers only, so that format is never used. Everything else passes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
struct zwlr_screencopy_frame_v1;
const char* wl_proxy_get_class(struct wl_proxy* proxy);

// The frame's events in the order of its protocol (version 3).
struct frame_listener
{
    void (*buffer)(
        void*, struct zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);
    void (*flags)(void*, struct zwlr_screencopy_frame_v1*, uint32_t);
    void (*ready)(void*, struct zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t);
    void (*failed)(void*, struct zwlr_screencopy_frame_v1*);
    void (*damage)(void*, struct zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*linux_dmabuf)(void*, struct zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void*, struct zwlr_screencopy_frame_v1*);
};

// One portal process uses one listener for all its frames.
static const struct frame_listener* portal_listener;

static void offer(void* data, struct zwlr_screencopy_frame_v1* frame, uint32_t format, uint32_t width, uint32_t height,
    uint32_t stride)
{
    portal_listener->buffer(data, frame, format, width, height, stride);
    const uint32_t xrgb8888 = 0x34325258;
    portal_listener->linux_dmabuf(data, frame, xrgb8888, width, height);
}

static struct frame_listener filtered;

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data)
{
    int (*next)(struct wl_proxy*, void (**)(void), void*) = 0;
    *(void**)&next = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
        portal_listener = (const struct frame_listener*)implementation;
        filtered = *portal_listener;
        filtered.buffer = offer;
        implementation = (void (**)(void)) & filtered;
    }
    return next(proxy, implementation, data);
}
