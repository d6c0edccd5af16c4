// Key presses through XTest, timed by the screen: a damage event (XDamage) says that
// something was drawn, a look at the pixels says whether it was the awaited change. Pixels
// matter because a window may be repainted unchanged (a caret blinking in an unseen text
// field makes GTK 4 repaint the whole window). The keys go to whichever window has the
// keyboard focus; the damage watched is the whole screen's.
//
//   zelnory-bench-keys latency <keys> <x> <y> <width> <height>
//       Types <keys> keys, a letter and BackSpace in turns, 300 ms apart; prints
//       "key <n> <ms>" with the time from the press to the first damage after which the
//       area (the prompt's line) differs from before the press, or "key <n> none" when it
//       did not change within 2 s.
//   zelnory-bench-keys enter <x> <y> <width> <height> <rrggbb> <timeout-ms>
//       Presses Return, then watches the area for a pixel of the colour (the marker the
//       command draws once its output is done); prints "done <ms> <damages>" with the time
//       from the press to the damage that brought the marker, or "timeout" and exits 1.
//   zelnory-bench-keys wait <x> <y> <width> <height> <rrggbb> <timeout-ms>
//       Waits until the area holds a pixel of the colour; prints "seen <x> <y>" with the
//       first such pixel, or "timeout" and exits 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

struct Screen {
    Display* display = nullptr;
    int damage_event = 0;
    Damage damage = 0;
};

std::optional<Screen> OpenScreen() {
    Screen screen;
    screen.display = XOpenDisplay(nullptr);
    if (!screen.display) {
        std::fprintf(stderr, "cannot open the display\n");
        return std::nullopt;
    }
    int damage_error = 0;
    int xtest_event = 0;
    int xtest_error = 0;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryExtension(screen.display, &screen.damage_event, &damage_error) ||
        !XTestQueryExtension(screen.display, &xtest_event, &xtest_error, &major, &minor)) {
        std::fprintf(stderr, "the X server lacks DAMAGE or XTEST\n");
        return std::nullopt;
    }
    // Raw rectangles: an event for every drawing, none merged away while we are not looking.
    screen.damage = XDamageCreate(screen.display, DefaultRootWindow(screen.display),
                                  XDamageReportRawRectangles);
    XSync(screen.display, False);
    return screen;
}

// The next damage event before `deadline`, with the time it was read; nothing on timeout.
std::optional<Clock::time_point> NextDamage(Screen& screen, Clock::time_point deadline) {
    for (;;) {
        while (XPending(screen.display) > 0) {
            XEvent event;
            XNextEvent(screen.display, &event);
            if (event.type == screen.damage_event + XDamageNotify) return Clock::now();
        }
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return std::nullopt;
        pollfd ready{.fd = ConnectionNumber(screen.display), .events = POLLIN, .revents = 0};
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        poll(&ready, 1, static_cast<int>(wait));
    }
}

// Drains the damage events that arrive within `span`.
void Drain(Screen& screen, Clock::duration span) {
    const auto until = Clock::now() + span;
    while (NextDamage(screen, until)) {
    }
}

void Press(Screen& screen, KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(screen.display, symbol);
    XTestFakeKeyEvent(screen.display, code, True, CurrentTime);
    XTestFakeKeyEvent(screen.display, code, False, CurrentTime);
    XFlush(screen.display);
}

struct Area {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
};

// The area's pixels, 0xRRGGBB each, row by row.
std::vector<unsigned long> Pixels(Screen& screen, const Area& area) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(screen.display, DefaultRootWindow(screen.display), area.x, area.y,
                              area.width, area.height, AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
    for (unsigned y = 0; y < area.height; ++y) {
        for (unsigned x = 0; x < area.width; ++x) {
            pixels.push_back(XGetPixel(image, static_cast<int>(x), static_cast<int>(y)) &
                             0xffffffUL);
        }
    }
    XDestroyImage(image);
    return pixels;
}

