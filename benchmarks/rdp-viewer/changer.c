/* Repaints the whole display with a new colour at a steady rate and prints "index monotonic-seconds" per change. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "colours.h"

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    double rate = argc > 1 ? atof(argv[1]) : 20;
    double seconds = argc > 2 ? atof(argv[2]) : 30;
    Display* display = XOpenDisplay(NULL);
    if (!display || rate <= 0)
        return 1;
    int screen = DefaultScreen(display);
    int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 0, 0);
    XSetWindowAttributes attributes = { .override_redirect = True };
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMapRaised(display, window);
    GC gc = XCreateGC(display, window, 0, NULL);
    XSync(display, False);

    double start = now();
    for (long i = 0;; i++) {
        double due = start + (double)i / rate;
        if (due - start >= seconds)
            break;
        double wait = due - now();
        if (wait > 0) {
            struct timespec pause = { (time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9) };
            nanosleep(&pause, NULL);
        }
        int index = (int)(i % ZB_COLOURS);
        XSetForeground(display, gc, zb_colour_pixel(index));
        XFillRectangle(display, window, gc, 0, 0, width, height);
        XSync(display, False);
        printf("%d %.6f\n", index, now());
        fflush(stdout);
    }
    return 0;
}
