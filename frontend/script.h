// Input scripts of the headless front end: one event a line, `TIME VERB ARGS`, with
// `#` starting a comment. TIME is seconds of machine time since start (`2.5`), after
// the previous line's time (`+0.25`), or an exact moment of the machine (`@TICKS` or
// `@TICKS/N`: timer ticks since boot and the ordinal of the machine's call to the host
// at that tick, see pc/input_watch.h; /0 is the vertical retrace of that tick). Verbs:
// press KEY, down KEY, up KEY, mouse X Y, click left|right|middle,
// button left|right|middle down|up, screenshot FILE, stop, end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/input.h"
#include "pc/machine.h"

namespace pc {

struct ScriptEvent {
    enum class Kind {
        key_down,
        key_up,
        mouse_move,
        button_down,
        button_up,
        screenshot,
        stop,  // the run is stopped here, as a closed window or a signal stopped it
        end
    };
    Ticks at = 0;
    // The host call at tick `at` from which on the event is due (1: the first); 0: at the
    // vertical retrace of that tick.
    uint32_t call = 1;
    Kind kind = Kind::end;
    Key key = Key::Esc;
    MouseButton button = MouseButton::Left;
    int16_t x = 0, y = 0;
    std::string file;
    int line = 0;  // the script line it came from
    // Whether the line's time was relative (+S), and how long after the previous line's
    // time the event comes (a press's release: that plus kPressTicks). A script consumed
    // across several boots (the station's) places its events by these.
    bool relative = false;
    Ticks after = 0;
};

// Events in the order they happen (stable for equal times: a press's release comes
// after the events of its own line).
struct Script {
    std::vector<ScriptEvent> events;
};

// Time of a press or click: down, then up this much later.
constexpr Ticks kPressTicks = ms_to_ticks(50);

// Parses a script. On an error returns nothing and sets *error to "line N: problem".
std::optional<Script> parse_script(std::string_view text, std::string* error);

// The limits of a script, the same for one a user writes and for the input a record keeps
// of a run (which its replay reads as a script): at most kMaxScriptBytes, and at most
// kMaxScriptEvents events (a press or click is two), so few that the record's own lines for
// them (kMaxEventLineBytes each at most: "@TICKS/N button middle down") fit in
// kMaxScriptBytes too. A script accepted at the start is then always replayable.
constexpr size_t kMaxScriptBytes = 16 * 1024 * 1024;
constexpr size_t kMaxEventLineBytes = 64;
constexpr size_t kMaxScriptEvents = kMaxScriptBytes / kMaxEventLineBytes;  // 262,144

// Reads and parses a script file (a regular file of at most kMaxScriptBytes, not empty);
// errors are "FILE: ..." or "FILE:N: problem".
std::optional<Script> load_script(const std::string& path, std::string* error);

// An exact moment as a script writes it: "@1193182", "@1193182/3" (tick, call ordinal).
std::optional<std::pair<Ticks, uint32_t>> parse_moment(std::string_view text);

// Seconds as a script writes them ("2.5", "0.05", "12"): ticks rounded to nearest, or
// nothing when malformed.
std::optional<Ticks> parse_seconds(std::string_view text);

}  // namespace pc
