// Outputs that name the run's own files are refused before the labyrinth starts: one line,
// status 2, every file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "labyrinth/program.h"
#include "tests/labyrinth/session.h"
#include "tests/support/run_folder.h"

namespace {

namespace fs = std::filesystem;

struct Clash {
    const char* what;
    std::vector<std::string> options;  // {} is replaced by the session folder
    const char* message;
};

// The session folder's files, as they were before a run.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[fs::relative(e.path(), dir).string()] = test_support::read_file(e.path());
    return out;
}

std::vector<std::string> with_folder(std::vector<std::string> words, const std::string& dir) {
    for (std::string& w : words)
        if (size_t at = w.find("{}"); at != std::string::npos) w.replace(at, 2, dir);
    return words;
}

// The built program, in a child: what the options themselves name.
TEST(OutputClash, TheBuiltLabyrinthRefusesOutputsOverItsScriptRecordAndOtherOutputs) {
    const Clash clashes[] = {
        {"--screenshot is --input",
         {"--input", "{}/in.txt", "--screenshot", "{}/in.txt"},
         "is the input script"},
        {"a script line over the script", {"--input", "{}/shoot.txt"}, "is the input script"},
        {"--wav over a file of the record",
         {"--wav", "{}/records/data/old.csv"},
         "is in the record folder"},
        {"--wav over the record folder named",
         {"--record", "{}/rec", "--wav", "{}/rec/a.wav"},
         "is in the record folder"},
        {"--wav and --screenshot one file",
         {"--wav", "{}/out", "--screenshot", "{}/./out"},
         "is also --screenshot's file"},
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.what);
        labyrinth_tests::Session s;
        const std::string d = s.dir().string();
        s.script("in.txt", "1 press Esc\n");
        s.script("shoot.txt", "1 screenshot " + d + "/shoot.txt\n");
        fs::create_directories(s.dir() / "records" / "data");
        fs::create_directories(s.dir() / "rec");
        test_support::write_fixture(s.dir() / "records" / "data" / "old.csv", "a,b\n1,2\n");
        test_support::write_fixture(s.dir() / "results.lab", "older\r\n");
        const auto before = contents(s.dir());
        std::vector<std::string> argv = {test_support::built_program("labyrinth").string(),
                                         "--headless", "--dir", d};
        for (const std::string& w : with_folder(c.options, d)) argv.push_back(w);
        argv.insert(argv.end(), {"1", "Clash"});
        const test_support::ChildEnd end = test_support::run_program(argv);
        EXPECT_EQ(end.status, 2) << end.err;
        EXPECT_EQ(std::count(end.err.begin(), end.err.end(), '\n'), 1) << end.err;
        EXPECT_NE(end.err.find(c.message), std::string::npos) << end.err;
        EXPECT_EQ(contents(s.dir()), before);
        EXPECT_FALSE(fs::exists(s.dir() / "out"));
    }
}

// The program's own files, as it tells the platform of them: its results file and its
// archive, however an option names them.
TEST(OutputClash, OutputsOverTheResultsFileOrTheArchiveAreRefused) {
    pc::Program program = labyrinth::program();
    program.files = {"results.lab", "lab.pak"};
    const Clash clashes[] = {
        {"--wav the results file", {"--wav", "{}/results.lab"}, "results.lab"},
        {"--screenshot the archive", {"--screenshot", "{}/sub/../lab.pak"}, "lab.pak"},
        {"a script line over the results file", {"--input", "{}/shoot.txt"}, "results.lab"},
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.what);
        labyrinth_tests::Session s;
        const std::string d = s.dir().string();
        fs::create_directories(s.dir() / "sub");
        s.script("shoot.txt", "1 screenshot " + d + "/results.lab\n");
        test_support::write_fixture(s.dir() / "results.lab", "older\r\n");
        const auto before = contents(s.dir());
        pc::Options o = s.options();
        const std::vector<std::string> words = with_folder(c.options, d);
        (words[0] == "--wav"     ? o.wav_file
         : words[0] == "--input" ? o.input_file
                                 : o.screenshot_file) = words[1];
        const test_support::RunOutput r = test_support::run_captured(
            program, o, {"1", "Clash"}, nullptr, s.dir() / "results.lab");
        EXPECT_EQ(r.result.status, 2) << r.err;
        EXPECT_NE(r.err.find(std::string("is the program's file ") + c.message), std::string::npos)
            << r.err;
        EXPECT_EQ(contents(s.dir()), before);
    }
}

}  // namespace
