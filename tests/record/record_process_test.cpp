// The built programs as separate processes: stopped by a signal, killed, writing to a disk
// that fills, refused for bad record options; and the replays of what they left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hostio/test_files.h"
#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"
#include "tests/record/record_files.h"
#include "tests/support/run_folder.h"

namespace record_tests {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

fs::path program(const std::string& name) {
    return fs::path(DT_BINARY_DIR) / "bin" / name;
}

// A folder with the built archives.
struct Folder {
    fs::path dir = test_support::fresh_dir("record_process_");
    Folder() {
        for (const char* a : {"pics.dat", "lab.pak"})
            fs::copy_file(fs::path(DT_BINARY_DIR) / "assets" / a, dir / a);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// Starts a program in `dir` with standard output and error to files there; `prepare` runs
// in the child before it becomes the program.
pid_t start(const std::vector<std::string>& words, const fs::path& dir,
            const std::function<void()>& prepare = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (prepare) prepare();
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(121);
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int run(const std::vector<std::string>& words, const fs::path& dir) {
    const int status = wait_for(start(words, dir));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

// Waits until the folder holds a session file of a started run.
bool wait_for_session(const fs::path& dir) {
    for (int i = 0; i < 10000; ++i) {  // a slow build on a busy machine takes its time
        if (!runs_in(dir / "records").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

const std::vector<std::string> kLongRun =
    test_support::headless_command("tracker", test_support::kTrackerRunSeconds, {"9", "Signalled"});

// A run stopped by a signal ends in order: its rows up to there, its session file saying
// so, and an input that stops a replay at the very same point.
TEST(RecordProcess, ASignalEndsTheRunInOrderAndItsReplayStopsWhereItStopped) {
    for (int sig : {SIGTERM, SIGINT}) {
        Folder f;
        int status = 0;
        // The run is short (a fraction of a second): a run that ended before the signal
        // came is tried again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            fs::remove_all(f.dir / "records");
            const pid_t pid = start(kLongRun, f.dir);
            ASSERT_TRUE(wait_for_session(f.dir));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(pid, sig);
            status = wait_for(pid);
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) break;
        }
        ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 130);
        EXPECT_FALSE(fs::exists(f.dir / "results.fnr"));
        const RecordedRun r = runs_in(f.dir / "records").at(0);
        EXPECT_EQ(r.session.find("end")->text(), "signal");
        EXPECT_EQ(r.session.find("exit_status")->as_int(), 130);
        EXPECT_FALSE(r.session.find("completed")->as_bool());
        const Table events = table(r, "events");
        ASSERT_FALSE(events.rows.empty());
        EXPECT_EQ(events.at(events.rows.size() - 1, "value"), "signal");
        EXPECT_NE(read_file(r.file("_input.txt")).find(" stop "), std::string::npos);
        const Replayed again = replay(r.session_path(), f.dir);
        EXPECT_EQ(again.status, 0) << again.err;
    }
}

TEST(RecordProcess, AKilledRunKeepsItsRowsAndASessionThatSaysItNeverEnded) {
    Folder f;
    const pid_t pid = start(kLongRun, f.dir);
    ASSERT_TRUE(wait_for_session(f.dir));
    // Killed once rows have reached the disk.
    const fs::path samples_file = runs_in(f.dir / "records").at(0).file("_rec-samples_data.csv");
    for (int i = 0; i < 20000; ++i) {
        std::error_code ec;
        if (fs::file_size(samples_file, ec) > 100000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    const int status = wait_for(pid);
    const RecordedRun r = runs_in(f.dir / "records").at(0);
    if (WIFEXITED(status)) GTEST_SKIP() << "the run ended before it could be killed";
    EXPECT_FALSE(r.session.find("completed")->as_bool());
    EXPECT_EQ(r.session.find("end")->text(), "running");
    EXPECT_TRUE(r.session.find("exit_status")->is_null());
    const Table samples = table(r, "samples");
    EXPECT_GT(samples.rows.size(), 10u);
    for (const auto& row : samples.rows) ASSERT_EQ(row.size(), samples.header.size());
    const Replayed again = replay(r.session_path(), f.dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("never ended"), std::string::npos) << again.out;
}

// How many times `what` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A record that could not be written whole says so, in its session file and once per file
// on standard error, and its replay names it incomplete; the run ends as it would have, its
// results line appended.
void expect_incomplete_record(const fs::path& dir, const fs::path& records, const char* reason) {
    const std::string err = read_file(dir / "stderr.txt");
    const RecordedRun r = runs_in(records).at(0);
    EXPECT_FALSE(r.session.find("record_complete")->as_bool());
    EXPECT_TRUE(r.session.find("completed")->as_bool());
    EXPECT_EQ(r.session.find("exit_status")->as_int(), 0);
    const hostio::json::Value* errors = r.session.find("record_errors");
    ASSERT_TRUE(errors && errors->is_array());
    bool samples_named = false;
    for (const hostio::json::Value& e : errors->items()) {
        const std::string file = e.find("file")->text(), why = e.find("reason")->text();
        samples_named = samples_named || file == "data/" + r.stem + "_rec-samples_data.csv";
        EXPECT_NE(why.find(reason), std::string::npos) << file << ": " << why;
        // One line on standard error for each file, with the reason.
        EXPECT_EQ(occurrences(err, file + ": " + why), 1u) << file << "\n" << err;
    }
    EXPECT_TRUE(samples_named) << r.session.dump();
    EXPECT_NE(err.find("the record stopped: "), std::string::npos) << err;
    EXPECT_NE(r.session.find("message")->text().find("rec-samples"), std::string::npos);
    const std::string results = read_file(dir / "results.fnr");
    EXPECT_NE(results.find("Full 9"), std::string::npos) << results;
    EXPECT_EQ(r.session.find("results_line")->text(), results);
    const Table samples = table(r, "samples");
    EXPECT_TRUE(samples.whole);
    EXPECT_EQ(run({program("tracker").string(), "--replay", r.session_path().string(), "--dir",
                   dir.string()},
                  dir),
              0)
        << read_file(dir / "stderr.txt");
    EXPECT_NE(read_file(dir / "stdout.txt").find("the record is incomplete ("), std::string::npos)
        << read_file(dir / "stdout.txt");
}

// A file-size limit stands in for a disk that fills: the record stops and says where, the
// results line is still appended, the program ends as it would.
TEST(RecordProcess, AFileSizeLimitLeavesAnIncompleteRecordThatSaysSo) {
    Folder f;
    const pid_t pid = start(
        test_support::headless_command("tracker", test_support::kTrackerRunSeconds, {"9", "Full"}),
        f.dir, [] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{2 << 20, 2 << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LE(fs::file_size(runs_in(f.dir / "records").at(0).file("_rec-samples_data.csv")),
              uintmax_t(2 << 20));
    expect_incomplete_record(f.dir, f.dir / "records", "File too large");
}

// A record folder that fills up: a small file system of its own (root may mount one).
TEST(RecordProcess, AFullRecordFolderLeavesAnIncompleteRecordThatSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    Folder f;
    char pattern[] = "/tmp/record_full_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path small = pattern;
    const std::string mount = "mount -t tmpfs -o size=1m tmpfs " + small.string();
    if (std::system(mount.c_str()) != 0) {
        fs::remove(small);
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    struct Unmount {
        fs::path at;
        ~Unmount() {
            (void)std::system(("umount " + at.string()).c_str());
            std::error_code ignored;
            fs::remove(at, ignored);
        }
    } unmount{small};
    const int status = run({program("tracker").string(), "--headless", "--record",
                            (small / "records").string(), "9", "Full"},
                           f.dir);
    EXPECT_EQ(status, 0);
    expect_incomplete_record(f.dir, small / "records", "No space left on device");
}

// The labyrinth's status is its score: a record that fails under a perfect subject changes
// neither the status (0) nor the results line; the failure goes to standard error.
TEST(RecordProcess, AFailingRecordLeavesAPerfectLabyrinthScoreAsItIs) {
    // The perfect walk and drawing, taken in this process, as the record's input.
    labyrinth_tests::Session s;
    labyrinth_tests::BlindSubject subject(labyrinth_tests::config_for_built_sounds());
    const labyrinth_tests::RunOutput taken = s.run({"1", "Perfect"}, &subject);
    ASSERT_TRUE(subject.finished());
    ASSERT_EQ(taken.result.status, 0) << taken.results;
    const RecordedRun recorded = runs_in(s.dir() / "records").at(0);
    std::vector<std::string> words = {program("labyrinth").string(), "--headless", "--input",
                                      recorded.file("_input.txt").string()};
    for (const hostio::json::Value& w : recorded.session.find("platform_options")->items())
        words.push_back(w.text());
    words.insert(words.end(), {"1", "Perfect"});
    // The same run again as a process whose files may not pass 4 KiB.
    Folder f;
    const pid_t pid = start(words, f.dir, [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const int status = wait_for(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(f.dir / "results.lab"), taken.results);
    const std::string err = read_file(f.dir / "stderr.txt");
    EXPECT_NE(err.find("the record stopped: "), std::string::npos) << err;
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    // dataset_description.json (larger than the limit) is among the failed files.
    const RecordedRun r = runs_in(f.dir / "records").at(0);
    EXPECT_FALSE(r.session.find("record_complete")->as_bool());
    bool description = false;
    for (const hostio::json::Value& e : r.session.find("record_errors")->items())
        description = description || e.find("file")->text() == "dataset_description.json";
    EXPECT_TRUE(description) << r.session.dump();
    EXPECT_NE(err.find("dataset_description.json: cannot write"), std::string::npos) << err;
}

// A researcher's dataset_description.json: a damaged one is left as it is (a warning, the run
// goes on), a link or another kind of file is refused before the program starts.
TEST(RecordProcess, AnEditedDatasetDescriptionIsKeptOrRefusedNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& records, const fs::path& target)> make;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"not JSON",
         [](const fs::path& d, const fs::path&) {
             hostio::fixtures::write_fixture(d / "dataset_description.json",
                                             "{\"license\": \"CC-BY-4.0\",\n");
         },
         0, "warning: "},
        {"a link",
         [](const fs::path& d, const fs::path& target) {
             fs::create_symlink(target, d / "dataset_description.json");
         },
         2, "not a regular file"},
    };
    for (const Case& c : cases) {
        Folder f;
        const fs::path records = f.dir / "records", target = f.dir / "elsewhere.json";
        fs::create_directories(records);
        hostio::fixtures::write_fixture(target, "the target's bytes");
        c.make(records, target);
        const std::string before = read_file(records / "dataset_description.json");
        EXPECT_EQ(run({program("tracker").string(), "--headless", "1", "Edited"}, f.dir), c.status)
            << c.what;
        const std::string err = read_file(f.dir / "stderr.txt");
        EXPECT_NE(err.find("dataset_description.json"), std::string::npos) << c.what << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(read_file(records / "dataset_description.json"), before) << c.what;
        EXPECT_EQ(read_file(target), "the target's bytes") << c.what;
        EXPECT_EQ(fs::exists(f.dir / "results.fnr"), c.status == 0) << c.what;
    }
}

// The names of what a folder holds, its subfolders' included.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

void replace_in(const fs::path& p, const std::string& from, const std::string& to) {
    std::string text = read_file(p);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    hostio::fixtures::write_fixture(p, text);
}

// A shared record is replayed without writing anything outside the replay's own folder:
// screenshot lines of its input (an absolute name over a file that is there, relative names
// in the caller's folder) and outputs among its options are not carried out, and a
// background picture it names is not read, yet the replay still comes out identical.
TEST(RecordProcess, AReplayWritesNothingOutsideItsOwnFolder) {
    Folder f;
    hostio::fixtures::write_fixture(f.dir / "in.txt",
                                    "1 press Right\n2 press Left\n2.5 mouse 300 200\n");
    ASSERT_EQ(run({program("tracker").string(), "--headless", "--input", "in.txt", "--subject-id",
                   "S1", "3", "Shot"},
                  f.dir),
              0)
        << read_file(f.dir / "stderr.txt");
    const RecordedRun r = runs_in(f.dir / "records").at(0);
    const fs::path sentinel = f.dir / "sentinel.png";
    hostio::fixtures::write_fixture(sentinel, "the sentinel's bytes");
    hostio::fixtures::write_fixture(f.dir / "not-a-picture.png", "no PNG");
    // The line after an absolute screenshot takes its time from it ("+0").
    replace_in(r.file("_input.txt"), "@1193182 down Right",
               "@1193182 screenshot shot.png\n@1193182 down Right");
    replace_in(r.file("_input.txt"), "@2386364 down Left",
               "@2386364 screenshot " + sentinel.string() + "\n+0 down Left");
    replace_in(r.file("_input.txt"), "@2982955 mouse",
               "@2982955 screenshot records/data/shot.png\n@2982955 mouse");
    replace_in(r.session_path(), "\"platform_options\": [",
               "\"platform_options\": [\"--screenshot\", \"" + sentinel.string() +
                   "\", \"--wav\", \"sound.wav\", \"--screenshot-every\", \"60\", "
                   "\"--background\", \"not-a-picture.png\", \"--record\", \"elsewhere\", ");
    const std::vector<std::string> before = listing(f.dir);
    ASSERT_EQ(run({program("tracker").string(), "--replay", r.session_path().string()}, f.dir), 0)
        << read_file(f.dir / "stderr.txt");
    EXPECT_NE(read_file(f.dir / "stdout.txt").find("identical"), std::string::npos)
        << read_file(f.dir / "stdout.txt") << read_file(f.dir / "stderr.txt");
    EXPECT_NE(read_file(f.dir / "stderr.txt").find("3 screenshot lines"), std::string::npos)
        << read_file(f.dir / "stderr.txt");
    EXPECT_TRUE(read_file(sentinel) == "the sentinel's bytes");
    EXPECT_EQ(listing(f.dir), before);
}

TEST(RecordProcess, BadRecordOptionsAreRefusedBeforeTheProgramStarts) {
    Folder f;
    hostio::fixtures::write_fixture(f.dir / "plain", "a file");
    struct Case {
        std::vector<std::string> words;
        const char* said;
    };
    const Case cases[] = {
        {{"--headless", "--subject-id", "S 01", "1", "x"}, "--subject-id"},
        {{"--headless", "--subject-id", "../S01", "1", "x"}, "--subject-id"},
        {{"--headless", "--record", "plain/records", "1", "x"}, "record folder"},
        {{"--replay", "nowhere/x_session.json"}, "nowhere"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {program("tracker").string()};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words, f.dir), 2) << c.said;
        EXPECT_NE(read_file(f.dir / "stderr.txt").find(c.said), std::string::npos)
            << read_file(f.dir / "stderr.txt");
        EXPECT_FALSE(fs::exists(f.dir / "results.fnr"));
    }
}

// The subject's language is part of the run: on a period machine its texts take their own
// machine time to draw, so a replay in another language would come out apart.
TEST(RecordProcess, AReplayShowsTheRunsOwnLanguage) {
    Folder f;
    const std::string walk = "1 press Space\n+2 press Up\n+3 press Up\n+1 press Left\n" +
                             std::string("+1 press Esc\n+3 press Esc\n+2 press Space\n");
    hostio::fixtures::write_fixture((f.dir / "walk.txt").string(), walk);
    const int status = run(
        test_support::headless_command("labyrinth", test_support::kLabyrinthRunSeconds,
                                       {"--machine", "at286-8", "--language", "en", "--subject-id",
                                        "E1", "--input", "walk.txt", "5", "Ann"}),
        f.dir);
    ASSERT_LT(status, 2) << read_file(f.dir / "stderr.txt");
    const std::vector<RecordedRun> runs = runs_in(f.dir / "records");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(read_file(runs[0].session_path()).find("\"language\": \"en\""), std::string::npos);
    EXPECT_EQ(run({program("labyrinth").string(), "--replay", runs[0].session_path().string(),
                   "--dir", f.dir.string()},
                  f.dir),
              0)
        << read_file(f.dir / "stderr.txt");
}

TEST(RecordProcess, EachProgramReplaysTheRecordsOfBothTests) {
    Folder f;
    ASSERT_EQ(run(test_support::headless_command(
                      "battery", test_support::kBatteryRunSeconds,
                      {"--subject-id", "B1", "--record", "study", "1", "1", "Both"}),
                  f.dir),
              124);  // the labyrinth waits for a key that no script gives
    const std::vector<RecordedRun> runs = runs_in(f.dir / "study");
    ASSERT_EQ(runs.size(), 2u);
    // Pages are written at the end of window runs only; a scripted run leaves none.
    EXPECT_FALSE(fs::exists(f.dir / "study" / "report"));
    for (const RecordedRun& r : runs) {
        EXPECT_EQ(r.stem.rfind("sub-B1_", 0), 0u) << r.stem;
        for (const char* p : {"battery", "tracker", "labyrinth"})
            EXPECT_EQ(run({program(p).string(), "--replay", r.session_path().string(), "--dir",
                           f.dir.string()},
                          f.dir),
                      0)
                << p << " " << r.stem << ": " << read_file(f.dir / "stderr.txt");
    }
}

}  // namespace
}  // namespace record_tests
