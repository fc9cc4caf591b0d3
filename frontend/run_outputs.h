// The files a run writes for the user besides the program's own: the screen at exit, on a
// script's screenshot lines and every N frames (PNG), and the speaker's sound (WAV).
// Both front ends use it the same way: check_run() before the machine boots, start(),
// sound() and the screenshots on the program's thread during the run, finish() after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/media_files.h"
#include "frontend/platform.h"
#include "frontend/run_record.h"

namespace pc {

class RunOutputs {
  public:
    // `who` starts each message (the program's name).
    explicit RunOutputs(std::string who) : who_(std::move(who)) {}

    // The record that hears of every output that fails from now on (nullptr: none). Its
    // calls come on the thread that writes the output, before the record's ended().
    void attach(RunRecord* record) { record_ = record; }

    // Opens the WAV when options.wav_file names one (its checks were made by check_run).
    // false with a one-line message.
    bool start(const Options& options, std::string* error);

    bool recording_sound() const { return wav_.is_open(); }
    // Speaker samples in the order they are rendered. A WAV that fails is reported once
    // and no more sound is kept.
    void sound(const int16_t* samples, size_t count);
    // The screen now, for a script line.
    void screenshot(const std::string& path);
    // The screen now, as frame `frame` of --screenshot-every: not synced to the disk one
    // by one (a series at 60 frames a second would wait on the disk at each), each still
    // whole under its name. After a failure the series stops, with one message.
    void series_screenshot(uint64_t frame);
    // After the run: the screen at exit and the WAV put in place.
    void finish();
    // After a run that was stopped: nothing is written, nothing half-written is left.
    void abandon() { wav_.abandon(); }

  private:
    // One lost output: `output` as the record names it ("wav"), `file` as the user named
    // it, `error` as the writer said it (the file's name first).
    void report(const char* output, const std::string& file, const std::string& error);

    std::string who_;
    RunRecord* record_ = nullptr;
    Options options_;
    WavWriter wav_;
    bool series_stopped_ = false;
};

}  // namespace pc
