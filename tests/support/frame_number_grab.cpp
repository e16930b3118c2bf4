// frame-number-grab X Y WIDTH STRIPES INTERVAL_MS: reads, every INTERVAL_MS,
// one row of the screen in $DISPLAY (WIDTH pixels from X,Y) and prints the
// frame number its black and white stripes carry (bit k in stripe k; -1
// when a stripe is grey: not such a frame) after the CLOCK_MONOTONIC time of
// the grab, one line per grab, until killed. Taking the time at the grab
// itself keeps pipe and buffering delays out of the measurement.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "Usage: frame-number-grab X Y WIDTH STRIPES INTERVAL_MS\n");
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), width = std::atoi(argv[3]);
    const int stripes = std::atoi(argv[4]);
    const long interval_ns = std::atol(argv[5]) * 1000000L;
    Display* display = XOpenDisplay(nullptr);
    if (!display || width <= 0 || stripes <= 0 || stripes > 30) {
        std::fprintf(stderr, "frame-number-grab: no display, or a bad width or stripe count\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
        long number = 0;
        for (int bit = 0; image && bit < stripes; ++bit) {
            const unsigned long pixel = XGetPixel(image, static_cast<int>((bit + 0.5) * width / stripes), 0);
            const int green = static_cast<int>((pixel >> 8) & 0xFF);
            if (green > 60 && green < 190) {
                number = -1;
                break;
            }
            if (green >= 190)
                number |= 1L << bit;
        }
        if (!image)
            number = -1;
        else
            XDestroyImage(image);
        std::printf("%ld.%09ld %ld\n", static_cast<long>(at.tv_sec), at.tv_nsec, number);
        std::fflush(stdout);
        next.tv_nsec += interval_ns;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
