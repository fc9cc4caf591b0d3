/*
 * Checks the command line parser by feeding it word lists and comparing the resulting options,
 * leftover arguments and error text. Most tests go through one helper that builds an argv and
 * returns the result and the message together, so a failed parse can print its reason. Error
 * messages are compared whole, so a change of wording in the parser has to be made here too. Other
 * tests turn options back into words and parse them again, read start times directly, and look for
 * an installed data folder in a temporary tree.
 */
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/script.h"
#include "hostio/test_files.h"
#include "pc/cost.h"

namespace {

struct Parsed {
    std::optional<pc::ParsedCommandLine> result;
    std::string error;
};

// Takes the words by value because argv needs writable char pointers into strings that live
// through the call. The program name goes in before the pointers are gathered: a later insert
// could move the strings and leave the pointers dangling. There is no null entry after the last
// word, so the parser has to stay within argc. The words die on return, and the result stays valid
// because its options and args hold strings of their own.
Parsed parse(std::vector<std::string> words, const pc::Program* program = nullptr) {
    static const pc::Program kPlain{"labyrinth", nullptr};
    words.insert(words.begin(), "labyrinth");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    Parsed p;
    p.result = pc::parse_command_line(int(argv.size()), argv.data(), program ? *program : kPlain,
                                      &p.error);
    return p;
}

// Mixes the two ways of giving a value, "--screenshot a.png" and "--wav=b.wav". The "5" ends the
// platform options, so the second --headless lands in args as plain text, and the UTF-8 name comes
// through unchanged.
TEST(PcOptions, PlatformOptionsThenTheProgramsOwn) {
    auto p = parse({"--headless", "--screenshot", "a.png", "--wav=b.wav", "--start-time",
                    "2001-02-03T04:05:06.07", "--no-mouse", "--no-sound", "--memory", "20000",
                    "--files-codepage", "866", "--dir", "session", "5", "--headless", "Имя"});
    ASSERT_TRUE(p.result) << p.error;
    const pc::Options& o = p.result->options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.screenshot_file, "a.png");
    EXPECT_EQ(o.wav_file, "b.wav");
    EXPECT_TRUE(o.start_time_given);
    // 981173106 is the number of seconds from 1970 to 2001-02-03T04:05:06, and .07 adds 7
    // centiseconds. The cast comes before the multiplication because the product, about 98
    // billion, does not fit a 32-bit int.
    EXPECT_EQ(o.start_time_cs, int64_t(981173106) * 100 + 7);
    EXPECT_FALSE(o.mouse);
    EXPECT_FALSE(o.sound);
    EXPECT_EQ(o.memory, 20000u);
    EXPECT_TRUE(o.files_cp866);
    EXPECT_EQ(o.dir, "session");
    EXPECT_EQ(p.result->args, (std::vector<std::string>{"5", "--headless", "Имя"}));
}

// --headless has to be among these words: --max-time and --screenshot-every are refused without
// it. The window options are still accepted and stored beside it.
TEST(PcOptions, TheWindowsLookAndTheRunsLimits) {
    auto p =
        parse({"--fullscreen", "--square-pixels", "--files-codepage=utf-8", "--max-time", "2.5",
               "--headless", "--screenshot", "s.png", "--screenshot-every", "30", "-h"});
    ASSERT_TRUE(p.result) << p.error;
    const pc::Options& o = p.result->options;
    EXPECT_TRUE(o.fullscreen);
    EXPECT_TRUE(o.square_pixels);
    EXPECT_FALSE(o.files_cp866);
    // Compared with the parser's own conversion of the same text, so the test does not depend on
    // how many timer ticks make a second.
    EXPECT_EQ(o.max_time_ticks, *pc::parse_seconds("2.5"));
    EXPECT_EQ(o.screenshot_every, 30u);
    // A word with one dash is the program's first argument.
    EXPECT_EQ(p.result->args, (std::vector<std::string>{"-h"}));
    // A program's file option needs a name too.
    const pc::Program program{"tracker", nullptr, nullptr, {{"background", "FILE.png", "p"}}};
    // The equals sign with nothing after it gives an empty value, which is a different error from
    // a missing one: compare "option --input needs a value FILE" with "--input needs a file name"
    // below.
    auto bad = parse({"--background="}, &program);
    EXPECT_FALSE(bad.result);
    EXPECT_EQ(bad.error, "--background needs a file name");
}

