// Platform options.
#include "frontend/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "frontend/script.h"
#include "hostio/text.h"
#include "pc/clock.h"
#include "pc/cost.h"

namespace pc {

// Turns a DOS clock time into hundredths of a second, counted from day 0 of days_from_civil;
// anything malformed or out of range gives nullopt. The length test comes first because the fixed
// positions read below depend on it: 19 characters without hundredths, 22 with them.
std::optional<int64_t> parse_start_time(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS, then optionally .cc
    if (s.size() != 19 && s.size() != 22) return std::nullopt;
    // Reads exactly `n` decimal digits from position `at`. Signs and spaces are refused, and the
    // calls below ask for four digits at most, so `v` cannot overflow.
    auto digits = [&](size_t at, size_t n) -> std::optional<int> {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // Starts as a present 0, so the short form passes the test for missing parts below, while bad
    // digits after the dot turn it into nullopt.
    std::optional<int> cs = 0;
    if (s.size() == 22) {
        if (s[19] != '.') return std::nullopt;
        cs = digits(20, 2);
    }
    // Has to stand before the range checks, which dereference all of these.
    if (!year || !month || !day || !hour || !minute || !second || !cs) return std::nullopt;
    // The DOS clock's range.
    if (*year < 1980 || *year > 2099 || *month < 1 || *month > 12 || *day < 1) return std::nullopt;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // The month is already known to be 1 to 12, so the table index holds. February 2024 gives 28 +
    // 1 = 29 days, February 2023 gives 28.
    int days_in_month = kDays[*month - 1] + (*month == 2 && leap ? 1 : 0);
    if (*day > days_in_month || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    int64_t days = days_from_civil(*year, *month, *day);
    // A minute has 6000 hundredths. 01:02:03.04 adds (1 * 60 + 2) * 6000 + 300 + 4 = 372304 to the
    // hundredths of the whole days before it.
    return ((days * 24 + *hour) * 60 + *minute) * 6000 + int64_t(*second) * 100 + *cs;
}

namespace {

// What setting an option says: why its value is refused, "" when it is not.
using Why = std::string;

// A whole number from `low` to `high`, or nothing.
std::optional<uint32_t> whole_number(const std::string& value, uint32_t low, uint32_t high) {
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    // from_chars stops at the first character that is no digit, so the end pointer has to be
    // compared too: "12x" parses as 12 but is refused. An empty value, a sign, a leading space or
    // a number beyond 32 bits fails as well.
    if (ec != std::errc() || p != value.data() + value.size() || v < low || v > high)
        return std::nullopt;
    return v;
}

std::string quoted(const std::string& value) {
    return "'" + hostio::printable(value) + "'";
}

// A platform option: its name, the name of its value (nullptr for a flag), its help line,
// and how its value goes into the parsed command line.
struct Spec {
    const char* name;
    // A value name that begins with FILE also changes the parse: take_value then refuses an empty
    // value. Options with another value name have to check for that in their own setter, as --dir
    // does.
    const char* value;
    const char* help;
    // Called after take_value, with an empty string for a flag. A reason returned from here ends
    // the whole parse, so a setter need not undo what it has already written. The setters capture
    // nothing, which lets them convert to plain function pointers in a constexpr table.
    Why (*set)(const std::string& value, ParsedCommandLine& out);
};

// Names stand without their dashes. The order here is the order of the help text. Setters run in
// the order of the command line, so when an option is repeated the later value stays.
constexpr Spec kPlatform[] = {
    {"headless", nullptr, "run without a window, in virtual time",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.headless = true;
         return "";
     }},
    {"input", "FILE", "input script (implies --headless)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         out.options.input_file = v;
         // No setter puts `headless` back to false, so it does not matter whether --input comes
         // before or after other options.
         out.options.headless = true;
         return "";
     }},
    {"screenshot", "FILE", "write the visible screen as PNG at exit",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         out.options.screenshot_file = v;
         return "";
     }},
    {"screenshot-every", "N", "also every N frames (60 a second), as FILE-000060.png ...",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         // 0 is refused because check_together reads a `screenshot_every` of 0 as the option not
         // being given.
         auto n = whole_number(v, 1, UINT32_MAX);
         if (!n) return "--screenshot-every " + quoted(v) + " is not a number of frames";
         out.options.screenshot_every = *n;
         return "";
     }},
    {"wav", "FILE", "write the speaker as 48 kHz mono 16-bit WAV",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         out.options.wav_file = v;
         return "";
     }},
    {"start-time", "YYYY-MM-DDTHH:MM:SS[.cc]", "DOS clock at start",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         auto cs = parse_start_time(v);
         if (!cs)
             return "--start-time " + quoted(v) +
                    " is not a time YYYY-MM-DDTHH:MM:SS[.cc] from 1980-01-01T00:00:00 to "
                    "2099-12-31T23:59:59.99";
         out.options.start_time_cs = *cs;
         out.options.start_time_given = true;
         return "";
     }},
    {"no-mouse", nullptr, "no mouse driver",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.mouse = false;
         return "";
     }},
    {"no-sound", nullptr, "silence the speaker",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.sound = false;
         return "";
     }},
    {"memory", "BYTES", "free DOS memory at start (default 614400)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         // Both ends are allowed: 0 bytes, and 1024 * 1024 = 1048576 bytes.
         auto n = whole_number(v, 0, 1024 * 1024);
         if (!n) return "--memory " + quoted(v) + " is not a number of bytes up to 1048576";
         out.options.memory = *n;
         return "";
     }},
    {"fullscreen", nullptr, "start the window full screen",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.fullscreen = true;
         return "";
     }},
    {"square-pixels", nullptr, "show 640 x 350 pixels square instead of at 4:3",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.square_pixels = true;
         return "";
     }},
    {"files-codepage", "866|850",
     "write text files byte for byte in the machine's code page (866; 850 under a Latin "
     "language) instead of UTF-8",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (v == "866" || v == "850") {
             // Set for 850 as well as 866: the flag says that files hold code page bytes, and
             // `files_codepage` says which page. The utf-8 branch resets both, so a later
             // --files-codepage utf-8 undoes an earlier 850.
             out.options.files_cp866 = true;
             out.options.files_codepage = uint16_t(std::stoi(v));
         } else if (v == "utf-8" || v == "UTF-8" || v == "utf8") {
             out.options.files_cp866 = false;
             out.options.files_codepage = 0;
         } else {
             return "--files-codepage takes 866, 850 (or utf-8), not " + quoted(v);
         }
         return "";
     }},
    {"dir", "DIR", "the program's current directory (default .)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (v.empty()) return "--dir needs a directory";
         out.options.dir = v;
         return "";
     }},
    {"max-time", "SECONDS", "stop a headless run after this much machine time (status 124)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         auto t = parse_seconds(v);
         // A limit of 0 is refused because 0 in `max_time_ticks` stands for no limit in
         // check_together and machine_option_words.
         if (!t || *t == 0)
             return "--max-time " + quoted(v) +
                    " is not a number of seconds above 0 and up to 999999999.999999999";
         out.options.max_time_ticks = *t;
         return "";
     }},
    {"machine", "NAME", "the PC whose speed the program's work takes (default native)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (!find_profile(v)) return "--machine " + quoted(v) + " is none of " + profile_names();
         out.options.machine = v;
         return "";
     }},
    {"record", "DIR", "keep the run's record in DIR (default: records in the program's directory)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (v.empty()) return "--record needs a folder";
         out.options.record_dir = v;
         // With --no-record also given, the later of the two would decide this field;
         // check_together refuses the pair by their names instead.
         out.options.record = true;
         return "";
     }},
    {"no-record", nullptr, "keep no record of the run",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.record = false;
         return "";
     }},
    {"subject-id", "ID", "the subject's code in the record (letters and digits)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         const bool plain =
             !v.empty() && v.size() <= 64 && std::all_of(v.begin(), v.end(), [](char c) {
                 // Compares with the ASCII ranges directly, so the answer does not depend on the
                 // locale and letters outside ASCII are refused.
                 return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
             });
         if (!plain) return "--subject-id takes 1 to 64 letters and digits (A-Z, a-z, 0-9)";
         out.options.subject_id = v;
         return "";
     }},
    {"station-dir", "DIR", "the station folder, whose key derives codes from names",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (v.empty()) return "--station-dir needs a folder";
         out.options.station_dir = v;
         return "";
     }},
    {"replay", "SESSION.json", "re-run a recorded run headless and compare it with its record",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (v.empty()) return "--replay needs a session file";
         out.options.replay = v;
         return "";
     }},
    {"poll-ticks", "N", "machine time of one poll in timer ticks (headless; default 1)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         auto n = whole_number(v, 1, 1000);
         if (!n) return "--poll-ticks " + quoted(v) + " is not a number of ticks from 1 to 1000";
         out.options.poll_ticks = *n;
         return "";
     }},
    {"wake-every-retrace", nullptr,
     "while the program waits for input, stop machine time at every retrace (headless runs "
     "with a test driver do)",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         out.options.wake_every_retrace = true;
         return "";
     }},
    {"language", "CODE", "the subject's texts in this language (default ru; languages/CODE.txt)",
     [](const std::string& v, ParsedCommandLine& out) -> Why {
         if (v.empty()) return "--language needs a language code such as en";
         // Only the exact spelling "ru" is stored as an empty string; other codes are kept as
         // typed and are not checked here.
         out.options.language = v == "ru" ? std::string() : v;
         return "";
     }},
    {"help", nullptr, "show this text",
     [](const std::string&, ParsedCommandLine& out) -> Why {
         // Does not stop the parse: a wrong option after --help is still an error.
         // parse_command_line looks at this flag once all the words are read.
         out.help = true;
         return "";
     }},
};

