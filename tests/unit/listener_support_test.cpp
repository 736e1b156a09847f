// SPDX-License-Identifier: MIT
#include "platform/listener_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace keyloom {
namespace {

using namespace std::chrono_literals;

// One key event: which key, press or release, what the key names as things stand at that
// moment (the layout, the modifiers held), and the name the event must get.
struct key_step {
    held_key k;
    bool press;
    key now;
    key expected;
};

struct naming_case {
    const char* what;
    std::vector<key_step> steps;
};

constexpr held_key key_a{38, 0};
constexpr held_key key_s{39, 0};
constexpr held_key shift{50, 0};
// Two keys of one code, told apart by their detail: the keypad's Home and the Home key.
constexpr held_key keypad_home{36, 0x47 << 1};
constexpr held_key home{36, 0x47 << 1 | 1};

constexpr key ch(char32_t c) {
    return key::character(c);
}
constexpr key shift_l = key::named(named_key::shift_l);

TEST(PressedNames, AReleaseComesUpAsItsPressWentDown) {
    const naming_case cases[] = {
        {"the key names otherwise by the release (a layout switched meanwhile)",
         {{key_a, true, ch(U'a'), ch(U'a')}, {key_a, false, ch(U'ф'), ch(U'a')}}},
        {"Shift let go before the key",
         {{shift, true, shift_l, shift_l},
          {key_a, true, ch(U'A'), ch(U'A')},
          {shift, false, shift_l, shift_l},
          {key_a, false, ch(U'a'), ch(U'A')}}},
        {"a release with no press before it gets the name the key has now",
         {{key_a, false, ch(U'q'), ch(U'q')}}},
        {"a second press of a held key is named anew, and its release takes that name",
         {{key_a, true, ch(U'a'), ch(U'a')},
          {key_a, true, ch(U'A'), ch(U'A')},
          {key_a, false, ch(U'x'), ch(U'A')}}},
        {"a release forgets its press: a further release is named as things stand",
         {{key_a, true, ch(U'a'), ch(U'a')},
          {key_a, false, ch(U'x'), ch(U'a')},
          {key_a, false, ch(U'y'), ch(U'y')}}},
        {"held keys keep their own names, released in another order",
         {{key_a, true, ch(U'a'), ch(U'a')},
          {key_s, true, ch(U's'), ch(U's')},
          {key_a, false, ch(U'1'), ch(U'a')},
          {key_s, false, ch(U'2'), ch(U's')}}},
        {"keys of one code are told apart by their detail",
         {{keypad_home, true, ch(U'7'), ch(U'7')},
          {home, true, key::named(named_key::home), key::named(named_key::home)},
          {home, false, ch(U'x'), key::named(named_key::home)},
          {keypad_home, false, ch(U'y'), ch(U'7')}}},
        {"a release with another detail than its press takes the press of its code",
         {{key_a, true, ch(U'a'), ch(U'a')},
          {{key_a.code, 99}, false, ch(U'z'), ch(U'a')},
          {key_a, false, ch(U'q'), ch(U'q')}}},
        {"a release of another code never takes a press's name",
         {{key_a, true, ch(U'a'), ch(U'a')}, {key_s, false, ch(U's'), ch(U's')}}},
    };
    for (const naming_case& c : cases) {
        pressed_names names;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const key_step& s = c.steps[i];
            const key got = name_key_event(names, s.k, s.press, [&] { return s.now; });
            EXPECT_EQ(got, s.expected) << c.what << ", event " << i + 1;
        }
    }
}

TEST(PressedNames, AReleaseThatFindsItsPressDoesNotNameTheKeyAgain) {
    // Naming may cost a round trip or apply keymap changes: a release with a press needs none.
    pressed_names names;
    int namings = 0;
    const auto name_now = [&] {
        ++namings;
        return ch(U'a');
    };
    name_key_event(names, key_a, true, name_now);
    name_key_event(names, key_a, false, name_now);
    EXPECT_EQ(namings, 1);
}

// A flush on a thread of its own, as from the window: it takes its ticket now and waits with a
// timeout no test comes near, so only the tickets end its wait.
std::future<flush_end> start_flush(flush_tickets& t) {
    const std::uint64_t ticket = take_ticket(t);
    return std::async(std::launch::async,
                      [&t, ticket] { return wait_for_marker(t, ticket, 1min); });
}

