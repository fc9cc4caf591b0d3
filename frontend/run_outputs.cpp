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

void RunOutputs::report(const std::string& message) {
    failed_ = true;
    std::fprintf(stderr, "%s: %s\n", who_.c_str(), message.c_str());
}

void RunOutputs::sound(const int16_t* samples, size_t count) {
    if (!wav_.is_open()) return;
    if (!wav_.add(samples, count)) report(wav_.error());
}

void RunOutputs::screenshot(const std::string& path) {
    std::string error;
    if (!write_screenshot(path, &error)) report(error);
}

void RunOutputs::series_screenshot(uint64_t frame) {
    if (series_stopped_) return;
    hostio::OutputOptions o = kUserOutput;
    o.sync = false;
    std::string error;
    if (!write_screenshot(numbered_frame_name(options_.screenshot_file, frame), &error, o)) {
        series_stopped_ = true;
        report(error + "; no more frames of --screenshot-every are written");
    }
}

void RunOutputs::finish() {
    if (!options_.screenshot_file.empty()) screenshot(options_.screenshot_file);
    if (wav_.is_open()) {
        std::string error;
        if (!wav_.finish(&error)) report(error);
    }
}

}  // namespace pc