// An option as the command line names it: a platform option, or one of the program's
// (whose value goes to Options::extra); nothing when it is neither.
struct Named {
    const Spec* platform = nullptr;
    const ExtraOption* extra = nullptr;
    // Relies on one of the two pointers being set, as find_option makes sure. nullptr means the
    // option is a flag.
    const char* value_name() const { return platform ? platform->value : extra->value_name; }
};

// Matches whole names only, without abbreviations. The platform table is searched first, so a
// program option of the same name would not be reached. The result points into `program.options`,
// which must outlive it unchanged.
std::optional<Named> find_option(const std::string& name, const Program& program) {
    for (const Spec& s : kPlatform)
        if (name == s.name) return Named{&s, nullptr};
    for (const ExtraOption& e : program.options)
        if (name == e.name) return Named{nullptr, &e};
    return std::nullopt;
}

// The value of option `name`: given inline (--name=VALUE) or as the next word, or none
// for a flag; a file option's value is a name. Why there is none where one is needed (or
// one where none is), "" otherwise.
Why take_value(const std::string& name, const char* value_name,
               const std::optional<std::string>& inline_value, int argc, char** argv, int* i,
               std::string* value) {
    // Leaves a flag with an empty value, whatever the caller's string held before.
    value->clear();
    // An inline value counts even when it is empty, so --headless= is refused too.
    if (!value_name) return inline_value ? "option --" + name + " takes no value" : "";
    // An inline value wins over the next word, even an empty one. Without it the next word is
    // taken as it stands, dashes and all: in "--wav --headless" the file is named "--headless".
    // Taking it moves the caller's index, so the word is not read again as an option.
    if (inline_value) {
        *value = *inline_value;
    } else if (*i + 1 < argc) {
        *value = argv[++*i];
    } else {
        return "option --" + name + " needs a value " + value_name;
    }
    // A file option with an empty name would silently mean no file.
    if (value->empty() && std::string_view(value_name).find("FILE") == 0)
        return "--" + name + " needs a file name";
    return "";
}