// A stream that keeps markers in order: each flush returns once its own marker and every one
// sent before it has been passed, never sooner.
TEST(FlushTickets, AFlushReturnsOnceEveryMarkerSentBeforeItsOwnIsPassed) {
    flush_tickets t;
    const std::uint64_t first = take_ticket(t);
    const std::uint64_t second = take_ticket(t);
    EXPECT_EQ(wait_for_marker(t, first, 0ms), flush_end::given_up);

    pass_next_marker(t);
    EXPECT_EQ(wait_for_marker(t, first, 0ms), flush_end::passed);
    EXPECT_EQ(wait_for_marker(t, second, 0ms), flush_end::given_up);

    pass_next_marker(t);
    EXPECT_EQ(wait_for_marker(t, second, 0ms), flush_end::passed);
    EXPECT_EQ(wait_for_marker(t, first, 0ms), flush_end::passed);
}

// Markers that carry their tickets and arrive out of order (two flushes posting at once): the
// later ticket's marker was sent after the earlier flush began, so it lets both go; the earlier
// marker coming last takes nothing back.
TEST(FlushTickets, AMarkerLetsGoEveryFlushWithAnEarlierTicket) {
    flush_tickets t;
    const std::uint64_t first = take_ticket(t);
    const std::uint64_t second = take_ticket(t);
    const std::uint64_t third = take_ticket(t);
    pass_marker(t, second);
    EXPECT_EQ(wait_for_marker(t, first, 0ms), flush_end::passed);
    EXPECT_EQ(wait_for_marker(t, second, 0ms), flush_end::passed);
    EXPECT_EQ(wait_for_marker(t, third, 0ms), flush_end::given_up);
    pass_marker(t, first);
    EXPECT_EQ(wait_for_marker(t, second, 0ms), flush_end::passed);
    EXPECT_EQ(wait_for_marker(t, third, 0ms), flush_end::given_up);
}

TEST(FlushTickets, AWaitingFlushReturnsWhenTheThreadPassesItsMarker) {
    flush_tickets t;
    std::future<flush_end> flush = start_flush(t);
    pass_next_marker(t);
    EXPECT_EQ(flush.get(), flush_end::passed);
}

TEST(FlushTickets, AThreadWithoutHeadwayIsGivenUpOn) {
    flush_tickets t;
    const std::uint64_t ticket = take_ticket(t);
    for (unsigned i = 0; i + 1 < headway_events; ++i)
        note_event(t); // too few to count as headway
    EXPECT_EQ(wait_for_marker(t, ticket, 1ms), flush_end::given_up);
}

// The thread's headway wakes a waiting flush, which then waits on for its marker: a burst that
// takes longer than the timeout to work through is waited for.
TEST(FlushTickets, AFlushWaitsOnWhileTheThreadMakesHeadway) {
    flush_tickets t;
    std::future<flush_end> flush = start_flush(t);
    // Long enough for the flush to be waiting while headway comes; how long doesn't matter to
    // the outcome.
    const auto until = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < until) {
        for (unsigned i = 0; i < headway_events; ++i)
            note_event(t);
        std::this_thread::yield();
    }
    pass_next_marker(t);
    EXPECT_EQ(flush.get(), flush_end::passed);
}

// Headway counts only while a flush waits; the first event after a flush begins reports it.
TEST(FlushTickets, HeadwayIsReportedOnlyWhileAFlushWaits) {
    flush_tickets t;
    const auto headway = [&] {
        const std::lock_guard lock(t.mutex);
        return t.headway;
    };
    for (unsigned i = 0; i < 3 * headway_events; ++i)
        note_event(t);
    EXPECT_EQ(headway(), 0u);

    take_ticket(t);
    note_event(t);
    EXPECT_EQ(headway(), 1u);
    for (unsigned i = 0; i < headway_events; ++i)
        note_event(t);
    EXPECT_EQ(headway(), 2u);

    pass_next_marker(t);
    for (unsigned i = 0; i < 3 * headway_events; ++i)
        note_event(t);
    EXPECT_EQ(headway(), 2u);
}

TEST(FlushTickets, ClosingLetsEveryFlushGo) {
    flush_tickets t;
    std::future<flush_end> flush = start_flush(t);
    close_tickets(t);
    EXPECT_EQ(flush.get(), flush_end::closed);
    EXPECT_EQ(wait_for_marker(t, take_ticket(t), 0ms), flush_end::closed);
}

} // namespace
} // namespace keyloom