// Where the area first holds the colour, row by row, in screen coordinates.
std::optional<std::pair<int, int>> FindColour(Screen& screen, const Area& area, unsigned long rgb) {
    const auto pixels = Pixels(screen, area);
    const auto found = std::ranges::find(pixels, rgb);
    if (found == pixels.end()) return std::nullopt;
    const auto index = static_cast<int>(found - pixels.begin());
    const auto width = static_cast<int>(area.width);
    return std::pair{area.x + index % width, area.y + index / width};
}

bool HoldsColour(Screen& screen, const Area& area, unsigned long rgb) {
    return FindColour(screen, area, rgb).has_value();
}

int Latency(Screen& screen, int keys, const Area& line) {
    for (int n = 1; n <= keys; ++n) {
        Drain(screen, std::chrono::milliseconds(300));
        const auto before = Pixels(screen, line);
        const auto pressed = Clock::now();
        const auto deadline = pressed + std::chrono::seconds(2);
        Press(screen, n % 2 == 1 ? XK_x : XK_BackSpace);
        std::optional<double> shown;
        while (!shown) {
            const auto drawn = NextDamage(screen, deadline);
            if (!drawn) break;
            if (Pixels(screen, line) != before) shown = Milliseconds(*drawn - pressed);
        }
        if (shown) {
            std::printf("key %d %.2f\n", n, *shown);
        } else {
            std::printf("key %d none\n", n);
        }
        std::fflush(stdout);
    }
    return 0;
}

int Enter(Screen& screen, const Area& area, unsigned long rgb, int timeout_ms) {
    Drain(screen, std::chrono::milliseconds(300));
    const auto pressed = Clock::now();
    const auto deadline = pressed + std::chrono::milliseconds(timeout_ms);
    Press(screen, XK_Return);
    long damages = 0;
    // A look at the whole area costs a few milliseconds: at most one every 50 ms, and one
    // more once the drawing pauses, so that the last frame is always looked at.
    auto looked = pressed;
    std::optional<Clock::time_point> unseen;
    while (Clock::now() < deadline) {
        const auto drawn = NextDamage(screen, Clock::now() + std::chrono::milliseconds(50));
        if (drawn) {
            ++damages;
            unseen = unseen.value_or(*drawn);
            if (*drawn - looked < std::chrono::milliseconds(50)) continue;
        }
        if (!unseen) continue;
        looked = Clock::now();
        if (HoldsColour(screen, area, rgb)) {
            std::printf("done %.1f %ld\n", Milliseconds(*unseen - pressed), damages);
            return 0;
        }
        unseen.reset();
    }
    std::printf("timeout\n");
    return 1;
}

int Wait(Screen& screen, const Area& area, unsigned long rgb, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        if (const auto at = FindColour(screen, area, rgb)) {
            std::printf("seen %d %d\n", at->first, at->second);
            return 0;
        }
        Drain(screen, std::chrono::milliseconds(50));
    }
    std::printf("timeout\n");
    return 1;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s latency <keys> <x> <y> <width> <height>\n"
                 "       %s enter|wait <x> <y> <width> <height> <rrggbb> <timeout-ms>\n",
                 program, program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage(argv[0]);
    const std::string mode = argv[1];
    const auto area_at = [&](int first) {
        return Area{.x = std::atoi(argv[first]),
                    .y = std::atoi(argv[first + 1]),
                    .width = static_cast<unsigned>(std::atoi(argv[first + 2])),
                    .height = static_cast<unsigned>(std::atoi(argv[first + 3]))};
    };
    if (mode == "latency" && argc == 7) {
        auto screen = OpenScreen();
        return screen ? Latency(*screen, std::atoi(argv[2]), area_at(3)) : 2;
    }
    if ((mode == "enter" || mode == "wait") && argc == 8) {
        const Area area = area_at(2);
        const unsigned long rgb = std::strtoul(argv[6], nullptr, 16);
        auto screen = OpenScreen();
        if (!screen) return 2;
        const int timeout_ms = std::atoi(argv[7]);
        return mode == "enter" ? Enter(*screen, area, rgb, timeout_ms)
                               : Wait(*screen, area, rgb, timeout_ms);
    }
    return Usage(argv[0]);
}
