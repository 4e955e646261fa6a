/* Watches a display with XDamage and prints "index monotonic-seconds" whenever the pixel at its centre takes a
   new benchmark colour. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <stdio.h>
#include <time.h>

#include "colours.h"

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    int event_base, error_base;
    if (!display || !XDamageQueryExtension(display, &event_base, &error_base))
        return 1;
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int x = DisplayWidth(display, screen) / 2, y = DisplayHeight(display, screen) / 2;
    XDamageCreate(display, root, XDamageReportNonEmpty);
    printf("ready\n");
    fflush(stdout);
    int last = -1;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != event_base + XDamageNotify)
            continue;
        XDamageNotifyEvent* damage = (XDamageNotifyEvent*)&event;
        XDamageSubtract(display, damage->damage, None, None);
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            continue;
        unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        int index = zb_colour_index((int)(pixel >> 16 & 0xff), (int)(pixel >> 8 & 0xff));
        if (index >= 0 && index != last) {
            last = index;
            printf("%d %.6f\n", index, now());
            fflush(stdout);
        }
    }
}
