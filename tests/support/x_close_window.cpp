// x-close-window: asks every top-level window of the display in $DISPLAY that
// takes WM_DELETE_WINDOW to close, as a window manager's close button does.
// Exit status 0 when at least one window was asked, 1 when none was found.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace {
bool takes_delete(Display* display, Window window, Atom delete_atom)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            found |= protocols[i] == delete_atom;
        XFree(protocols);
    }
    return found;
}
} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-close-window: cannot open the display\n");
        return 2;
    }
    Atom protocols_atom = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (!takes_delete(display, children[i], delete_atom))
                continue;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols_atom;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_atom);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    return asked > 0 ? 0 : 1;
}
