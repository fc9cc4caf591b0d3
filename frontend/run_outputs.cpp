#include "frontend/run_outputs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "frontend/script.h"
#include "hostio/files.h"
#include "hostio/text.h"
#include "pc/output.h"

namespace pc {

bool check_run(const Program& program, const Options& options, std::string* error, Script* script) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    struct stat st;
    if (::stat(options.dir.c_str(), &st) != 0)
        return fail("--dir " + hostio::printable_path(options.dir) + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return fail("--dir " + hostio::printable_path(options.dir) + ": not a directory");

    // Every output the user named: a bad path is found now, not after the run.
    std::set<std::string> outputs;
    if (!options.screenshot_file.empty()) outputs.insert(options.screenshot_file);
    if (!options.wav_file.empty()) outputs.insert(options.wav_file);
    if (!options.input_file.empty()) {
        std::string message;
        auto s = load_script(options.input_file, &message);
        if (!s) return fail("--input " + message);
        for (const ScriptEvent& e : s->events)
            if (e.kind == ScriptEvent::Kind::screenshot) outputs.insert(e.file);
        if (script) *script = std::move(*s);
    }
    for (const std::string& name : outputs) {
        std::string message;
        if (!hostio::check_output(name, kUserOutput, &message)) return fail(message);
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
    failed_ = true;
    // The writers' messages start with the file's name; the record keeps it apart.
    const std::string shown = hostio::printable_path(file);
    std::string reason = error;
    if (reason.compare(0, shown.size() + 2, shown + ": ") == 0) reason.erase(0, shown.size() + 2);
    std::fprintf(stderr, "%s: %s %s: %s; the run goes on, its status unchanged\n", who_.c_str(),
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
