#include "station/input_share.h"

#include <gtest/gtest.h>

namespace {

pc::Script parsed(const char* text) {
    std::string error;
    auto s = pc::parse_script(text, &error);
    EXPECT_TRUE(s) << error;
    return s ? *s : pc::Script{};
}

constexpr pc::Ticks kSecond = pc::kTimerHz;

// Each boot's share starts its first event at that event's gap after the boot's start, and
// the release of a key pressed in an earlier boot is dropped from the next.
TEST(StationInputShare, EachBootStartsAtItsFirstGapAndLeftOverReleasesAreDropped) {
    station::InputShare share;
    share.all = parsed("+1 press Enter\n+2 press A\n+0.5 down B\n+3 up B\n");
    auto first = station::next_share(share);
    ASSERT_EQ(first->events.size(), 6u);
    EXPECT_EQ(first->events[0].at, 1 * kSecond);
    // The first boot took Enter's down only (it ended on that key).
    station::took(&share, 1);
    auto second = station::next_share(share);
    ASSERT_EQ(second->events.size(), 4u);
    EXPECT_EQ(second->events[0].kind, pc::ScriptEvent::Kind::key_down);
    EXPECT_EQ(second->events[0].key, pc::Key::A);
    EXPECT_EQ(second->events[0].at, 2 * kSecond);
    // B's down at 2.5 s, its up 3 s later, as the script says.
    EXPECT_EQ(second->events[2].at, 2 * kSecond + kSecond / 2);
    EXPECT_EQ(second->events[3].at, 5 * kSecond + kSecond / 2);
    // The second took A's press and B's down; B's up is left over and dropped.
    station::took(&share, 3);
    EXPECT_TRUE(station::next_share(share)->events.empty());
    EXPECT_TRUE(station::share_ended(share));
}

TEST(StationInputShare, AKeyPressedAgainInTheSameBootKeepsItsRelease) {
    station::InputShare share;
    share.all = parsed("+1 press Enter\n+1 press Enter\n");
    station::took(&share, 1);  // the first down
    auto next = station::next_share(share);
    // The first up is dropped; the second press is whole, 1 s after the boot's start
    // (its gap after the line before).
    ASSERT_EQ(next->events.size(), 2u);
    EXPECT_EQ(next->events[0].kind, pc::ScriptEvent::Kind::key_down);
    EXPECT_EQ(next->events[0].at, 1 * kSecond);
    station::took(&share, 2);
    EXPECT_TRUE(share.keys_down.empty());
}

}  // namespace
