#include "tests/labyrinth/session.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "labyrinth/program.h"
#include "pc/clock.h"

namespace labyrinth_tests {

namespace fs = std::filesystem;

namespace {

using test_support::fresh_dir;
using test_support::read_file;

void write_file(const fs::path& path, const std::string& bytes) {
    test_support::write_fixture(path, bytes);
}

const char* const kMembers[] = {"Beam.snd",  "notes.snd", "step.snd",
                                "enter.pic", "exit.pic",  "bammm.pic"};

}  // namespace

fs::path built_archive() {
    return fs::path(DT_BINARY_DIR) / "assets" / "lab.pak";
}

fs::path pak_tool() {
    return fs::path(DT_BINARY_DIR) / "bin" / "pak";
}

std::string built_member(const std::string& name) {
    const fs::path d = fresh_dir("labyrinth_member_");
    const fs::path out = d / "member";
    const std::string cmd = pak_tool().string() + " extract " + built_archive().string() + " " +
                            name + " -o " + out.string();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot extract " + name);
    std::string bytes = read_file(out);
    fs::remove_all(d);
    return bytes;
}

double sound_seconds(const std::string& bytes) {
    uint64_t periods = 0;
    for (unsigned char b : bytes) periods += 2u * ((b >> 6) + 1u);
    return double(periods * 64) / 1193182.0;
}

int64_t start_time(int year, int month, int day, int hour, int minute, int second) {
    const int64_t days = pc::days_from_civil(year, month, day);
    return ((days * 24 + hour) * 60 + minute) * 6000 + int64_t(second) * 100;
}

Session::Session(bool with_archive)
    : SessionFolder("labyrinth_run_", with_archive ? std::vector<std::string>{"lab.pak"}
                                                   : std::vector<std::string>{}) {}

pc::Options Session::options(int64_t start_cs) const {
    pc::Options o = headless_options(test_support::kLabyrinthRunSeconds);
    o.start_time_cs = start_cs;
    o.start_time_given = true;
    return o;
}

RunOutput Session::run(const std::vector<std::string>& args, pc::Driver* driver) {
    return run(options(), args, driver);
}

RunOutput Session::run(const pc::Options& options, const std::vector<std::string>& args,
                       pc::Driver* driver) {
    return test_support::run_captured(labyrinth::program(), options, args, driver,
                                      dir() / "results.lab");
}

void Session::make_archive(const std::vector<std::string>& leave_out,
                           const std::vector<std::pair<std::string, std::string>>& replace) {
    const fs::path parts = dir() / "parts";
    fs::create_directories(parts);
    std::string cmd =
        pak_tool().string() + " create " + (dir() / "lab.pak").string() + " --method implode";
    for (const char* name : kMembers) {
        bool skip = false;
        for (const std::string& l : leave_out) skip = skip || l == name;
        if (skip) continue;
        std::string bytes;
        bool replaced = false;
        for (const auto& [n, content] : replace)
            if (n == name) bytes = content, replaced = true;
        if (!replaced) bytes = built_member(name);
        write_file(parts / name, bytes);
        cmd += " " + (parts / name).string() + "=" + name;
    }
    fs::remove(dir() / "lab.pak");
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("pak create failed: " + cmd);
    fs::remove_all(parts);
}

}  // namespace labyrinth_tests
