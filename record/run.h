// The research record of one run of `tracker` or `labyrinth` (docs/records.md): its folder
// and file names, the data files as the run goes, the input as the machine takes it, and
// the session file at the start and at the end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/run_record.h"
#include "hostio/files.h"
#include "hostio/growing_file.h"
#include "hostio/json.h"
#include "pc/input_watch.h"

namespace record {

class Run;

// One data file of a run: its header row, then rows as the run goes.
class DataFile {
  public:
    DataFile() = default;
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Creates the file with its header row, on the disk at once; `owner` hears of a failure.
    bool create(const std::string& path, const std::string& header, std::string* error,
                bool* exists, Run* owner);
    // A whole row with its line end.
    // Whole rows, each with its line end.
    void add(std::string_view rows) {
        if (!lost_ && !file_.append(rows)) lose();
    }
    bool close(std::string* error);
    void remove();  // a file made for a name that turned out taken

    const std::string& name() const { return name_; }
    // The first problem, once the file has stopped taking rows ("" before).
    const std::string& problem() const { return problem_; }

  private:
    void lose();
    hostio::GrowingFile file_;
    std::string path_, name_, problem_;
    bool lost_ = false;
    Run* owner_ = nullptr;
};

// What the program's observer learnt about the test, for the session file.
struct Facts {
    std::optional<int64_t> seed, level, mode, size;
    std::optional<std::pair<int, int>> entrance, exit;  // [row, col]
    std::optional<pc::Ticks> walk_start;                // the walk waits for its first key
    std::optional<std::string> results_line;            // UTF-8, as appended
    bool results_written = false;
    enum class Ending { none, completed, esc, failed } ending = Ending::none;
    std::string message;  // what a failure said
};

class Run;

// The observer of one program's test, writing that test's data files.
class TaskData {
  public:
    virtual ~TaskData() = default;
    virtual void attach() = 0;
    virtual void detach() = 0;
    // The run is over (`end` as the session file says it); pending rows are written.
    virtual void finish(const std::string& end) = 0;
};

std::unique_ptr<TaskData> make_tracker_data(Run& run);
std::unique_ptr<TaskData> make_labyrinth_data(Run& run);

class Run final : public pc::RunRecord, public pc::InputWatcher {
  public:
    // The hook behind pc::open_run_record.
    static bool open(const pc::RunInfo& info, std::unique_ptr<pc::RunRecord>* out,
                     std::string* error);
    ~Run() override;

    void started() override;
    void window_timing(const pc::WindowTiming& timing) override;
    void output_failed(const pc::OutputFailure& failure) override;
    void ended(const pc::RunResult& result) override;
    void taken(const pc::TakenInput& input) override;

    // For the task's observer.
    DataFile& data(const std::string& kind) { return *data_.at(kind); }
    Facts& facts() { return facts_; }
    uint16_t code_page() const { return options_.code_page; }  // the machine's
    // The test has started: the session file is written again with what is known now.
    void test_started();
    // A data file stopped taking rows: says so once on standard error. Any thread.
    void data_lost(const DataFile& file);
    // Writing `file` of the record (a path inside the record folder) failed for `reason`:
    // the record is incomplete. Said once per file on standard error. Any thread.
    void record_failed(const std::string& file, const std::string& reason);

    const std::string& stem() const { return stem_; }
    const std::string& data_dir() const { return data_dir_; }

  private:
    Run() = default;
    bool make_files(std::string* error);
    bool describe_dataset(std::string* error);
    void write_session();
    std::string session_text();
    void test_keys(hostio::json::Value& s) const;
    void ending_keys(hostio::json::Value& s);
    void write_input_header();
    // The record's name of a file in data/ ("data/NAME").
    std::string in_data(const std::string& name) const { return "data/" + name; }

    std::string program_;  // "tracker" or "labyrinth"
    const char* archive_;  // the archive the program reads
    const char* results_file_;
    pc::Options options_;
    std::vector<std::string> platform_words_;
    std::vector<std::string> args_;
    std::optional<size_t> name_argument_;
    std::string front_end_;
    pc::Ticks poll_ticks_ = 1;

    std::string dir_, data_dir_, stem_, stamp_;
    std::string subject_id_, subject_source_;
    std::string host_start_utc_;
    std::vector<std::pair<std::string, std::pair<std::string, uint64_t>>> files_;  // sha256, bytes

    hostio::GrowingFile input_;
    uint64_t input_events_ = 0;
    bool input_lost_ = false;
    std::map<std::string, std::unique_ptr<DataFile>> data_;
    std::vector<std::string> data_order_;
    std::unique_ptr<TaskData> task_;

    Facts facts_;
    std::optional<pc::WindowTiming> timing_;
    std::optional<pc::RunResult> result_;
    std::string end_ = "running";
    std::mutex problem_mu_;  // record_errors_: data files report from their writer threads
    struct Failure {
        std::string file, reason;
    };
    std::vector<Failure> record_errors_;  // the record's files that failed, each once
    std::vector<pc::OutputFailure> output_errors_;
    // While the run goes: a stop signal ends it in order (its record says where).
    std::optional<hostio::StopSignals> stop_signals_;
    bool watching_ = false;
    bool over_ = false;  // ended() has come
};

// The session file's end word for a run that ended so.
std::string end_word(const pc::RunResult& result, const Facts& facts);

// "YYYYMMDDTHHMMSS" of the DOS clock at start.
std::string run_stamp(int64_t start_time_cs);

// The version of this build.
const char* build_version();

// A results line as the program wrote it (in the machine's code page, LF) as it stands in
// the results file: CR LF at its end, in UTF-8 (as a session file holds it).
std::string results_text(const std::string& line, uint16_t code_page);

}  // namespace record
