// Input script parser.
#include "frontend/script.h"

#include <algorithm>
#include <charconv>

#include "hostio/files.h"
#include "hostio/text.h"

namespace pc {

// Reads whole and fraction digits as integers, so no floating-point error enters, then rounds to
// the nearest tick. ".5" and "5" are read; "", "." and "5." are refused, as are signs and more
// than nine digits on either side of the point.
std::optional<Ticks> parse_seconds(std::string_view s) {
    if (s.empty()) return std::nullopt;
    size_t dot = s.find('.');
    std::string_view whole = s.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
    if (whole.size() > 9 || frac.size() > 9) return std::nullopt;
    uint64_t w = 0, f = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        w = w * 10 + uint64_t(c - '0');
    }
    // Pads the fraction to nine digits, which makes it nanoseconds: "1.25" gives f = 250000000. A
    // second point lands in frac and fails the digit test.
    for (size_t i = 0; i < 9; ++i) {
        char c = i < frac.size() ? frac[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        f = f * 10 + uint64_t(c - '0');
    }
    // ns can come close to 10^18, so its product with the timer rate is formed in 128 bits; adding
    // half the divisor rounds to nearest instead of down.
    unsigned __int128 ns = (unsigned __int128)w * 1000000000u + f;
    unsigned __int128 ticks = (ns * kTimerHz + 500000000u) / 1000000000u;
    return Ticks(ticks);
}

// Reads @TICKS or @TICKS/N: "@500/3" gives tick 500 and call 3, "@500" gives call 1.
std::optional<std::pair<Ticks, uint32_t>> parse_moment(std::string_view s) {
    if (s.size() < 2 || s[0] != '@') return std::nullopt;
    s.remove_prefix(1);
    const size_t slash = s.find('/');
    const std::string_view tick = s.substr(0, slash);
    Ticks t = 0;
    auto [p, ec] = std::from_chars(tick.data(), tick.data() + tick.size(), t);
    // from_chars stops at the first character it cannot use, so the end pointer is tested too;
    // otherwise "@12x" would pass as 12.
    if (ec != std::errc() || p != tick.data() + tick.size() || tick.empty()) return std::nullopt;
    uint32_t call = 1;
    if (slash != std::string_view::npos) {
        const std::string_view n = s.substr(slash + 1);
        auto [q, ec2] = std::from_chars(n.data(), n.data() + n.size(), call);
        if (ec2 != std::errc() || q != n.data() + n.size() || n.empty()) return std::nullopt;
    }
    return std::make_pair(t, call);
}

namespace {

// A word of the script as a message quotes it.
std::string shown(std::string_view word) {
    return "'" + hostio::printable(word) + "'";
}

// The latest time a line can name: the largest time parse_seconds reads.
constexpr Ticks kLatestTime =
    Ticks(((unsigned __int128)999999999999999999u * kTimerHz + 500000000u) / 1000000000u);
// kLatestTime as a user types it; both follow from the nine-digit limits in parse_seconds and must
// change with them.
constexpr const char* kLatestTimeText = "999999999.999999999";

// Cuts at blanks, tabs and the \r of CRLF line ends. The words are views into the caller's text
// and are never empty, which read_time relies on when it looks at t[0].
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

std::optional<MouseButton> button_from_name(std::string_view s) {
    if (s == "left") return MouseButton::Left;
    if (s == "right") return MouseButton::Right;
    if (s == "middle") return MouseButton::Middle;
    return std::nullopt;
}

std::optional<int16_t> parse_coordinate(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < -32768 || v > 32767)
        return std::nullopt;
    return int16_t(v);
}

// The time of a line: seconds since the start, seconds after the previous line (+S), or
// an exact moment (@TICKS[/N]). Why the word is refused, "" when it is not.
std::string read_time(std::string_view t, Ticks previous, Ticks* at, uint32_t* call) {
    *call = 1;
    if (t[0] == '@') {
        auto moment = parse_moment(t);
        // A moment can carry more ticks than parse_seconds can yield; refusing those here keeps
        // the previous time at or below kLatestTime, which the subtraction for +S needs.
        if (!moment || moment->first > kLatestTime) return shown(t) + " is not a moment @TICKS[/N]";
        *at = moment->first;
        *call = moment->second;
    } else {
        const bool relative = t[0] == '+';
        const std::string_view digits = relative ? t.substr(1) : t;
        auto ticks = parse_seconds(digits);
        if (!ticks) {
            // parse_seconds gives no reason, so a number with too many whole digits is told apart
            // here: "1234567890" gets the limit message, "12x" the general one.
            const size_t whole = digits.substr(0, digits.find('.')).size();
            if (whole > 9 && digits.find_first_not_of("0123456789.") == std::string_view::npos)
                return "time " + hostio::printable(t) +
                       " is past the latest time a script can name (" + kLatestTimeText + " s)";
            return shown(t) + " is not a time in seconds";
        }
        // Compared by subtraction, so that the sum is formed only once it is known to fit.
        if (relative && *ticks > kLatestTime - previous)
            return "time " + hostio::printable(t) +
                   " after the previous line is past the latest time a script can name (" +
                   kLatestTimeText + " s)";
        *at = relative ? previous + *ticks : *ticks;
    }
    if (*at < previous) return "time " + hostio::printable(t) + " is before the previous line";
    return "";
}

// The events of a line's verb and its arguments (words[1] on), at the time and line that
// `e` holds: a press or click is a down and, kPressTicks later, an up. Why the line is
// refused, "" when it is not.
std::string add_events(const std::vector<std::string_view>& words, ScriptEvent e,
                       std::vector<ScriptEvent>* events) {
    const std::string_view verb = words[1];
    const size_t args = words.size() - 2;
    // e is this function's own copy, and each push stores it as it stands: fields must be set
    // before add, and the later time set by add_release does not reach the caller.
    auto add = [&](ScriptEvent::Kind kind) {
        e.kind = kind;
        events->push_back(e);
    };
    // The release of a press or click: a moment of its own, the first host call then.
    auto add_release = [&](ScriptEvent::Kind kind) {
        // Both figures move together, so after still counts from the previous line: a press 300
        // ticks after that line has its release at 300 + kPressTicks after it.
        e.at += kPressTicks;
        e.after += kPressTicks;
        e.call = 1;
        add(kind);
    };
    if (verb == "press" || verb == "down" || verb == "up") {
        if (args != 1) return shown(verb) + " takes one key name";
        auto key = key_from_name(words[2]);
        if (!key) return "unknown key " + shown(words[2]);
        e.key = *key;
        if (verb == "up") {
            add(ScriptEvent::Kind::key_up);
        } else {
            add(ScriptEvent::Kind::key_down);
            if (verb == "press") add_release(ScriptEvent::Kind::key_up);
        }
    } else if (verb == "mouse") {
        if (args != 2) return "'mouse' takes X and Y";
        auto x = parse_coordinate(words[2]), y = parse_coordinate(words[3]);
        if (!x || !y) return "mouse position is not two integers from -32768 to 32767";
        e.x = *x;
        e.y = *y;
        add(ScriptEvent::Kind::mouse_move);
    } else if (verb == "click") {
        if (args != 1) return "'click' takes left, right or middle";
        auto b = button_from_name(words[2]);
        if (!b) return "unknown button " + shown(words[2]);
        e.button = *b;
        add(ScriptEvent::Kind::button_down);
        add_release(ScriptEvent::Kind::button_up);
    } else if (verb == "button") {
        if (args != 2) return "'button' takes a button and down or up";
        auto b = button_from_name(words[2]);
        if (!b) return "unknown button " + shown(words[2]);
        if (words[3] != "down" && words[3] != "up") return "'button' state must be down or up";
        e.button = *b;
        add(words[3] == "down" ? ScriptEvent::Kind::button_down : ScriptEvent::Kind::button_up);
    } else if (verb == "screenshot") {
        if (args != 1) return "'screenshot' takes one file name";
        // Copied, because the words point into text that load_script drops on return.
        e.file = std::string(words[2]);
        add(ScriptEvent::Kind::screenshot);
    } else if (verb == "stop") {
        if (args != 0) return "'stop' takes nothing";
        add(ScriptEvent::Kind::stop);
    } else if (verb == "end") {
        if (args != 0) return "'end' takes nothing";
        add(ScriptEvent::Kind::end);
    } else {
        return "unknown verb " + shown(verb);
    }
    return "";
}

}  // namespace