// What options given together must agree on; why they do not, "" when they do. `given`
// holds the names of the options on the command line; `arguments`, the program's words.
// An option that would do nothing where it is given is refused rather than ignored.
Why check_together(const Options& o, const std::set<std::string>& given, size_t arguments) {
    // `given` also holds the program's own options, so these are refused with --replay too. So is
    // --input, though it implies the permitted --headless, because names are compared here and not
    // settings.
    if (!o.replay.empty()) {
        // A replay runs the recorded options and arguments, in a folder of its own; it
        // takes only where the archives are.
        for (const std::string& name : given)
            if (name != "replay" && name != "dir" && name != "headless")
                return "--" + name +
                       " does nothing with --replay, which runs the recorded options (it "
                       "takes --dir only)";
        if (arguments != 0) return "--replay takes no program arguments: it runs the recorded ones";
    }
    // Asks for the names, since `options.record` keeps only what the later of the two options set.
    if (given.count("record") && given.count("no-record"))
        return "--record DIR and --no-record contradict each other: give one";
    // The station folder's key only derives a code from the name for a record.
    if (given.count("station-dir") && (given.count("subject-id") || given.count("no-record")))
        return std::string("--station-dir does nothing with ") +
               (given.count("subject-id") ? "--subject-id, which gives the code itself"
                                          : "--no-record: no code is derived") +
               " (give one of them)";
    // Tests the setting rather than the name, so --input is enough: "--poll-ticks 2" alone is
    // refused, "--input FILE --poll-ticks 2" is not.
    if (!o.headless) {
        for (const char* name : {"poll-ticks", "screenshot-every", "wake-every-retrace"})
            if (given.count(name))
                return std::string("--") + name +
                       " is for a headless run: the window keeps real time (add --headless)";
    }
    if (o.max_time_ticks != 0 && !o.headless)
        return "--max-time counts machine time: it needs --headless (or --input)";
    // take_value refuses an empty FILE, so an empty name here means that --screenshot was not
    // given.
    if (o.screenshot_every != 0 && o.screenshot_file.empty())
        return "--screenshot-every needs --screenshot FILE for the frames' names";
    return "";
}

}  // namespace

