/*
 * Feeds short script texts to the parser and checks the events, times and messages that come back.
 * Most tests are tables: a loop parses or compares each row and streams the row's text or index
 * into the failure, so one bad row does not hide the others. The successful parses are asserted
 * before their events are read, since the result is an optional. Expected messages are compared
 * whole, so rewording one in the parser means changing its row here. The last test ties the event
 * limit to the byte limit.
 */
#include "frontend/script.h"

#include <gtest/gtest.h>

namespace {

using Kind = pc::ScriptEvent::Kind;

TEST(PcScript, EventsInTimeOrder) {
    std::string error;
    auto s = pc::parse_script(
        "# warm-up\n"
        "0.5 press Up\n"
        "+0.02 down LShift   # held\n"
        "+1 mouse 320 -4\n"
        "2 click right\n"
        "2 button left down\n"
        "3.25 up LShift\n"
        "3.25 screenshot out.png\n"
        "4 end\n",
        &error);
    // The assertion leaves the test here on a failed parse; going on would dereference an empty
    // optional.
    ASSERT_TRUE(s) << error;
    struct Want {
        Kind kind;
        pc::Ticks at;
    };
    // The list is in time order, not line order. The press at 0.5 s releases at 550 ms, so the
    // `down` at 0.5 + 0.02 = 520 ms comes between its two halves. `+1` then counts from 520 ms and
    // gives 1520. The click's release at 2050 ms likewise falls after the `button left down` of
    // the following line.
    const Want want[] = {
        {Kind::key_down, pc::ms_to_ticks(500)},    {Kind::key_down, pc::ms_to_ticks(520)},
        {Kind::key_up, pc::ms_to_ticks(550)},      {Kind::mouse_move, pc::ms_to_ticks(1520)},
        {Kind::button_down, pc::kTimerHz * 2},     {Kind::button_down, pc::kTimerHz * 2},
        {Kind::button_up, pc::ms_to_ticks(2050)},  {Kind::key_up, pc::ms_to_ticks(3250)},
        {Kind::screenshot, pc::ms_to_ticks(3250)}, {Kind::end, pc::kTimerHz * 4},
    };
    // Must stop the test on a mismatch: the loop and the indexed checks below would read past the
    // end of a shorter list.
    ASSERT_EQ(s->events.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s->events[i].kind, want[i].kind) << i;
        EXPECT_EQ(s->events[i].at, want[i].at) << i;
    }
    EXPECT_EQ(s->events[0].key, pc::Key::Up);
    EXPECT_EQ(s->events[1].key, pc::Key::LShift);
    EXPECT_EQ(s->events[3].x, 320);
    EXPECT_EQ(s->events[3].y, -4);
    EXPECT_EQ(s->events[4].button, pc::MouseButton::Right);
    EXPECT_EQ(s->events[5].button, pc::MouseButton::Left);
    EXPECT_EQ(s->events[8].file, "out.png");
    EXPECT_EQ(s->events[3].line, 4);
}

// Moments as records write them: ticks since boot and the host call within the tick.
TEST(PcScript, ExactMomentsAndAStop) {
    std::string error;
    auto s = pc::parse_script(
        "@1193182 down A\n"
        "@1193182/3 mouse 5 6\n"
        "@2000000/0 up A\n"
        "@2000001/2 press B\n"
        "+0.5 button left down\n"
        "@3000000 stop\n",
        &error);
    ASSERT_TRUE(s) << error;
    struct Want {
        Kind kind;
        pc::Ticks at;
        uint32_t call;
    };
    // A moment without `/N` means call 1, while `/0` is kept as 0. The release of B does not
    // inherit the press's call 2. The `+0.5` counts from the time of the press line, not from the
    // release: 2000001 + 596591 = 2596592, still before the stop at 3000000.
    const Want want[] = {
        {Kind::key_down, 1193182, 1},
        {Kind::mouse_move, 1193182, 3},
        {Kind::key_up, 2000000, 0},
        {Kind::key_down, 2000001, 2},
        {Kind::key_up, 2000001 + pc::kPressTicks, 1},  // the press's release: a moment of its own
        {Kind::button_down, 2000001 + pc::ms_to_ticks(500), 1},
        {Kind::stop, 3000000, 1},
    };
    ASSERT_EQ(s->events.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(s->events[i].kind, want[i].kind) << i;
        EXPECT_EQ(s->events[i].at, want[i].at) << i;
        EXPECT_EQ(s->events[i].call, want[i].call) << i;
    }
    EXPECT_EQ(pc::parse_moment("@7/9"), std::make_pair(pc::Ticks(7), uint32_t(9)));
    // The whole text has to be a moment: the `@` and the digits on both sides of a slash are
    // required, and a second slash or a trailing space is refused.
    for (const char* bad : {"@", "@/2", "@7/", "@7/x", "@x", "@-7", "7", "@7/2/1", "@7 "})
        EXPECT_FALSE(pc::parse_moment(bad)) << bad;
}

