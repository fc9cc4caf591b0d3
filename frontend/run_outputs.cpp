#include "frontend/run_outputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "frontend/script.h"
#include "hostio/files.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "pc/output.h"

namespace pc {

namespace {

// A file as the file system knows it: its device and inode when it exists; otherwise its
// absolute name, normal, with the folders that exist resolved (links followed).
struct FileId {
    bool exists = false;
    bool device = false;  // a character device (/dev/null): written through, never replaced
    uint64_t dev = 0;     // the file's volume and number (hostio::FileInfo)
    uint64_t ino = 0;
    std::string path;
};

FileId file_id(const std::string& name, const std::string& base) {
    namespace fs = std::filesystem;
    FileId id;
    if (name == "-") {
        id.path = "-";  // standard output
        return id;
    }
    fs::path p = hostio::fs_path(name);
    if (p.is_relative()) p = hostio::fs_path(base) / p;
    std::error_code ec;
    p = fs::absolute(p, ec);
    const fs::path resolved = fs::weakly_canonical(p, ec);
    id.path = hostio::utf8_path(ec ? p.lexically_normal() : resolved);
    if (const hostio::FileInfo info = hostio::file_info(id.path); info.error == 0) {
        id.exists = true;
        id.device = info.kind == hostio::FileKind::device;
        id.dev = info.volume;
        id.ino = info.file;
    }
    return id;
}

bool same_file(const FileId& a, const FileId& b) {
    if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
    return !a.exists && !b.exists && a.path == b.path;
}

// `file` lies in the folder `folder` (at any depth).
bool inside(const FileId& file, const FileId& folder) {
    if (file.path == "-" || folder.path.empty()) return false;
    const std::string prefix = folder.path.back() == '/' ? folder.path : folder.path + "/";
    return file.path.compare(0, prefix.size(), prefix) == 0;
}

// An output the user asked for: its kind ("--wav", "script"), what asked for it ("--wav",
// "the input script's line 4"), and the file.
struct Asked {
    std::string kind;
    std::string by;
    std::string file;
};

// A file of the run that no output may be written over, and what it is to the run.
struct Kept {
    std::string what;
    FileId id;
};

// Why an output would be written over one of the run's own files or another output of
// the run, "" when none would. Relative output names are the front end's (the process's
// current directory); the program's own files are in its current directory, --dir.
std::string clash(const Program& program, const Options& options, const std::vector<Asked>& asked) {
    std::vector<Kept> kept;
    for (const char* f : program.files)
        kept.push_back({std::string("the program's file ") + f, file_id(f, options.dir)});
    if (!options.input_file.empty())
        kept.push_back({"the input script", file_id(options.input_file, ".")});
    // The files the program's own options name for it to read (--background FILE.png).
    for (const ExtraOption& o : program.options) {
        const auto given = options.extra.find(o.name);
        if (o.value_name && std::string_view(o.value_name).rfind("FILE", 0) == 0 &&
            given != options.extra.end() && !given->second.empty())
            kept.push_back({std::string("the --") + o.name + " file", file_id(given->second, ".")});
    }
    FileId record;
    if (options.record)
        record = options.record_dir.empty() ? file_id("records", options.dir)
                                            : file_id(options.record_dir, ".");
    std::vector<std::pair<const Asked*, FileId>> outputs;
    for (const Asked& a : asked) {
        const FileId id = file_id(a.file, ".");
        const std::string named = a.by + " " + hostio::printable_path(a.file);
        for (const Kept& k : kept)
            if (same_file(id, k.id)) return named + " is " + k.what + "; name another file";
        if (options.record && (inside(id, record) || same_file(id, record)))
            return named + " is in the record folder " + hostio::printable_path(record.path) +
                   "; name another file";
        // A script may take its screenshot under one name again and again; two outputs
        // of different kinds into one file would each spoil the other. A device such as
        // /dev/null takes both.
        for (const auto& [other, other_id] : outputs)
            if (other->kind != a.kind && !id.device && same_file(id, other_id))
                return named + " is also " + other->by + "'s file; name another file";
        outputs.emplace_back(&a, id);
    }
    return "";
}

// Why the record folder the user named (--record DIR) could not be made, "" when it can:
// it is a folder, or the nearest folder above it that exists lets folders be made in it.
// Names are made safe to print, as every option's are.
std::string record_folder_problem(const std::string& dir) {
    const std::string named =
        "--record " + hostio::printable_path(dir) + ": cannot make the record folder";
    std::string at = dir;
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    for (;;) {
        const hostio::FileInfo info = hostio::file_info(at);
        if (info.error == 0) {
            if (info.kind != hostio::FileKind::directory)
                return named + ": " + hostio::printable_path(at) + " is not a folder";
            if (const int err = at != dir ? hostio::can_make_in(at) : 0; err != 0)
                return named + ": no folder can be made in " + hostio::printable_path(at) + ": " +
                       std::strerror(err);
            return "";
        }
        if (info.error != ENOENT && info.error != ENOTDIR)
            return named + ": " + std::strerror(info.error);
        const size_t slash = at.find_last_of('/');
        at = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
    }
}

}  // namespace

bool check_run(const Program& program, const Options& options, std::string* error, Script* script) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const hostio::FileInfo dir_info = hostio::file_info(options.dir);
    if (dir_info.error != 0)
        return fail("--dir " + hostio::printable_path(options.dir) + ": " +
                    std::strerror(dir_info.error));
    if (dir_info.kind != hostio::FileKind::directory)
        return fail("--dir " + hostio::printable_path(options.dir) + ": not a directory");