// Builds the text from the same tables that find_option searches, so a new table entry shows up in
// the help by itself. A Program without a name or synopsis gets a general word, and one without
// arguments or options loses that section.
std::string options_help(const Program& program) {
    std::string out = "usage: ";
    out += program.name ? program.name : "program";
    out += " [platform options] [--] ";
    out += program.synopsis ? program.synopsis : "[program arguments]";
    out += "\n";
    if (program.arguments) {
        out += "\narguments:\n";
        out += program.arguments;
    }
    out += "\nplatform options:\n";
    auto line = [&](const char* name, const char* value, const char* help) {
        std::string left = std::string("  --") + name;
        if (value) left += std::string(" ") + value;
        // Help starts at column 36 where the left part is shorter. "  --wav FILE" has 12
        // characters and gets 24 spaces; the --start-time entry has 39 and is followed by two.
        if (left.size() < 36)
            left.resize(36, ' ');
        else
            left += "  ";
        out += left + help + "\n";
    };
    for (const Spec& s : kPlatform) line(s.name, s.value, s.help);
    out += "\nmachines (--machine NAME):\n";
    for (const Profile& p : profiles()) {
        std::string left = std::string("  ") + p.name;
        // Pads to column 36 but leaves two spaces at least: a left part of 35 characters grows to
        // 37.
        left.resize(std::max<size_t>(left.size() + 2, 36), ' ');
        out += left + p.machine + "\n";
    }
    if (!program.options.empty()) {
        out += "\nprogram options:\n";
        for (const ExtraOption& o : program.options) line(o.name, o.value_name, o.help);
    }
    return out;
}

// Reads options up to the first word that is not one, hands the rest to the program, then checks
// the options against each other. The first problem ends the work with nullopt and its reason in
// `*error`; `error` may be null.
std::optional<ParsedCommandLine> parse_command_line(int argc, char** argv, const Program& program,
                                                    std::string* error) {
    ParsedCommandLine out;
    auto fail = [&](const std::string& m) {
        if (error) *error = m;
        return std::nullopt;
    };
    // Names as given, each once however often it is repeated; check_together needs them because
    // the settings alone do not show which options were used.
    std::set<std::string> given;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        // Everything from this word on belongs to the program, even words with dashes: "--headless
        // run --wav x" leaves run, --wav and x as arguments. A short word such as -h ends the
        // options too.
        if (a.size() < 3 || a.substr(0, 2) != "--") break;  // the program's first argument
        std::string name(a.substr(2));
        std::optional<std::string> inline_value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            // The value has to be copied before the name is cut. The split is at the first '=', so
            // --wav=a=b names the file "a=b".
            inline_value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const std::optional<Named> option = find_option(name, program);
        if (!option) return fail("unknown option --" + hostio::printable(name) + " (see --help)");
        std::string value;
        if (Why why = take_value(name, option->value_name(), inline_value, argc, argv, &i, &value);
            !why.empty())
            return fail(why);
        given.insert(name);
        // A program option is stored without judging its value. A flag is stored with an empty
        // value, and its presence in the map is what machine_option_words looks for.
        if (option->extra) {
            out.options.extra[name] = value;
        } else if (Why why = option->platform->set(value, out); !why.empty()) {
            return fail(why);
        }
    }
    for (; i < argc; ++i) out.args.emplace_back(argv[i]);
    // Set ahead of the return for help, so that result carries the folder as well.
    out.options.data_dir = installed_data_dir();
    // Help is given even when the other options contradict each other.
    if (out.help) return out;
    if (Why why = check_together(out.options, given, out.args.size()); !why.empty())
        return fail(why);
    return out;
}

