#include "tests/support/run_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

#include "hostio/files.h"
#include "labyrinth/program.h"
#include "record/record.h"
#include "shell/tracker_screen.h"

namespace test_support {

std::filesystem::path fresh_dir(const std::string& stem) {
    static std::atomic<int> counter{0};
    std::filesystem::path d = std::filesystem::temp_directory_path() /
                              (stem + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SessionFolder::SessionFolder(const std::string& stem, const std::vector<std::string>& archives)
    : folder_(stem) {
    for (const std::string& a : archives) folder_.add_built_asset(a);
}

pc::Options SessionFolder::headless_options(uint32_t max_seconds) const {
    pc::Options o;
    o.headless = true;
    o.sound = false;
    o.dir = dir().string();
    o.max_time_ticks = pc::Ticks(max_seconds) * pc::kTimerHz;
    return o;
}

std::string SessionFolder::script(const std::string& name, const std::string& text) const {
    const std::filesystem::path p = dir() / name;
    write_fixture(p, text);
    return p.string();
}

void install_records() {
    record::install(shell::tracker_program(), labyrinth::program());
}

RunOutput run_captured(const pc::Program& program, const pc::Options& options,
                       const std::vector<std::string>& args, pc::Driver* driver,
                       const std::filesystem::path& results_file) {
    // Whole-program runs keep their records, as the programs do.
    install_records();
    RunOutput r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.result = pc::run_headless(program, options, args, driver);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    r.results_exist = std::filesystem::is_regular_file(results_file);
    if (r.results_exist) r.results = read_file(results_file);
    return r;
}

ChildEnd run_in_child(const std::function<int()>& body, uint64_t file_size_limit) {
    ChildEnd end;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return end;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return end;
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        if (file_size_limit != 0) {
            rlimit r{rlim_t(file_size_limit), rlim_t(file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        // Whatever happens, the child never returns into the test that forked it.
        int status = 98;
        try {
            status = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "child: an exception\n");
        }
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(pipe_fds[1]);
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        end.err.append(buf, size_t(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

ChildEnd run_program(const std::vector<std::string>& argv, uint64_t file_size_limit) {
    return run_in_child(
        [&] {
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            return 127;
        },
        file_size_limit);
}

std::filesystem::path built_program(const std::string& name) {
    return std::filesystem::path(DT_BINARY_DIR) / "bin" / name;
}

std::vector<std::string> headless_command(const std::string& name, uint32_t max_seconds,
                                          const std::vector<std::string>& words) {
    std::vector<std::string> argv = {built_program(name).string(), "--headless", "--max-time",
                                     std::to_string(max_seconds)};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

}  // namespace test_support
