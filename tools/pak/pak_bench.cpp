// pak-bench: the implode compressor and the reader on the codec corpus.
//
//   pak-bench [CORPUS_DIR]
//
// Without CORPUS_DIR the corpus is built into a temporary folder by the shared
// make_corpus.sh. For each file it prints the content size, our imploded size at the
// default setting against the public implode compressor's figure, the compressor's
// speed, and the time of `pak extract ... -o /dev/null` against `unzip -p` on the
// same imploded data (copied into a .zip by `pak zip`), both measured here, in this
// run, best of several. First, the resident memory of `pak create` over a member of
// 45 MB made from the corpus, as `name value unit` lines.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "archive/writer.h"
#include "hostio/files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Reference {
    const char* file;
    size_t public_implode;  // member data of the public implode compressor (8 KiB, literal tree)
};

// The figures of the shared bench REFERENCE.md.
constexpr Reference kReference[] = {
    {"gpl3.txt", 12583},   {"licenses.txt", 52458},     {"headers.h", 123420},
    {"screen.raw", 10026}, {"libstdcxx1m.bin", 390221},
};
constexpr size_t kReferenceSum = 588708;

std::vector<uint8_t> read_all(const fs::path& p) {
    std::string bytes, error;
    if (!hostio::read_regular(p.string(), size_t{1} << 30, &bytes, &error)) {
        std::fprintf(stderr, "pak-bench: %s\n", error.c_str());
        std::exit(1);
    }
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void write_all(const fs::path& p, const std::vector<uint8_t>& b) {
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
    if (!hostio::write_file(p.string(), bytes, {.replace = true, .sync = false}, &error)) {
        std::fprintf(stderr, "pak-bench: %s\n", error.c_str());
        std::exit(1);
    }
}

int run(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Best wall time of a shell command over `reps` runs; -1 when it fails.
double best_time(const std::string& cmd, int reps) {
    double best = 1e30;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        if (run(cmd) != 0) return -1;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

fs::path own_dir() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return fs::current_path();
    return fs::path(std::string(buf.data(), static_cast<size_t>(n))).parent_path();
}

// Runs argv as a child process; its exit status, its peak resident memory in KiB and
// its wall time.
struct ChildRun {
    int status = -1;
    long max_rss_kib = 0;
    double seconds = 0;
};

ChildRun run_measured(const std::vector<std::string>& argv) {
    ChildRun r;
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.max_rss_kib = usage.ru_maxrss;
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return r;
}

// The corpus script beside the repository (the main checkout or a worktree of it).
std::string corpus_script() {
    for (const char* up : {"/..", "/../.."}) {
        const std::string p = std::string(DT_SOURCE_DIR) + up + "/shared/bench/make_corpus.sh";
        if (fs::exists(p)) return p;
    }
    return std::string(DT_SOURCE_DIR) + "/../shared/bench/make_corpus.sh";
}

bool is_char_device(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

// The corpus folder: the one given, or one built into work by the shared script; empty
// when that fails.
fs::path find_corpus(int argc, char** argv, const fs::path& work) {
    if (argc > 1) return argv[1];
    const fs::path corpus = work / "corpus";
    const std::string script = corpus_script();
    if (run("bash '" + script + "' '" + corpus.string() + "' >/dev/null") != 0) {
        std::fprintf(stderr, "pak-bench: %s failed; give CORPUS_DIR\n", script.c_str());
        return {};
    }
    return corpus;
}

// Memory of pak create over one large member: the corpus, each copy changed a little so
// that it does not simply repeat, up to 45 MB. Measured first, while this process is
// small: a child's peak resident memory counts what it shared with its parent before it
// started pak. false when the member cannot be written.
bool bench_large_member(const fs::path& pak, const fs::path& corpus, const fs::path& work) {
    const std::vector<uint8_t> all = read_all(corpus / "all.bin");
    constexpr size_t kBig = 45u << 20;
    hostio::Output big;
    std::string error;
    if (!big.open((work / "big.bin").string(), {.sync = false}, &error)) {
        std::fprintf(stderr, "pak-bench: %s\n", error.c_str());
        return false;
    }
    std::vector<uint8_t> copy(all.size());
    for (uint32_t k = 0, written = 0; written < kBig; ++k) {
        for (size_t i = 0; i < all.size(); ++i)
            copy[i] = static_cast<uint8_t>(all[i] ^ ((i % 997) == k % 997 ? k : 0));
        const size_t n = std::min<size_t>(copy.size(), kBig - written);
        big.write(copy.data(), n);
        written += static_cast<uint32_t>(n);
    }
    if (!big.commit(&error)) {
        std::fprintf(stderr, "pak-bench: %s\n", error.c_str());
        return false;
    }
    const ChildRun r = run_measured(
        {pak.string(), "create", (work / "big.pak").string(), (work / "big.bin").string()});
    std::printf("pak_create_45MB_member_status %d\n", r.status);
    std::printf("pak_create_45MB_member_max_rss %.1f MB\n", double(r.max_rss_kib) / 1024.0);
    std::printf("pak_create_45MB_member_time %.2f s\n", r.seconds);
    std::printf("pak_create_45MB_member_speed %.1f MB/s\n\n", double(kBig) / r.seconds / 1e6);
    fs::remove(work / "big.bin");
    fs::remove(work / "big.pak");
    return true;
}

// Sums and verdicts over the corpus files.
struct Totals {
    size_t in = 0, ours = 0, ref = 0;
    double secs = 0, secs1 = 0;
    bool each_within = true, never_larger = true, reader_ok = true;
};

// One file compressed at the default setting: the member, its best time over nine runs
// with all threads and over three with one (*secs, *secs1). false when one thread gave
// other output.
bool compress_timed(const Reference& ref, const std::vector<uint8_t>& content,
                    archive::EncodedMember* m, double* secs, double* secs1) {
    *secs = *secs1 = 1e30;
    for (int r = 0; r < 9; ++r) {
        const auto t0 = Clock::now();
        *m = archive::encode_member(ref.file, content, archive::WriteOptions{});
        *secs = std::min(*secs, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    archive::WriteOptions one_thread;
    one_thread.threads = 1;
    for (int r = 0; r < 3; ++r) {
        const auto t0 = Clock::now();
        const archive::EncodedMember same = archive::encode_member(ref.file, content, one_thread);
        *secs1 = std::min(*secs1, std::chrono::duration<double>(Clock::now() - t0).count());
        if (same.data != m->data) {
            std::fprintf(stderr, "pak-bench: %s: output depends on the number of threads\n",
                         ref.file);
            return false;
        }
    }
    return true;
}

// One corpus file: the compressor, then the reader end to end against unzip on the same
// member data; its line of the table. false when the compressor's output depends on its
// threads.
bool bench_file(const Reference& ref, const fs::path& pak, const fs::path& corpus,
                const fs::path& work, bool have_unzip, Totals& t) {
    const std::vector<uint8_t> content = read_all(corpus / ref.file);
    archive::EncodedMember m;
    double secs = 0, secs1 = 0;
    if (!compress_timed(ref, content, &m, &secs, &secs1)) return false;
    t.in += content.size();
    t.ours += m.data.size();
    t.ref += ref.public_implode;
    t.secs += secs;
    t.secs1 += secs1;
    t.each_within = t.each_within && m.data.size() <= ref.public_implode;
    t.never_larger = t.never_larger && m.data.size() <= content.size();

    const fs::path a = work / "one.pak", z = work / "one.zip";
    write_all(a, archive::build_archive({m}));
    write_all(z, archive::build_zip({m}));
    double pak_s = best_time(
        "'" + pak.string() + "' extract '" + a.string() + "' " + ref.file + " -o /dev/null", 11);
    double unzip_s =
        have_unzip ? best_time("unzip -p '" + z.string() + "' " + ref.file + " >/dev/null", 11)
                   : -1;
    const double speed = (pak_s > 0 && unzip_s > 0) ? unzip_s / pak_s : 0;
    t.reader_ok = t.reader_ok && speed >= 1.0;
    std::printf("%-16s %9zu %9zu %9zu %6.3f %8.1f %8.1f | %9.2f %9.2f %5.2fx\n", ref.file,
                content.size(), m.data.size(), ref.public_implode,
                static_cast<double>(m.data.size()) / static_cast<double>(ref.public_implode),
                static_cast<double>(content.size()) / secs / 1e6,
                static_cast<double>(content.size()) / secs1 / 1e6, pak_s * 1e3, unzip_s * 1e3,
                speed);
    return true;
}

void print_verdicts(const Totals& t, bool have_unzip) {
    const double mbs = static_cast<double>(t.in) / t.secs / 1e6;
    std::printf("%-16s %9zu %9zu %9zu %6.3f %8.1f %8.1f\n\n", "sum", t.in, t.ours, t.ref,
                static_cast<double>(t.ours) / static_cast<double>(kReferenceSum), mbs,
                static_cast<double>(t.in) / t.secs1 / 1e6);
    std::printf("sum <= 0.93 x %zu (%.0f): %s\n", kReferenceSum, 0.93 * kReferenceSum,
                t.ours <= 0.93 * kReferenceSum ? "yes" : "NO");
    std::printf("no file larger than the public compressor's: %s\n", t.each_within ? "yes" : "NO");
    std::printf("never larger than stored: %s\n", t.never_larger ? "yes" : "NO");
    std::printf("compressor >= 20 MB/s over the corpus: %s (%.1f MB/s)\n", mbs >= 20 ? "yes" : "NO",
                mbs);
    std::printf("pak extract at least as fast as unzip -p on every file: %s\n",
                !have_unzip   ? "not measured (no unzip)"
                : t.reader_ok ? "yes"
                              : "NO");
    std::printf("/dev/null still a character device: %s\n",
                is_char_device("/dev/null") ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path pak = own_dir() / "pak";
    std::string work_name = (fs::temp_directory_path() / "pak-bench.XXXXXX").string();
    if (!::mkdtemp(work_name.data())) {
        std::perror("pak-bench: mkdtemp");
        return 1;
    }
    const fs::path work = work_name;
    const fs::path corpus = find_corpus(argc, argv, work);
    if (corpus.empty() || !bench_large_member(pak, corpus, work)) return 1;
    const bool have_unzip = run("command -v unzip >/dev/null") == 0;
    std::printf("compressor threads available: %u\n\n", std::thread::hardware_concurrency());
    std::printf("%-16s %9s %9s %9s %6s %8s %8s | %9s %9s %6s\n", "file", "size", "ours", "public",
                "ratio", "MB/s", "1-thread", "pak ms", "unzip ms", "speed");
    Totals totals;
    for (const Reference& ref : kReference) {
        if (!bench_file(ref, pak, corpus, work, have_unzip, totals)) return 1;
    }
    print_verdicts(totals, have_unzip);
    fs::remove_all(work);
    return 0;
}