TEST(PcScript, KeyNamesOfTheScriptFormat) {
    const char* names[] = {
        "Esc",    "Enter",  "Space", "Tab", "Backspace", "Up",  "Down", "Left", "Right", "PgUp",
        "PgDn",   "Home",   "End",   "Ins", "Del",       "KP+", "KP-",  "KP*",  "KP/",   "KPEnter",
        "LShift", "RShift", "Ctrl",  "Alt", "F1",        "F12", "A",    "Z",    "0",     "9"};
    for (const char* n : names) {
        // Checks that each name is accepted, not which key it maps to.
        std::string error;
        EXPECT_TRUE(pc::parse_script(std::string("1 press ") + n, &error)) << n << ": " << error;
    }
}

TEST(PcScript, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"1 press Up\n2 hop\n", "line 2: unknown verb 'hop'"},
        {"1 press Sup\n", "line 1: unknown key 'Sup'"},
        {"x press Up\n", "line 1: 'x' is not a time in seconds"},
        {"1.5.2 press Up\n", "line 1: '1.5.2' is not a time in seconds"},
        {"-1 press Up\n", "line 1: '-1' is not a time in seconds"},
        {"2 press Up\n1 press Up\n", "line 2: time 1 is before the previous line"},
        {"\n\n1 press\n", "line 3: 'press' takes one key name"},
        {"1 mouse 10\n", "line 1: 'mouse' takes X and Y"},
        {"1 mouse 10 y\n", "line 1: mouse position is not two integers from -32768 to 32767"},
        {"1 mouse 10 40000\n", "line 1: mouse position is not two integers from -32768 to 32767"},
        {"1 click top\n", "line 1: unknown button 'top'"},
        {"1 click\n", "line 1: 'click' takes left, right or middle"},
        {"1 button left\n", "line 1: 'button' takes a button and down or up"},
        {"1 button top down\n", "line 1: unknown button 'top'"},
        {"1 up\n", "line 1: 'up' takes one key name"},
        {"1 down A B\n", "line 1: 'down' takes one key name"},
        {"+x press Up\n", "line 1: '+x' is not a time in seconds"},
        {"1 button left sideways\n", "line 1: 'button' state must be down or up"},
        {"1 end\n2 press Up\n", "line 2: an event after 'end'"},
        {"1 end now\n", "line 1: 'end' takes nothing"},
        {"1\n", "line 1: a time and a verb are needed"},
        {"1 screenshot\n", "line 1: 'screenshot' takes one file name"},
        {"@12/x down A\n", "line 1: '@12/x' is not a moment @TICKS[/N]"},
        {"@5 down A\n@4 up A\n", "line 2: time @4 is before the previous line"},
        {"1 stop now\n", "line 1: 'stop' takes nothing"},
        // Times past what a script can name say so, whether written whole or reached by
        // relative steps.
        {"1234567890 press Up\n",
         "line 1: time 1234567890 is past the latest time a script can name "
         "(999999999.999999999 s)"},
        {"999999999 press Up\n+999999999 press Up\n",
         "line 2: time +999999999 after the previous line is past the latest time a script "
         "can name (999999999.999999999 s)"},
        // Words from the file are quoted safely: no control bytes, no endless tokens.
        {"1 press \x1b[2J\n", "line 1: unknown key '\\x1b[2J'"},
        {"1 hop\x07\n", "line 1: unknown verb 'hop\\x07'"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(pc::parse_script(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Line ends of other systems, comments, blank lines and a last line without its end.
TEST(PcScript, LinesCommentsAndBlanks) {
    struct Case {
        const char* text;
        size_t events;
    };
    // An empty text is a valid script with no events. The `\r` must be dropped before the key is
    // looked up, or `A\r` would be no known key. A click counts as two events, so the row with a
    // click and a button release expects 3.
    const Case cases[] = {
        {"", 0},
        {"\n\n# nothing\n   \t\n", 0},
        {"1 down A\r\n2 up A\r\n", 2},
        {"1 down A # the first\n2 up A", 2},
        {"1 click middle\n+1 button middle up\n", 3},
        {"#1 press A\n1 end # and no more\n\n", 1},
    };
    for (const Case& c : cases) {
        std::string error;
        auto s = pc::parse_script(c.text, &error);
        ASSERT_TRUE(s) << c.text << ": " << error;
        EXPECT_EQ(s->events.size(), c.events) << c.text;
    }
    // A caller that does not want the message may pass null, shown here for a script that parses.
    auto m = pc::parse_script("1 click middle\n", nullptr);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->events[0].button, pc::MouseButton::Middle);
}

TEST(PcScript, Seconds) {
    // An empty optional never equals a value, so this also tells a valid zero from malformed text.
    EXPECT_EQ(pc::parse_seconds("0"), 0u);
    EXPECT_EQ(pc::parse_seconds("1"), pc::Ticks(pc::kTimerHz));
    EXPECT_EQ(pc::parse_seconds(".5"), pc::Ticks(596591));
    // A microsecond is about 1.19 ticks, which rounds to 1; the whole seconds before it must lose
    // no precision for that tick to show.
    EXPECT_EQ(pc::parse_seconds("150.000001"), pc::Ticks(150) * pc::kTimerHz + 1);
    EXPECT_FALSE(pc::parse_seconds("1."));
    EXPECT_FALSE(pc::parse_seconds(""));
    EXPECT_FALSE(pc::parse_seconds("1e3"));
}

TEST(PcScript, LongWordsAreCutInMessages) {
    std::string error;
    EXPECT_FALSE(pc::parse_script("1 press " + std::string(5000000, 'K') + "\n", &error));
    // The size is in bytes, and covers the line prefix and the quotes as well as the shortened
    // word.
    EXPECT_LT(error.size(), 120u);
    EXPECT_NE(error.find("KKKK\u2026'"), std::string::npos) << error;
}

TEST(PcScript, LoadNamesTheFile) {
    std::string error;
    EXPECT_FALSE(pc::load_script("/nonexistent/input.txt", &error));
    // The part after the path is the system's own text for a missing file, and no line number
    // appears because nothing was parsed.
    EXPECT_EQ(error, "/nonexistent/input.txt: cannot open: No such file or directory");
}

}  // namespace

namespace {

// A script's events are bound so that the record of its run, which its replay reads as a
// script, is always within the script's limits too: at most kMaxScriptEvents events, each
// of which a record writes in kMaxEventLineBytes at most.
TEST(PcScript, EventsAreBoundSoThatTheRecordOfARunIsAScriptToo) {
    std::string at_limit;
    // 131,072 presses make 262,144 events, exactly the limit. At 10 bytes a line that is about 1.3
    // MB, far below kMaxScriptBytes, so the event count alone decides the refusal below.
    for (size_t i = 0; i < pc::kMaxScriptEvents / 2; ++i) at_limit += "0 press A\n";
    std::string error;
    const auto script = pc::parse_script(at_limit, &error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->events.size(), pc::kMaxScriptEvents);
    EXPECT_FALSE(pc::parse_script(at_limit + "1 down B\n", &error));
    EXPECT_EQ(error, "line " + std::to_string(pc::kMaxScriptEvents / 2 + 1) + ": more than " +
                         std::to_string(pc::kMaxScriptEvents) +
                         " events, the most a script (and the record of its run) can hold");
    // The longest event line: the latest moment a script names, the largest call ordinal,
    // the longest verb and arguments.
    const std::string longest = "@1193181999999999/4294967295 button middle down\n";
    ASSERT_TRUE(pc::parse_script(longest, &error)) << error;
    // 48 bytes with its line end, against 64 allowed. A longer verb, argument or number format has
    // to be added to this sample to keep the bound proven.
    EXPECT_LE(longest.size(), pc::kMaxEventLineBytes);
    // Equal at present: 262,144 * 64 is exactly 16 MiB.
    EXPECT_LE(pc::kMaxScriptEvents * pc::kMaxEventLineBytes, pc::kMaxScriptBytes);
}

}  // namespace