std::string data_dir_of(const std::string& executable) {
#ifdef DT_DATA_FROM_BIN
    namespace fs = std::filesystem;
    std::error_code ec;
    // DT_DATA_FROM_BIN is a path fixed at build time and taken from the executable's folder, not
    // from the current directory. An absolute one would replace that folder, as path's operator/
    // does.
    const fs::path dir = fs::path(executable).parent_path() / DT_DATA_FROM_BIN;
    if (!fs::is_directory(dir, ec)) return "";
    // Resolves links and ".." parts into an absolute path, which stays valid if the current
    // directory changes later. The error code overloads report failure without throwing, and a
    // failure gives "".
    const fs::path found = fs::canonical(dir, ec);
    return ec ? "" : found.string();
#else
    (void)executable;
    return "";
#endif
}

std::string installed_data_dir() {
    std::error_code ec;
    // On Linux this link names the running binary itself, so starting it through a symbolic link
    // or PATH gives the same folder. Where it cannot be read, the result is "".
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? "" : data_dir_of(self.string());
}

LanguageChoice language_choice(const Options& options) {
    // Filled by position, so the order here must follow that of LanguageChoice.
    return {options.language, options.dir, options.data_dir, options.files_codepage};
}

// The reverse of parse_start_time, writing the 22-character form with hundredths even when they
// are 0. What it writes reads back to the same number for years 1980 to 2099.
std::string format_start_time(int64_t cs) {
    const CivilTime t = civil_from_cs(cs);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.hundredths);
    return text;
}

// Gives the settings of the simulated machine and the program's own options as words that
// parse_command_line reads back. Input, output files, folders, language and --headless are not
// among them, so a caller that needs those has to add them; --poll-ticks, --wake-every-retrace and
// --max-time are refused without a headless run.
std::vector<std::string> machine_option_words(const Options& o, const Program& program) {
    std::vector<std::string> w;
    // Default options to compare with: memory and machine are left out when they equal the
    // defaults, so the words mean the same only to a reader with the same defaults.
    const Options plain;
    w.push_back("--start-time");
    // Written even when no start time was given, so that a run from these words does not depend on
    // a default clock.
    w.push_back(format_start_time(o.start_time_cs));
    if (!o.mouse) w.push_back("--no-mouse");
    if (!o.sound) w.push_back("--no-sound");
    if (o.memory != plain.memory) {
        w.push_back("--memory");
        w.push_back(std::to_string(o.memory));
    }
    if (o.files_cp866) {
        w.push_back("--files-codepage");
        // A `files_codepage` of 0 falls back to the machine's code page. The option reads back
        // only 866 and 850 as page numbers.
        w.push_back(std::to_string(o.files_codepage ? o.files_codepage : o.code_page));
    }
    if (o.machine != plain.machine) {
        w.push_back("--machine");
        w.push_back(o.machine);
    }
    if (o.poll_ticks != 0) {
        w.push_back("--poll-ticks");
        w.push_back(std::to_string(o.poll_ticks));
    }
    if (o.wake_every_retrace) w.push_back("--wake-every-retrace");
    if (o.max_time_ticks != 0) {
        // Nanoseconds, which read back as the very same tick.
        const unsigned __int128 ns =
            ((unsigned __int128)o.max_time_ticks * 1000000000u + kTimerHz / 2) / kTimerHz;
        char text[48];
        // The fraction is padded to nine digits, since 5 ns must read .000000005 and not .5.
        std::snprintf(text, sizeof text, "%llu.%09llu", (unsigned long long)(ns / 1000000000u),
                      (unsigned long long)(ns % 1000000000u));
        w.push_back("--max-time");
        w.push_back(text);
    }
    // The program's own options (the outer shell's part), in the order it lists them.
    for (const ExtraOption& e : program.options) {
        auto it = o.extra.find(e.name);
        if (it == o.extra.end()) continue;
        w.push_back(std::string("--") + e.name);
        // As a word of its own the value comes back whole, even if it begins with dashes, because
        // take_value takes the next word as it stands.
        if (e.value_name) w.push_back(it->second);
    }
    return w;
}

}  // namespace pc