// The "--" itself is dropped. What follows is not read as options, so --help ends up in args and
// the help flag stays false.
TEST(PcOptions, DoubleDashEndsThePlatformOptions) {
    auto p = parse({"--input", "s.txt", "--", "--help", "x"});
    ASSERT_TRUE(p.result) << p.error;
    EXPECT_TRUE(p.result->options.headless);  // an input script implies headless
    EXPECT_EQ(p.result->options.input_file, "s.txt");
    EXPECT_FALSE(p.result->help);
    EXPECT_EQ(p.result->args, (std::vector<std::string>{"--help", "x"}));
    auto d = parse({});
    ASSERT_TRUE(d.result);
    // 764258400 seconds after 1970 is 1994-03-21T14:00:00, the start time when none is given. The
    // flag on the next line stays false, which is how a window run knows to use the host's local
    // time instead.
    EXPECT_EQ(d.result->options.start_time_cs, 76425840000);
    EXPECT_FALSE(d.result->options.start_time_given);
    // Asking for help is a successful parse with the flag set, not an error.
    EXPECT_TRUE(parse({"--help"}).result->help);
}

TEST(PcOptions, BadOptionsAreOneLineErrors) {
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    // Some cases depend on the order of the checks. "--poll-ticks 1x" has no --headless, yet the
    // message is about the value, so a bad value must be reported before the demand for a headless
    // run. The --max-time value cases do include --headless, which leaves the value as their only
    // fault. --record and --no-record are tried both ways round because the message must not
    // depend on which comes first.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--input"}, "option --input needs a value FILE"},
        {{"--headless=yes"}, "option --headless takes no value"},
        {{"--start-time", "1994-02-30T10:00:00"},
         "--start-time '1994-02-30T10:00:00' is not a time YYYY-MM-DDTHH:MM:SS[.cc] from "
         "1980-01-01T00:00:00 to 2099-12-31T23:59:59.99"},
        {{"--start-time", "1979-12-31T23:59:59"},
         "--start-time '1979-12-31T23:59:59' is not a time YYYY-MM-DDTHH:MM:SS[.cc] from "
         "1980-01-01T00:00:00 to 2099-12-31T23:59:59.99"},
        {{"--memory", "lots"}, "--memory 'lots' is not a number of bytes up to 1048576"},
        {{"--memory", "2000000"}, "--memory '2000000' is not a number of bytes up to 1048576"},
        {{"--files-codepage", "1251"}, "--files-codepage takes 866, 850 (or utf-8), not '1251'"},
        {{"--screenshot", "a.png", "--screenshot-every", "0"},
         "--screenshot-every '0' is not a number of frames"},
        {{"--headless", "--screenshot-every", "60"},
         "--screenshot-every needs --screenshot FILE for the frames' names"},
        {{"--input="}, "--input needs a file name"},
        {{"--wav", ""}, "--wav needs a file name"},
        {{"--dir="}, "--dir needs a directory"},
        {{"--replay="}, "--replay needs a session file"},
        {{"--poll-ticks", "1x"}, "--poll-ticks '1x' is not a number of ticks from 1 to 1000"},
        {{"--headless", "--max-time", "0"},
         "--max-time '0' is not a number of seconds above 0 and up to 999999999.999999999"},
        {{"--headless", "--max-time", "soon"},
         "--max-time 'soon' is not a number of seconds above 0 and up to 999999999.999999999"},
        {{"--headless", "--max-time", "1000000000"},
         "--max-time '1000000000' is not a number of seconds above 0 and up to "
         "999999999.999999999"},
        // Options that would do nothing where they are given.
        {{"--replay", "x_session.json", "--wav", "a.wav"},
         "--wav does nothing with --replay, which runs the recorded options (it takes --dir "
         "only)"},
        {{"--record", "r", "--replay", "x_session.json"},
         "--record does nothing with --replay, which runs the recorded options (it takes --dir "
         "only)"},
        {{"--replay", "x_session.json", "--dir", "s", "5", "Name"},
         "--replay takes no program arguments: it runs the recorded ones"},
        {{"--record", "r", "--no-record"},
         "--record DIR and --no-record contradict each other: give one"},
        {{"--no-record", "--record", "r"},
         "--record DIR and --no-record contradict each other: give one"},
        {{"--poll-ticks", "2"},
         "--poll-ticks is for a headless run: the window keeps real time (add --headless)"},
        {{"--screenshot", "a.png", "--screenshot-every", "60"},
         "--screenshot-every is for a headless run: the window keeps real time (add "
         "--headless)"},
        {{"--wake-every-retrace"},
         "--wake-every-retrace is for a headless run: the window keeps real time (add "
         "--headless)"},
        {{"--max-time", "5"}, "--max-time counts machine time: it needs --headless (or --input)"},
        {{"--fullscreen=1"}, "option --fullscreen takes no value"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after one fails; the first word of
    // the case labels a wrongly accepted command line.
    for (const Case& c : cases) {
        auto p = parse(c.words);
        EXPECT_FALSE(p.result) << c.words[0];
        EXPECT_EQ(p.error, c.error);
    }
}

// --headless is needed for --poll-ticks, and --dir is the one option that --replay accepts beside
// it.
TEST(PcOptions, RecordOptions) {
    auto p = parse({"--headless", "--record", "study/records", "--subject-id", "S01",
                    "--poll-ticks", "2", "5"});
    ASSERT_TRUE(p.result) << p.error;
    const pc::Options& o = p.result->options;
    EXPECT_TRUE(o.record);
    EXPECT_EQ(o.record_dir, "study/records");
    EXPECT_EQ(o.subject_id, "S01");
    EXPECT_EQ(o.poll_ticks, 2u);
    auto r = parse({"--replay", "x_session.json", "--dir", "session"});
    ASSERT_TRUE(r.result) << r.error;
    EXPECT_EQ(r.result->options.replay, "x_session.json");
    EXPECT_EQ(parse({"--station-dir", "st", "5"}).result->options.station_dir, "st");
    EXPECT_EQ(r.result->options.dir, "session");
    EXPECT_TRUE(r.result->args.empty());
    EXPECT_FALSE(parse({"--no-record"}).result->options.record);
    EXPECT_TRUE(pc::Options{}.record);  // a record unless turned off
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    // The limits are tried just outside their ranges: 65 characters against a maximum of 64, and 0
    // and 1001 ticks against 1 to 1000. The Cyrillic code shows that only ASCII letters count as
    // letters.
    const Case bad[] = {
        {{"--subject-id", "S 01"}, "--subject-id takes 1 to 64 letters and digits (A-Z, a-z, 0-9)"},
        {{"--subject-id", "Ив1"}, "--subject-id takes 1 to 64 letters and digits (A-Z, a-z, 0-9)"},
        {{"--subject-id", std::string(65, 'a')},
         "--subject-id takes 1 to 64 letters and digits (A-Z, a-z, 0-9)"},
        {{"--subject-id="}, "--subject-id takes 1 to 64 letters and digits (A-Z, a-z, 0-9)"},
        {{"--record="}, "--record needs a folder"},
        {{"--station-dir="}, "--station-dir needs a folder"},
        {{"--station-dir", "st", "--subject-id", "S1"},
         "--station-dir does nothing with --subject-id, which gives the code itself (give one "
         "of them)"},
        {{"--no-record", "--station-dir", "st"},
         "--station-dir does nothing with --no-record: no code is derived (give one of them)"},
        {{"--poll-ticks", "0"}, "--poll-ticks '0' is not a number of ticks from 1 to 1000"},
        {{"--poll-ticks", "1001"}, "--poll-ticks '1001' is not a number of ticks from 1 to 1000"},
    };
    for (const Case& c : bad) {
        auto q = parse(c.words);
        EXPECT_FALSE(q.result) << c.words[0];
        EXPECT_EQ(q.error, c.error);
    }
}

// The words a record keeps of a run's options give the same machine again.
TEST(PcOptions, MachineOptionWordsGiveTheOptionsBack) {
    pc::Program program{"tracker", nullptr, nullptr, {{"background", "FILE.png", "picture"}}};
    pc::Options o;
    // The default start time plus 12 centiseconds, so that a loss of the fraction on the way to
    // text and back would show.
    o.start_time_cs = 76425840012;
    o.mouse = false;
    o.sound = false;
    o.memory = 300000;
    o.files_cp866 = true;
    o.poll_ticks = 2;
    o.max_time_ticks = *pc::parse_seconds("150.25");
    // Must be the name of an existing profile, or parsing the words back would fail.
    o.machine = "at286-8";
    o.extra["background"] = "bg.png";
    // Set only to show that it is dropped: the input script is not among the machine's options, so
    // it must come back empty below.
    o.input_file = "left out.txt";
    std::vector<std::string> words = pc::machine_option_words(o, program);
    EXPECT_EQ(words[0], "--start-time");
    EXPECT_EQ(words[1], "1994-03-21T14:00:00.12");
    // The words leave out the front end, but they contain --poll-ticks and --max-time, which the
    // parser refuses without --headless.
    words.insert(words.begin(), "--headless");  // a replay runs headless
    // The same program is passed again, since --background is an option only for a program that
    // declares it.
    auto back = parse(words, &program);
    ASSERT_TRUE(back.result) << back.error;
    const pc::Options& b = back.result->options;
    EXPECT_EQ(b.start_time_cs, o.start_time_cs);
    EXPECT_EQ(b.mouse, o.mouse);
    EXPECT_EQ(b.sound, o.sound);
    EXPECT_EQ(b.memory, o.memory);
    EXPECT_EQ(b.files_cp866, o.files_cp866);
    EXPECT_EQ(b.poll_ticks, o.poll_ticks);
    EXPECT_EQ(b.max_time_ticks, o.max_time_ticks);
    EXPECT_EQ(b.machine, o.machine);
    EXPECT_EQ(b.extra, o.extra);
    EXPECT_EQ(b.input_file, "");
    // Options still at their defaults give no words. The start time is the exception, written even
    // when it is the default and with both centisecond digits.
    EXPECT_EQ(pc::machine_option_words(pc::Options{}, program),
              (std::vector<std::string>{"--start-time", "1994-03-21T14:00:00.00"}));
}

TEST(PcOptions, ProgramsExtraOptions) {
    pc::Program program{
        "tracker",
        nullptr,
        nullptr,
        {{"background", "FILE.png", "picture to show"}, {"battery", nullptr, "run both tests"}}};
    // --battery is declared with a null value name, which makes it a flag: the "3" after it is not
    // taken as its value but becomes the program's first argument.
    auto p = parse({"--background", "bg.png", "--battery", "3"}, &program);
    ASSERT_TRUE(p.result) << p.error;
    EXPECT_EQ(p.result->options.extra.at("background"), "bg.png");
    // A given flag is stored under its name with an empty value, so whether it was given is told
    // by the key being there, not by the text.
    EXPECT_EQ(p.result->options.extra.at("battery"), "");
    EXPECT_EQ(p.result->args, (std::vector<std::string>{"3"}));
    std::string help = pc::options_help(program);
    EXPECT_NE(help.find("--background FILE.png"), std::string::npos);
    EXPECT_NE(help.find("--start-time"), std::string::npos);
}

TEST(PcOptions, StartTimes) {
    EXPECT_EQ(pc::parse_start_time("1994-03-21T14:00:00"), 76425840000);
    EXPECT_EQ(pc::parse_start_time("1970-01-01T00:00:00"), std::nullopt);  // before DOS
    // 2000 is a leap year although it is divisible by 100, because it is also divisible by 400.
    // 951868799 seconds is the last second of that 29 February.
    EXPECT_EQ(pc::parse_start_time("2000-02-29T23:59:59.99"), int64_t(951868799) * 100 + 99);
    EXPECT_EQ(pc::parse_start_time("1999-02-29T00:00:00"), std::nullopt);
    EXPECT_EQ(pc::parse_start_time("1994-03-21 14:00:00"), std::nullopt);
    EXPECT_EQ(pc::parse_start_time("1994-03-21T24:00:00"), std::nullopt);
    // A fraction needs exactly two digits; a single 5 is refused rather than read as 5 or 50
    // centiseconds.
    EXPECT_EQ(pc::parse_start_time("1994-03-21T14:00:00.5"), std::nullopt);
}

}  // namespace

