// The pak tool as a user runs it, with Debian's unzip as an independent check of the
// imploded and encrypted member data, and with the outputs and inputs that have bitten
// tools like it: devices, links, FIFOs, planted temporary names, existing files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostio/files.h"
#include "hostio/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kPak = std::string(DT_BINARY_DIR) + "/bin/pak";

Bytes read_all(const fs::path& p) {
    std::string s;
    if (!hostio::read_regular(p.string(), size_t{1} << 30, &s, nullptr)) return {};
    return Bytes(s.begin(), s.end());
}

void write_all(const fs::path& p, const Bytes& b) {
    std::string error;
    ASSERT_TRUE(hostio::write_file(
        p.string(), std::string_view(reinterpret_cast<const char*>(b.data()), b.size()),
        {.replace = true, .sync = false}, &error))
        << error;
}

// Runs a shell command; returns its exit status (-1 when it did not exit).
int run(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string text_of(const fs::path& p) {
    const Bytes b = read_all(p);
    return std::string(b.begin(), b.end());
}

bool is_char_device(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool is_link(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

class PakTool : public testing::Test {
  protected:
    void SetUp() override {
        std::mt19937 rng(42);
        Bytes text;
        const char* words[] = {"labyrinth ", "room ", "wall ", "exit ",
                               "step ",      "the ",  "of ",   "\n"};
        while (text.size() < 120000) {
            const char* w = words[rng() % 8];
            text.insert(text.end(), w, w + std::char_traits<char>::length(w));
        }
        Bytes noise(30000);
        for (auto& x : noise) x = static_cast<uint8_t>(rng());
        Bytes window_copy(8192);
        for (auto& x : window_copy) x = static_cast<uint8_t>(rng());
        window_copy.insert(window_copy.end(), window_copy.begin(), window_copy.end());
        inputs_ = {{"text.txt", text},
                   {"noise.bin", noise},
                   {"zeros.raw", Bytes(70000, 0)},
                   {"copy8k.bin", window_copy},
                   {"tiny.dat", {'x'}},
                   {"empty.dat", {}},
                   {"Beam.snd", Bytes(text.begin(), text.begin() + 3000)}};
        for (const auto& [name, content] : inputs_) write_all(dir_ / name, content);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // pak create with the options given, over every input.
    int create(const std::string& archive, const std::string& options) const {
        std::string cmd = kPak + " create " + path(archive) + " " + options;
        for (const auto& [name, content] : inputs_) cmd += " " + path(name);
        return run(cmd + " 2>" + path("create.err"));
    }

    // Every name in the folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

    const hostio::fixtures::TestFolder folder_{"pak_test_"};
    const fs::path dir_ = folder_.path();
    std::vector<std::pair<std::string, Bytes>> inputs_;
};

TEST_F(PakTool, UnzipAndTheReaderAgreeOnEveryCombination) {
    if (run("command -v unzip >/dev/null") != 0) GTEST_SKIP() << "unzip is not installed";
    write_all(dir_ / "pw.txt", {'o', 'p', 'e', 'n', ' ', '9', '\n'});
    struct Case {
        const char* label;
        std::string options;
        std::string unzip_password;
    };
    const std::vector<Case> cases = {
        {"stored", "--method stored", ""},
        {"4096 two trees", "--method implode --window 4096 --literal-tree no", ""},
        {"4096 three trees", "--method implode --window 4096 --literal-tree yes", ""},
        {"8192 two trees", "--method implode --window 8192 --literal-tree no", ""},
        {"8192 three trees", "--method implode --window 8192 --literal-tree yes", ""},
        {"automatic", "", ""},
        {"encrypted stored", "--method stored --password-file " + path("pw.txt"), "open 9"},
        {"encrypted imploded", "--method implode --password-file " + path("pw.txt"), "open 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(create("a.pak", c.options + " --force"), 0) << text_of(dir_ / "create.err");
        ASSERT_EQ(run(kPak + " zip " + path("a.pak") + " " + path("a.zip") + " --force"), 0);
        const std::string pw = c.unzip_password.empty() ? "" : " -P '" + c.unzip_password + "'";
        EXPECT_EQ(run("unzip -tqq" + pw + " " + path("a.zip") + " >/dev/null"), 0);
        const std::string pak_pw =
            c.unzip_password.empty() ? "" : " --password-file " + path("pw.txt");
        EXPECT_EQ(run(kPak + " test " + path("a.pak") + pak_pw + " >/dev/null"), 0);
        for (const auto& [name, content] : inputs_) {
            ASSERT_EQ(
                run("unzip -p" + pw + " " + path("a.zip") + " " + name + " >" + path("out.unzip")),
                0)
                << name;
            EXPECT_TRUE(read_all(dir_ / "out.unzip") == content) << name << " differs after unzip";
            ASSERT_EQ(run(kPak + " extract " + path("a.pak") + " " + name + pak_pw +
                          " --force -o " + path("out.pak")),
                      0)
                << name;
            EXPECT_TRUE(read_all(dir_ / "out.pak") == content)
                << name << " differs after pak extract";
        }
    }
}

TEST_F(PakTool, ListShowsWhatWasChosen) {
    ASSERT_EQ(create("a.pak", ""), 0) << text_of(dir_ / "create.err");
    ASSERT_EQ(run(kPak + " list " + path("a.pak") + " >" + path("list.txt")), 0);
    const std::string list = text_of(dir_ / "list.txt");
    // Sorted and upper-cased as the reader holds the directory; noise and the empty
    // member stay stored, text is imploded with the 8,192 window and literal tree.
    EXPECT_NE(list.find("BEAM.SND"), std::string::npos) << list;
    EXPECT_LT(list.find("BEAM.SND"), list.find("COPY8K.BIN")) << list;
    EXPECT_NE(list.find("NOISE.BIN                stored   -          30000      30000"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("TEXT.TXT                 imploded 8l"), std::string::npos) << list;
}

// pak create's options, each value as the member's method and flags in the listing, and
// the member names taken from PATH=NAME (split at the last '='), from the path, and after
// '--', which makes names that look like options files.
TEST_F(PakTool, CreateOptionsAndNamesReachTheMembers) {
    write_all(dir_ / "pw.txt", {'k', 'e', 'y', '\n'});
    write_all(dir_ / "a=b", {'e', 'q'});
    write_all(dir_ / "--force", {'o', 'p', 't'});
    write_all(dir_ / "--", {'-'});
    // Name, method and flags of every member, in the listing's order.
    auto listing = [&](const std::string& archive, const std::string& password) {
        const std::string pw = password.empty() ? "" : " --password-file " + path(password);
        EXPECT_EQ(run(kPak + " list " + path(archive) + pw + " >" + path("list.txt")), 0);
        std::istringstream lines(text_of(dir_ / "list.txt"));
        std::string line, name, method, flags;
        std::getline(lines, line);  // the heading
        std::vector<std::string> out;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            fields >> name >> method >> flags;
            out.push_back(name + " " + method + " " + flags);
        }
        return out;
    };
    struct Case {
        const char* label;
        std::string arguments;
        const char* password;
        std::vector<std::string> members;
    };
    const std::string text = path("text.txt"), noise = path("noise.bin");
    const std::vector<Case> cases = {
        {"stored", "--method stored " + text, "", {"TEXT.TXT stored -"}},
        {"implode even when larger",
         "--method implode --window 8192 --literal-tree yes " + noise,
         "",
         {"NOISE.BIN imploded 8l"}},
        {"auto keeps the larger stored", "--method auto " + noise, "", {"NOISE.BIN stored -"}},
        {"4096 with literal tree",
         "--window 4096 --literal-tree yes " + text,
         "",
         {"TEXT.TXT imploded 4l"}},
        {"8192 without", text + " --window 8192 --literal-tree no", "", {"TEXT.TXT imploded 8"}},
        {"no literal tree chooses 4096", "--literal-tree no " + text, "", {"TEXT.TXT imploded 4"}},
        {"literal tree chooses 8192", "--literal-tree yes " + text, "", {"TEXT.TXT imploded 8l"}},
        {"encrypted",
         "--method stored --password-file " + path("pw.txt") + " " + text,
         "pw.txt",
         {"TEXT.TXT stored e"}},
        {"names",
         "--method stored " + text + "=Inner.TXT " + path("a=b") + "=Q " + path("tiny.dat"),
         "",
         {"INNER.TXT stored -", "Q stored -", "TINY.DAT stored -"}},
        {"after --",
         "--method stored -- " + path("--force") + " --force=X --",
         "",
         {"-- stored -", "--FORCE stored -", "X stored -"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Run in the folder, so that "--force=X" names the file "--force" there.
        ASSERT_EQ(run("cd " + dir_.string() + " && " + kPak + " create " + path("o.pak") +
                      " --force " + c.arguments + " 2>" + path("err")),
                  0)
            << text_of(dir_ / "err");
        EXPECT_EQ(listing("o.pak", c.password), c.members);
    }
}

// Problems with pak create's command line: a usage error is status 2 with the message
// and the help; a file that cannot be read is status 1 naming the archive. Neither
// leaves an archive.
TEST_F(PakTool, CreateCommandLineProblems) {
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    const std::string a = path("z.pak"), text = path("text.txt");
    const std::vector<Case> cases = {
        {"", 2, "pak: no archive named\n"},
        {a, 2, "pak: no files to put in " + a + "\n"},
        {a + " --force", 2, "pak: no files to put in " + a + "\n"},
        {a + " " + text + " --method", 2, "pak: --method needs a value\n"},
        {a + " --method zip " + text, 2, "pak: --method: stored, implode or auto, not 'zip'\n"},
        {a + " --window 2048 " + text, 2, "pak: --window: 4096 or 8192, not '2048'\n"},
        {a + " --literal-tree maybe " + text, 2,
         "pak: --literal-tree: yes, no or auto, not 'maybe'\n"},
        {a + " --level 9 " + text, 2, "pak: unknown option --level\n"},
        {a + " " + text + " --level", 2, "pak: --level needs a value\n"},
        {a + " --method zip --window 2048 " + text, 2,
         "pak: --method: stored, implode or auto, not 'zip'\n"},
        {a + " -=A " + text + " -=B", 2, "pak: standard input given twice\n"},
        {a + " --password-file " + path("nopw") + " " + text, 1, "pak: " + a + ": "},
        {a + " " + path("missing") + " -=A -=B", 1, "pak: " + a + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(kPak + " create " + c.arguments + " </dev/null 2>" + path("err")), c.status);
        const std::string err = text_of(dir_ / "err");
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
        EXPECT_EQ(err.find("usage: pak create") != std::string::npos, c.status == 2) << err;
        EXPECT_FALSE(fs::exists(a));
    }
}

TEST_F(PakTool, FailuresNameArchiveMemberAndReaderError) {
    ASSERT_EQ(create("a.pak", "--method stored"), 0);
    const std::string a = path("a.pak");
    EXPECT_NE(run(kPak + " extract " + a + " nosuch.pic -o - >/dev/null 2>" + path("e1")), 0);
    EXPECT_NE(
        text_of(dir_ / "e1").find(a + ": nosuch.pic: cannot open the member (reader error 8)"),
        std::string::npos)
        << text_of(dir_ / "e1");

    // One changed content byte: the CRC check at the end of the member catches it.
    Bytes file = read_all(a);
    const std::string needle = "labyrinth ";
    auto at = std::search(file.begin(), file.end(), needle.begin(), needle.end());
    ASSERT_NE(at, file.end());
    *at ^= 0x20;
    write_all(dir_ / "bad.pak", file);
    EXPECT_NE(run(kPak + " test " + path("bad.pak") + " >/dev/null 2>" + path("e2")), 0);
    EXPECT_NE(text_of(dir_ / "e2").find("CRC-32 mismatch (reader error 15)"), std::string::npos)
        << text_of(dir_ / "e2");
    EXPECT_NE(run(kPak + " extract " + path("bad.pak") + " beam.snd -o " + path("x.out") +
                  " 2>/dev/null"),
              0);
    EXPECT_FALSE(fs::exists(dir_ / "x.out")) << "a damaged member left output behind";

    write_all(dir_ / "pw.txt", {'r', 'i', 'g', 'h', 't'});
    write_all(dir_ / "wrong.txt", {'w', 'r', 'o', 'n', 'g'});
    ASSERT_EQ(create("e.pak", "--password-file " + path("pw.txt")), 0);
    EXPECT_NE(run(kPak + " test " + path("e.pak") + " --password-file " + path("wrong.txt") +
                  " >/dev/null 2>" + path("e3")),
              0);
    EXPECT_NE(text_of(dir_ / "e3").find("(reader error 12)"), std::string::npos)
        << text_of(dir_ / "e3");

    EXPECT_NE(run(kPak + " list " + path("missing.pak") + " 2>" + path("e4")), 0);
    EXPECT_NE(text_of(dir_ / "e4").find("missing.pak: cannot open the archive (reader error 5)"),
              std::string::npos)
        << text_of(dir_ / "e4");

    // Two names that differ only in letter case cannot both be members.
    EXPECT_NE(run(kPak + " create " + path("d.pak") + " " + path("tiny.dat") + "=A.DAT " +
                  path("text.txt") + "=a.dat 2>/dev/null"),
              0);
    EXPECT_FALSE(fs::exists(dir_ / "d.pak"));
}

TEST_F(PakTool, EveryCommandHasHelp) {
    for (const char* cmd : {"create", "list", "extract", "test", "zip"}) {
        EXPECT_EQ(run(kPak + " " + cmd + " --help >" + path("help.txt")), 0) << cmd;
        EXPECT_EQ(text_of(dir_ / "help.txt").rfind(std::string("usage: pak ") + cmd, 0), 0u) << cmd;
    }
    EXPECT_EQ(run(kPak + " frobnicate 2>/dev/null"), 2);
}

// The three commands that write a file, each as a command line writing to OUT (with
// extra options), and the bytes a good run leaves there.
struct Writer {
    const char* label;
    std::function<std::string(const std::string& out)> command;
    Bytes expected;
};

class PakOutputs : public PakTool {
  protected:
    void SetUp() override {
        PakTool::SetUp();
        ASSERT_EQ(create("src.pak", ""), 0) << text_of(dir_ / "create.err");
        const std::string src = path("src.pak");
        const std::string text = path("text.txt");
        writers_ = {
            {"extract",
             [=](const std::string& out) {
                 return kPak + " extract " + src + " text.txt -o " + out;
             }},
            {"create",
             [=](const std::string& out) { return kPak + " create " + out + " " + text; }},
            {"zip", [=](const std::string& out) { return kPak + " zip " + src + " " + out; }},
        };
        // What each writes to a new name.
        for (Writer& w : writers_) {
            ASSERT_EQ(run(w.command(path("reference")) + " 2>" + path("err")), 0)
                << w.label << ": " << text_of(dir_ / "err");
            w.expected = read_all(dir_ / "reference");
            ASSERT_FALSE(w.expected.empty()) << w.label;
            fs::remove(dir_ / "reference");
        }
    }

    // Runs a writer to `out` (with `extra` after the command); its status, its
    // standard error in *err.
    int write(const Writer& w, const std::string& out, const std::string& extra,
              std::string* err) const {
        const int status = run("timeout 20 " + w.command(out) + " " + extra + " 2>" + path("err"));
        *err = text_of(dir_ / "err");
        fs::remove(dir_ / "err");
        return status;
    }

    std::vector<Writer> writers_;
};

TEST_F(PakOutputs, AnExistingFileIsReplacedOnlyWithForce) {
    for (const Writer& w : writers_) {
        SCOPED_TRACE(w.label);
        const Bytes old = {'o', 'l', 'd'};
        write_all(dir_ / "out", old);
        std::string err;
        EXPECT_EQ(write(w, path("out"), "", &err), 1);
        EXPECT_NE(err.find("exists already"), std::string::npos) << err;
        EXPECT_NE(err.find("--force"), std::string::npos) << err;
        EXPECT_TRUE(read_all(dir_ / "out") == old) << "replaced without --force";

        EXPECT_EQ(write(w, path("out"), "--force", &err), 0) << err;
        EXPECT_TRUE(read_all(dir_ / "out") == w.expected);
        fs::remove(dir_ / "out");
    }
}

TEST_F(PakOutputs, PlantedTemporaryNamesAreLeftAlone) {
    // The name the tool once wrote through, as a link to a victim and as a file.
    write_all(dir_ / "victim", {'v'});
    for (const Writer& w : writers_) {
        SCOPED_TRACE(w.label);
        fs::create_symlink(dir_ / "victim", dir_ / "out.tmp");
        write_all(dir_ / "new.tmp", {'p'});
        std::string err;
        EXPECT_EQ(write(w, path("out"), "", &err), 0) << err;
        EXPECT_EQ(write(w, path("new"), "", &err), 0) << err;
        EXPECT_TRUE(read_all(dir_ / "out") == w.expected);
        EXPECT_TRUE(read_all(dir_ / "new") == w.expected);
        EXPECT_TRUE(read_all(dir_ / "victim") == Bytes{'v'}) << "written through a planted link";
        EXPECT_TRUE(is_link(dir_ / "out.tmp"));
        EXPECT_TRUE(read_all(dir_ / "new.tmp") == Bytes{'p'});
        for (const char* n : {"out", "new", "out.tmp", "new.tmp"}) fs::remove(dir_ / n);
    }
    // Nothing else was left in the folder (no temporary file of the tool's own).
    std::set<std::string> left = names();
    for (const char* n : {"victim", "src.pak", "create.err"}) left.erase(n);
    for (const auto& [name, content] : inputs_) left.erase(name);
    EXPECT_TRUE(left.empty()) << *left.begin();
}

TEST_F(PakOutputs, DevicesAreWrittenThroughNeverReplaced) {
    fs::create_symlink("/dev/full", dir_ / "full");
    for (const Writer& w : writers_) {
        SCOPED_TRACE(w.label);
        std::string err;
        // A link to /dev/full: the write fails there, the link and the device stay.
        EXPECT_EQ(write(w, path("full"), "--force", &err), 1);
        EXPECT_NE(err.find("No space left"), std::string::npos) << err;
        EXPECT_TRUE(is_link(dir_ / "full"));
        EXPECT_TRUE(is_char_device("/dev/full"));
        // Standard output as '-'.
        EXPECT_EQ(write(w, "- >" + path("stdout"), "", &err), 0) << err;
        EXPECT_TRUE(read_all(dir_ / "stdout") == w.expected);
    }
    if (::geteuid() != 0) GTEST_SKIP() << "making a device file needs root";
    // A device node of our own with the null device's numbers, where replacing it
    // would have turned it into a file.
    ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    for (const Writer& w : writers_) {
        SCOPED_TRACE(w.label);
        std::string err;
        EXPECT_EQ(write(w, path("null"), "", &err), 0) << err;
        EXPECT_TRUE(is_char_device(path("null"))) << "the device was replaced";
    }
}

TEST_F(PakOutputs, FifoIsWrittenThroughOrRefusedButNeverWaitedOn) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const Writer& w : writers_) {
        SCOPED_TRACE(w.label);
        std::string err;
        // Nobody reads it: refused at once rather than waiting for a reader.
        EXPECT_EQ(write(w, path("pipe"), "", &err), 1);
        EXPECT_NE(err.find("nobody reads"), std::string::npos) << err;
        // With a reader, the bytes go through it. The reader may take a moment to
        // open its end; until it has, the tool refuses the FIFO, so it is tried again.
        run("timeout 20 cat " + path("pipe") + " >" + path("through") + " & c=$!; " +
            "for i in $(seq 200); do timeout 20 " + w.command(path("pipe")) +
            " 2>/dev/null && break; sleep 0.05; done; wait $c");
        EXPECT_TRUE(read_all(dir_ / "through") == w.expected);
        struct stat st;
        ASSERT_EQ(::lstat(path("pipe").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

TEST_F(PakOutputs, ADirectoryOrAMissingFolderIsRefused) {
    fs::create_directory(dir_ / "sub");
    for (const Writer& w : writers_) {
        SCOPED_TRACE(w.label);
        std::string err;
        EXPECT_EQ(write(w, path("sub"), "--force", &err), 1);
        EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
        EXPECT_EQ(write(w, path("nowhere/out"), "", &err), 1);
        EXPECT_NE(err.find("its folder cannot be used"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    }
}

// A one-member archive: the member's name, method byte and data; the header's sizes as
// given (so that a damaged header can be written).
Bytes archive_of(const std::string& name, uint16_t method, uint32_t csize, uint32_t usize,
                 uint32_t crc, const Bytes& data) {
    Bytes b = {1, 0, 0, 0, 0, 0};
    const uint32_t header = uint32_t(6 + 6 + name.size());
    b.resize(12);
    put32(b, 6, header);
    b[10] = uint8_t(name.size());
    b[11] = 0;
    b.insert(b.end(), name.begin(), name.end());
    const size_t h = b.size();
    b.resize(h + 16);
    put32(b, h, csize);
    put32(b, h + 4, usize);
    put32(b, h + 8, crc);
    b[h + 14] = uint8_t(method);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST_F(PakTool, AMemberThatCannotBeReadWholeIsDamaged) {
    // The member of a real archive with its content size field changed: sizes of 2 GiB
    // and more (negative as signed numbers) and one byte more than the data hold.
    ASSERT_EQ(run(kPak + " create " + path("one.pak") + " --method implode " + path("text.txt") +
                  " 2>/dev/null"),
              0);
    ASSERT_EQ(run(kPak + " create " + path("st.pak") + " --method stored " + path("text.txt") +
                  " 2>/dev/null"),
              0);
    struct Case {
        const char* archive;
        uint32_t size;
    };
    const uint32_t real = uint32_t(inputs_[0].second.size());
    for (const Case& c : std::vector<Case>{{"one.pak", 0x80000000u},
                                           {"one.pak", 0xFFFFFFFFu},
                                           {"one.pak", real + 1},
                                           {"st.pak", 0x80000000u},
                                           {"st.pak", 0xFFFFFFFFu},
                                           {"st.pak", real + 1}}) {
        SCOPED_TRACE(std::string(c.archive) + " size " + std::to_string(c.size));
        Bytes file = read_all(dir_ / c.archive);
        // Header of the only member: after count, total, offset, name length and name.
        put32(file, 6 + 6 + 8 + 4, c.size);
        write_all(dir_ / "bad.pak", file);
        EXPECT_EQ(run(kPak + " test " + path("bad.pak") + " >" + path("out") + " 2>" + path("err")),
                  1);
        EXPECT_NE(text_of(dir_ / "err").find("TEXT.TXT: damaged"), std::string::npos)
            << text_of(dir_ / "err");
        EXPECT_EQ(text_of(dir_ / "out").find("intact"), std::string::npos) << text_of(dir_ / "out");
        EXPECT_EQ(run(kPak + " extract " + path("bad.pak") + " text.txt -o " + path("x") + " 2>" +
                      path("err")),
                  1);
        EXPECT_NE(text_of(dir_ / "err").find("damaged"), std::string::npos)
            << text_of(dir_ / "err");
        EXPECT_FALSE(fs::exists(dir_ / "x")) << "a damaged member left output behind";
    }
    // A stored member whose data hold less than the header says, made by hand.
    write_all(dir_ / "short.pak", archive_of("S", 0, 3, 0x80000003u, 0, {'a', 'b', 'c'}));
    EXPECT_EQ(run(kPak + " test " + path("short.pak") + " >/dev/null 2>" + path("err")), 1);
    EXPECT_NE(text_of(dir_ / "err").find("S: damaged: 3 of 2147483651 content bytes readable"),
              std::string::npos)
        << text_of(dir_ / "err");
    // An empty member whose CRC field is not the CRC of nothing (0): the reader has no
    // read that delivers a last byte and so never checks it; the tool does.
    write_all(dir_ / "empty.pak", archive_of("E", 0, 0, 0, 0x1234u, {}));
    EXPECT_EQ(run(kPak + " test " + path("empty.pak") + " >/dev/null 2>" + path("err")), 1);
    EXPECT_NE(text_of(dir_ / "err").find("E: CRC-32 mismatch"), std::string::npos)
        << text_of(dir_ / "err");
    write_all(dir_ / "empty.pak", archive_of("E", 0, 0, 0, 0, {}));
    EXPECT_EQ(run(kPak + " test " + path("empty.pak") + " >/dev/null"), 0);
}

TEST_F(PakTool, ListEscapesNamesAndShowsThemWhole) {
    const std::string odd = std::string("bell\x07") + "esc\x1b[31m" + "csi\xc2\x9b" + "nl\n" +
                            "back\\slash" + "cp866\x8f\xe0";
    const std::string long_name(100, 'n');
    // Names from the archive's directory, as an archive from elsewhere may have them.
    Bytes one = archive_of(odd, 0, 1, 1, 0xe8b7be43u, {'a'});
    write_all(dir_ / "odd.pak", one);
    write_all(dir_ / "long.pak", archive_of(long_name, 0, 1, 1, 0xe8b7be43u, {'a'}));
    ASSERT_EQ(run(kPak + " list " + path("odd.pak") + " >" + path("list") + " 2>&1"), 0)
        << text_of(dir_ / "list");
    const std::string list = text_of(dir_ / "list");
    EXPECT_NE(list.find("BELL\\x07ESC\\x1b[31MCSI\\xc2\\x9bNL\\x0aBACK\\\\SLASHCP866\\x8f\\xe0"),
              std::string::npos)
        << list;
    for (const char raw : {'\x07', '\x1b', '\x9b', '\x8f'})
        EXPECT_EQ(list.find(raw), std::string::npos) << "raw byte " << int(uint8_t(raw));
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << "a name broke its line";
    ASSERT_EQ(run(kPak + " list " + path("long.pak") + " >" + path("list")), 0);
    EXPECT_NE(text_of(dir_ / "list").find(std::string(100, 'N') + " stored"), std::string::npos)
        << text_of(dir_ / "list");
}

TEST_F(PakTool, CreateReadsRegularFilesAndStandardInputOnly) {
    fs::create_directory(dir_ / "sub");
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string input;
        const char* reason;
    };
    // Each refused at once: nothing blocks on the FIFO, nothing grows from /dev/zero.
    for (const Case& c : std::vector<Case>{{"/dev/zero", "is a device"},
                                           {path("fifo"), "is a FIFO"},
                                           {path("sub"), "is a directory"},
                                           {path("missing"), "No such file"}}) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(run("timeout 20 " + kPak + " create " + path("z.pak") + " " + c.input + "=M 2>" +
                      path("err")),
                  1);
        EXPECT_NE(text_of(dir_ / "err").find(c.reason), std::string::npos) << text_of(dir_ / "err");
        EXPECT_FALSE(fs::exists(dir_ / "z.pak"));
    }
    // Standard input as '-': from a pipe, and from a file given as standard input.
    const std::string text = path("text.txt");
    ASSERT_EQ(run("cat " + text + " | " + kPak + " create " + path("p.pak") + " -=T"), 0);
    ASSERT_EQ(run(kPak + " create " + path("f.pak") + " -=T <" + text), 0);
    ASSERT_EQ(run(kPak + " create " + path("n.pak") + " " + text + "=T"), 0);
    EXPECT_TRUE(read_all(dir_ / "p.pak") == read_all(dir_ / "n.pak"));
    EXPECT_TRUE(read_all(dir_ / "f.pak") == read_all(dir_ / "n.pak"));
    EXPECT_EQ(run(kPak + " create " + path("two.pak") + " -=A -=B </dev/null 2>/dev/null"), 2);
    // pak zip takes its archive from standard input too, and no FIFO.
    ASSERT_EQ(run(kPak + " zip - " + path("a.zip") + " <" + path("n.pak")), 0);
    ASSERT_EQ(run(kPak + " zip " + path("n.pak") + " " + path("b.zip")), 0);
    EXPECT_TRUE(read_all(dir_ / "a.zip") == read_all(dir_ / "b.zip"));
    EXPECT_EQ(run("timeout 20 " + kPak + " zip " + path("fifo") + " " + path("c.zip") + " 2>" +
                  path("err")),
              1);
    EXPECT_NE(text_of(dir_ / "err").find("is a FIFO"), std::string::npos) << text_of(dir_ / "err");
    // The readers refuse a FIFO as the archive too.
    for (const char* cmd : {"list", "test"}) {
        EXPECT_EQ(run("timeout 20 " + kPak + " " + cmd + " " + path("fifo") + " 2>" + path("err")),
                  1)
            << cmd;
        EXPECT_NE(text_of(dir_ / "err").find("is a FIFO"), std::string::npos)
            << cmd << ": " << text_of(dir_ / "err");
    }
}

TEST_F(PakTool, AFileSizeLimitFailsTheRunAndLeavesNothing) {
    // Under a limit smaller than the archive, the write fails (no SIGXFSZ death) and no
    // partial archive is left under either name.
    EXPECT_EQ(run("ulimit -f 8; " + kPak + " create " + path("big.pak") + " --method stored " +
                  path("text.txt") + " 2>" + path("err")),
              1);
    EXPECT_NE(text_of(dir_ / "err").find("File too large"), std::string::npos)
        << text_of(dir_ / "err");
    EXPECT_FALSE(fs::exists(dir_ / "big.pak"));
    for (const std::string& n : names()) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
}

// A word for the shell, quoted: any bytes but NUL.
std::string quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A member name that an extraction would take outside its folder, or that would carry
// control bytes to a terminal, is refused by pak create: one line, status 2, no archive.
TEST_F(PakTool, CreateRefusesNamesThatAreNoSafeRelativePath) {
    struct Case {
        std::string name;
        const char* reason;  // nullptr: accepted
    };
    const std::vector<Case> cases = {
        {"..", "has a '..' part"},
        {"../up.pic", "has a '..' part"},
        {"pics/../../up.pic", "has a '..' part"},
        {"pics/..", "has a '..' part"},
        {"..\\up.pic", "has a '..' part"},
        {"pics\\..\\up.pic", "has a '..' part"},
        {"/etc/up.pic", "is an absolute path"},
        {"\\up.pic", "is an absolute path"},
        {"C:up.pic", "names a drive"},
        {"tab\tname", "holds a control byte"},
        {"line\nbreak", "holds a control byte"},
        {"esc\x1b[31m", "holds a control byte"},
        {"del\x7f", "holds a control byte"},
        {"a..b.pic", nullptr},
        {"...", nullptr},
        {".hidden", nullptr},
        {"pics/room.pic", nullptr},
    };
    const std::string a = path("n.pak");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = run(kPak + " create " + a + " " + path("tiny.dat") + " " +
                               quoted(path("text.txt") + "=" + c.name) + " 2>" + path("err"));
        const std::string err = text_of(dir_ / "err");
        if (!c.reason) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_TRUE(fs::exists(a));
            fs::remove(a);
            continue;
        }
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err.rfind("pak: member name '", 0), 0u) << err;
        EXPECT_NE(err.find(std::string(c.reason) + "\n"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_FALSE(fs::exists(a));
        for (const std::string& n : names()) EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
    }
}

// What list, test and help print must arrive: a closed or a full standard output makes
// the status nonzero and says so; a file takes it as before.
TEST_F(PakTool, ReadersFailWhenStandardOutputFails) {
    ASSERT_EQ(create("s.pak", ""), 0) << text_of(dir_ / "create.err");
    const std::string a = path("s.pak");
    const std::vector<std::string> commands = {"list " + a, "test " + a, "--help", "list --help",
                                               "test --help"};
    struct Case {
        const char* label;
        std::string redirect;  // of standard output; the command's status is kept
        bool fails;
    };
    const std::vector<Case> cases = {
        {"closed", ">&-", true},
        {"full", ">/dev/full", true},
        {"a file", ">" + path("out"), false},
    };
    for (const std::string& command : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(command + ", standard output " + c.label);
            const std::string line = kPak + " " + command + " 2>" + path("err") + " " + c.redirect;
            const int status = run("bash -c " + quoted(line));
            const std::string err = text_of(dir_ / "err");
            if (c.fails) {
                EXPECT_NE(status, 0);
                EXPECT_NE(err.find("pak: standard output: "), std::string::npos) << err;
            } else {
                EXPECT_EQ(status, 0) << err;
                EXPECT_EQ(err, "");
                EXPECT_FALSE(text_of(dir_ / "out").empty());
            }
        }
    }
}

// The hidden temporary files of OUT in the folder.
std::vector<std::string> temporaries_of(const fs::path& dir, const std::string& out) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.rfind("." + out + ".", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".tmp")
            found.push_back(n);
    }
    return found;
}

// Starts pak create of OUT from IN in a child with the stopping signals at their defaults;
// returns once the child holds the lock on its temporary file (then its signals are
// watched), or -1 after 20 s.
pid_t start_create(const fs::path& dir, const std::string& out, const std::string& in) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
        const std::string err = (dir / "create.err").string();
        ::freopen(err.c_str(), "w", stderr);
        const std::string archive = (dir / out).string(), input = (dir / in).string();
        ::execl(kPak.c_str(), "pak", "create", archive.c_str(), input.c_str(), nullptr);
        ::_exit(127);
    }
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& t : temporaries_of(dir, out)) {
            const int fd = ::open((dir / t).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
            ::close(fd);
            if (held) return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// A run stopped by a signal removes its temporary file and ends as the signal ends it; a
// run killed outright leaves one, which the next run of the same output removes, while a
// temporary file whose writer still holds it stays.
TEST_F(PakTool, AStoppedCreateLeavesNoTemporaryFile) {
    // Some 16 MB of text: the run is still compressing when the signal comes.
    std::mt19937 rng(7);
    const char* words[] = {"room ", "wall ", "exit ", "step ", "the ", "of ", "labyrinth ", "\n"};
    Bytes big;
    while (big.size() < (16u << 20)) {
        const char* w = words[rng() % 8];
        big.insert(big.end(), w, w + std::char_traits<char>::length(w));
    }
    write_all(dir_ / "big.txt", big);
    struct Case {
        int sig;
        bool leaves_one;
    };
    for (const Case& c :
         std::vector<Case>{{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGKILL, true}}) {
        SCOPED_TRACE(strsignal(c.sig));
        const pid_t pid = start_create(dir_, "big.pak", "big.txt");
        ASSERT_GT(pid, 0) << "no temporary file appeared: " << text_of(dir_ / "create.err");
        ASSERT_EQ(::kill(pid, c.sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
        EXPECT_FALSE(fs::exists(dir_ / "big.pak"));
        EXPECT_EQ(temporaries_of(dir_, "big.pak").size(), c.leaves_one ? 1u : 0u);
    }
    // The leftover goes with the next run; a temporary file someone holds stays.
    const fs::path held = dir_ / ".big.pak.0123456789ab.tmp";
    write_all(held, {'h'});
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    ASSERT_EQ(run(kPak + " create " + path("big.pak") + " " + path("tiny.dat")), 0);
    EXPECT_EQ(temporaries_of(dir_, "big.pak"), std::vector<std::string>{held.filename().string()});
    ::close(fd);
    ASSERT_EQ(run(kPak + " create " + path("big.pak") + " --force " + path("tiny.dat")), 0);
    EXPECT_TRUE(temporaries_of(dir_, "big.pak").empty());
}

}  // namespace
