// SPDX-License-Identifier: MIT
// Injects key events through XTest with a fixed gap between consecutive events, each flushed on
// its own as Keyloom's synthesizer does, so an input method sees them as a replay would send
// them. Each event waits the gap after the previous one was flushed, on the monotonic clock, so
// no gap is ever shorter (a late flush delays the rest rather than bunching them); the last
// stretch of each wait spins, so the gap holds to a few microseconds at any size.
//
//   ime_gap_inject GAP_US < EVENTS
//
// EVENTS has one event a line, "p KEYSYM" (press) or "r KEYSYM" (release), with X keysym names
// (a, Shift_L, Hangul). Prints the shortest and the median gap between two flushes, in µs.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct key_event {
    KeyCode code;
    bool press;
};

long long now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// Sleeps to 150 µs short of the deadline (a wake-up can be that late), then spins.
void wait_until(long long deadline) {
    constexpr long long spin_ns = 150'000;
    if (deadline - now_ns() > spin_ns) {
        const long long target = deadline - spin_ns;
        timespec ts{static_cast<time_t>(target / 1'000'000'000LL), target % 1'000'000'000LL};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
    while (now_ns() < deadline) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ime_gap_inject GAP_US < EVENTS\n";
        return 2;
    }
    const long long gap_ns = std::llround(std::atof(argv[1]) * 1000.0);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::cerr << "ime_gap_inject: cannot open the display\n";
        return 1;
    }
    std::vector<key_event> events;
    std::string kind, name;
    while (std::cin >> kind >> name) {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (code == 0) {
            std::cerr << "ime_gap_inject: no keycode for " << name << "\n";
            return 1;
        }
        events.push_back({code, kind == "p"});
    }
    XSync(display, False);

    std::vector<long long> sent(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i > 0)
            wait_until(sent[i - 1] + gap_ns);
        XTestFakeKeyEvent(display, events[i].code, events[i].press ? True : False, CurrentTime);
        XFlush(display);
        sent[i] = now_ns();
    }
    XSync(display, False);
    XCloseDisplay(display);

    std::vector<long long> gaps;
    for (std::size_t i = 1; i < sent.size(); ++i)
        gaps.push_back(sent[i] - sent[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    if (!gaps.empty())
        std::printf("%.1f %.1f\n", gaps.front() / 1000.0, gaps[gaps.size() / 2] / 1000.0);
    return 0;
}
