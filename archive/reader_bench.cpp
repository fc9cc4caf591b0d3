// Reader throughput on imploded data, against Debian's `unzip -p` on the same member data.
//
//   archive_reader_bench CORPUS_DIR [REPEATS]
//
// Each file of CORPUS_DIR (../shared/bench/make_corpus.sh builds one) is imploded by our
// writer in both default combinations (4,096-byte window with two trees, 8,192 with
// three), put into an archive and into a .zip with the same member data. Printed per
// file and combination: the reader's in-process time to read the member whole (best of
// REPEATS, CRC check on), `unzip -p ZIP > /dev/null` (best of REPEATS, whole process),
// and `unzip -t` for reference.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/pak.h"
#include "archive/writer.h"
#include "hostio/files.h"
#include "pc/host.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::vector<uint8_t>& b) {
    std::string error;
    const std::string_view bytes(reinterpret_cast<const char*>(b.data()), b.size());
    if (!hostio::write_file(p.string(), bytes, {.replace = true, .sync = false}, &error)) {
        std::fprintf(stderr, "reader bench: %s\n", error.c_str());
        std::exit(1);
    }
}

double best_of(int repeats, const auto& run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: archive_reader_bench CORPUS_DIR [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const fs::path work = fs::temp_directory_path() / ("pak_bench_" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(argv[1])) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::printf("%-18s %-6s %10s %10s %9s %9s %9s %6s\n", "file", "combo", "bytes", "imploded",
                "reader", "unzip -p", "unzip -t", "ratio");
    bool all_ok = true;
    for (const fs::path& file : files) {
        const std::vector<uint8_t> content = slurp(file);
        for (int combo = 0; combo < 2; ++combo) {
            archive::WriteOptions o;
            o.method = archive::MethodChoice::implode;
            o.window = combo ? 8192 : 4096;
            o.literal_tree = combo ? archive::TreeChoice::yes : archive::TreeChoice::no;
            archive::EncodedMember m = archive::encode_member("M", content, o);
            spit(work / "B.PAK", archive::build_archive({m}));
            spit(work / "B.ZIP", archive::build_zip({m}));

            std::vector<uint8_t> out(content.size() + 1);
            bool ok = true;
            const double reader = best_of(repeats, [&] {
                archive::pak = {};
                pc::BootOptions po;
                po.dir = work.string();
                pc::boot(po);
                archive::pak.PakCrcFlag = 1;
                ok = ok && archive::pakopen("B.PAK") == 1;
                archive::PFILE* f = archive::pakfopenname("M");
                ok = ok && f;
                int32_t got = 0;
                if (f) {
                    for (int32_t n; (n = archive::pakfread(f, out.data() + got, 64000)) > 0;)
                        got += n;
                }
                ok = ok && size_t(got) == content.size() && archive::pakgeterror() == 0 &&
                     std::equal(content.begin(), content.end(), out.begin());
                archive::pakclose();
            });
            const std::string zip = (work / "B.ZIP").string();
            const std::string unzip_p = "unzip -p " + zip + " M > /dev/null";
            const std::string unzip_t = "unzip -qt " + zip + " > /dev/null";
            const double up =
                best_of(repeats, [&] { ok = ok && std::system(unzip_p.c_str()) == 0; });
            const double ut =
                best_of(repeats, [&] { ok = ok && std::system(unzip_t.c_str()) == 0; });
            all_ok = all_ok && ok;
            std::printf("%-18s %-6s %10zu %10zu %7.2fms %7.2fms %7.2fms %5.1fx%s\n",
                        file.filename().string().c_str(), combo ? "8K/3" : "4K/2", content.size(),
                        m.data.size(), reader * 1e3, up * 1e3, ut * 1e3, up / reader,
                        ok ? "" : "  FAILED");
        }
    }
    fs::remove_all(work);
    return all_ok ? 0 : 1;
}