namespace {

// --machine takes the name of a period profile; native unless given; --help lists them.
TEST(PcOptions, MachineProfiles) {
    auto d = parse({"3"});
    ASSERT_TRUE(d.result);
    EXPECT_EQ(d.result->options.machine, "native");
    for (const pc::Profile& profile : pc::profiles()) {
        auto p = parse({"--machine", profile.name, "3"});
        ASSERT_TRUE(p.result) << p.error;
        EXPECT_EQ(p.result->options.machine, profile.name);
        EXPECT_EQ(p.result->args, (std::vector<std::string>{"3"}));
        // The spaces around the name make it match as a whole word. Without the one after it,
        // "at286-8" would also be found inside "at286-8-287".
        EXPECT_NE(pc::options_help(pc::Program{"tracker", nullptr})
                      .find(std::string("  ") + profile.name + " "),
                  std::string::npos)
            << profile.name;
    }
    auto bad = parse({"--machine=pentium", "3"});
    EXPECT_FALSE(bad.result);
    // The message lists the profiles in order, so adding or renaming one changes this text.
    EXPECT_EQ(bad.error, "--machine 'pentium' is none of native, at286-8, at286-8-287, 386-25-387");
    EXPECT_FALSE(parse({"--machine"}).result);
}

}  // namespace