    if (options.record && !options.record_dir.empty()) {
        if (std::string why = record_folder_problem(options.record_dir); !why.empty())
            return fail(why);
    }

    // Every output the user named: a bad path is found now, not after the run.
    std::vector<Asked> asked;
    if (!options.screenshot_file.empty())
        asked.push_back({"--screenshot", "--screenshot", options.screenshot_file});
    if (!options.wav_file.empty()) asked.push_back({"--wav", "--wav", options.wav_file});
    if (options.input_script) {
        for (const ScriptEvent& e : options.input_script->events)
            if (e.kind == ScriptEvent::Kind::screenshot)
                asked.push_back(
                    {"script", "the input script's line " + std::to_string(e.line), e.file});
        if (script) *script = *options.input_script;
    } else if (!options.input_file.empty()) {
        std::string message;
        auto s = load_script(options.input_file, &message);
        if (!s) return fail("--input " + message);
        for (const ScriptEvent& e : s->events)
            if (e.kind == ScriptEvent::Kind::screenshot)
                asked.push_back(
                    {"script", "the input script's line " + std::to_string(e.line), e.file});
        if (script) *script = std::move(*s);
    }
    // Nothing of the run's own is written over: the name is refused before the start.
    if (std::string why = clash(program, options, asked); !why.empty()) return fail(why);
    std::set<std::string> checked;
    for (const Asked& a : asked) {
        if (!checked.insert(a.file).second) continue;
        std::string message;
        if (!hostio::check_output(a.file, kUserOutput, &message)) return fail(message);
    }
    if (program.check && !program.check(options, error)) return false;
    return true;
}

bool RunOutputs::start(const Options& options, std::string* error) {
    options_ = options;
    if (options.wav_file.empty()) return true;
    return wav_.open(options.wav_file, kSampleRate, kUserOutput, error);
}

namespace {

// How a message names each output: the option or script line that asked for it.
const char* asked_by(const std::string& output) {
    if (output == "wav") return "--wav";
    if (output == "screenshot") return "--screenshot";
    if (output == "screenshot_every") return "--screenshot-every";
    return "the input script's screenshot";
}

}  // namespace

void RunOutputs::report(const char* output, const std::string& file, const std::string& error) {
    // The writers' messages start with the file's name; the record keeps it apart.
    const std::string shown = hostio::printable_path(file);
    std::string reason = error;
    if (reason.compare(0, shown.size() + 2, shown + ": ") == 0) reason.erase(0, shown.size() + 2);
    std::fprintf(stderr, "%s: %s %s: %s (the exit status stays the program's)\n", who_.c_str(),
                 asked_by(output), shown.c_str(), reason.c_str());
    if (record_) record_->output_failed({output, shown, reason});
}

void RunOutputs::sound(const int16_t* samples, size_t count) {
    if (!wav_.is_open()) return;
    if (!wav_.add(samples, count)) report("wav", options_.wav_file, wav_.error());
}

void RunOutputs::screenshot(const std::string& path) {
    std::string error;
    if (!write_screenshot(path, &error)) report("script_screenshot", path, error);
}

void RunOutputs::series_screenshot(uint64_t frame) {
    if (series_stopped_) return;
    hostio::OutputOptions o = kUserOutput;
    o.sync = false;
    std::string error;
    const std::string name = numbered_frame_name(options_.screenshot_file, frame);
    if (!write_screenshot(name, &error, o)) {
        series_stopped_ = true;
        report("screenshot_every", name, error + "; no more frames are written");
    }
}

void RunOutputs::finish() {
    std::string error;
    if (!options_.screenshot_file.empty() && !write_screenshot(options_.screenshot_file, &error))
        report("screenshot", options_.screenshot_file, error);
    // A WAV that failed during the run has had its message (and was given up then).
    if (wav_.is_open() && !wav_.finish(&error)) report("wav", options_.wav_file, error);
}

}  // namespace pc