// Collects events line by line in script order, then sorts them by time. The first refused line
// ends the parse with a message naming it, and no partial script comes back. Text of only blanks
// and comments gives a script without events.
std::optional<Script> parse_script(std::string_view text, std::string* error) {
    Script script;
    Ticks previous = 0;
    bool ended = false;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        if (error) *error = "line " + std::to_string(line_no) + ": " + what;
        return std::nullopt;
    };
    for (size_t pos = 0; pos <= text.size();) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++line_no;
        // Everything from # on is dropped before splitting, so no word, a file name included, can
        // hold a #. Lines left empty still count in line_no.
        const std::vector<std::string_view> words = split(line.substr(0, line.find('#')));
        if (words.empty()) continue;
        // Tested after empty lines are skipped, so comments may still follow 'end'.
        if (ended) return fail("an event after 'end'");
        if (words.size() < 2) return fail("a time and a verb are needed");
        ScriptEvent e;
        e.line = line_no;
        if (std::string why = read_time(words[0], previous, &e.at, &e.call); !why.empty())
            return fail(why);
        e.relative = words[0][0] == '+';
        // Taken before previous moves on. For the first line previous is 0, so "+2" and "2" name
        // the same time there.
        e.after = e.at - previous;
        // Only the line's own time is kept, not that of a release it adds: after a press at 1, a
        // "+0.5" line means 1.5 s.
        previous = e.at;
        if (std::string why = add_events(words, e, &script.events); !why.empty()) return fail(why);
        if (script.events.size() > kMaxScriptEvents)
            return fail("more than " + std::to_string(kMaxScriptEvents) +
                        " events, the most a script (and the record of its run) can hold");
        ended = words[1] == "end";
    }
    // A release is stored right behind its press but lies kPressTicks later, so events of
    // following lines may belong between the two. The sort must be stable to keep events of equal
    // time in script order.
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
    return script;
}

std::optional<Script> load_script(const std::string& path, std::string* error) {
    std::string text, e;
    // A directory, a FIFO or a device is refused at once; so is a file too large to be a
    // script.
    if (!hostio::read_regular(path, kMaxScriptBytes, &text, &e)) {
        if (error) *error = e;
        return std::nullopt;
    }
    // Only a file of no bytes is refused here; one with nothing but comments passes.
    if (text.empty()) {
        if (error) *error = hostio::printable_path(path) + ": the input script is empty";
        return std::nullopt;
    }
    auto script = parse_script(text, &e);
    if (!script && error) {
        // "line N: ..." becomes "FILE:N: ..."
        if (e.rfind("line ", 0) == 0)
            *error = hostio::printable_path(path) + ":" + e.substr(5);
        else
            *error = hostio::printable_path(path) + ": " + e;
    }
    return script;
}

}  // namespace pc
