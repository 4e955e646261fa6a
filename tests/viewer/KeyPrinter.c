/* A window covering the display that takes the keyboard focus and prints the name of each key pressed. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

int main(void)
{
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
        DisplayHeight(display, screen), 0, 0, WhitePixel(display, screen));
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            printf("ready\n");
        } else if (event.type == KeyPress) {
            KeySym symbol = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(symbol);
            printf("key %s\n", name ? name : "?");
        }
        fflush(stdout);
    }
}