// An installed tree: bin/PROGRAM and the data folder the install puts beside it.
TEST(PcOptions, TheDataFolderIsFoundFromTheProgramsOwnPlace) {
    namespace fs = std::filesystem;
    hostio::fixtures::TestFolder root{"pc_options_tree_"};
    fs::create_directories(root / "bin");
    // Only a path: no file is made there, so the folder must be found from the bin folder's place
    // alone.
    const std::string program = (root / "bin" / "tracker").string();
    const fs::path data = root / "bin" / DT_DATA_FROM_BIN;
    EXPECT_EQ(pc::data_dir_of(program), "") << "no data folder installed";
    // Makes only the folders above the data folder, so that a plain file can first stand in its
    // place.
    fs::create_directories(data.parent_path());
    hostio::fixtures::write_fixture(data, "a file, not a folder");
    EXPECT_EQ(pc::data_dir_of(program), "") << "a file of that name";
    // The file has to go first, as a folder cannot be created where a file of that name exists.
    fs::remove(data);
    fs::create_directories(data);
    // canonical() resolves the ".." steps and any symbolic links in the temporary path, and needs
    // the folder to exist, so this comparison comes after its creation.
    EXPECT_EQ(pc::data_dir_of(program), fs::canonical(data).string());
    EXPECT_EQ(fs::canonical(data), fs::canonical(root / "share" / "dostests"))
        << "the install's data folder: " << DT_DATA_FROM_BIN;
}
