#include "record/run.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

#include "frontend/options.h"
#include "hostio/files.h"
#include "hostio/json.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "pc/codepage.h"
#include "record/columns.h"
#include "record/dataset.h"
#include "record/record.h"
#include "record/sha256.h"
#include "record/subject.h"
#include "record/version.h"

namespace record {

namespace {

// Told when a run's record is complete (set_record_closed).
RecordClosed record_closed = nullptr;

using hostio::json::Value;
namespace json = hostio::json;

// Makes a folder, and with `parents` the folders above it that are missing.
bool make_folder(const std::string& path, bool parents, std::string* error) {
    if (const hostio::FileInfo info = hostio::file_info(path); info.error == 0) {
        if (info.kind == hostio::FileKind::directory) return true;
        if (error)
            *error = "the record folder " + hostio::printable_path(path) + " is not a folder";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    if (parents && slash != std::string::npos && slash > 0 &&
        !make_folder(path.substr(0, slash), parents, error))
        return false;
    if (const int err = hostio::make_directory(path); err != 0 && err != EEXIST) {
        if (error)
            *error = "cannot create the record folder " + hostio::printable_path(path) + ": " +
                     std::strerror(err);
        return false;
    }
    return true;
}

std::string utc_now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const tm t = hostio::utc_time(ts.tv_sec);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  int(ts.tv_nsec / 1000000) % 1000);
    return text;
}

// The session file's timing object.
Value timing_value(const std::optional<pc::WindowTiming>& t, const std::string& front_end) {
    Value v = Value::object();
    if (front_end != "window" || !t) {
        v.set("virtual_time", Value::boolean(front_end != "window"));
        return v;
    }
    v.set("frames_presented", Value::number(t->frames_presented))
        .set("frames_late", Value::number(t->frames_late))
        .set("max_lag_ms", Value::number(t->max_lag_ms, 3))
        .set("pause_error_median_us", Value::number(t->pause_error_median_us, 0))
        .set("pause_error_p99_us", Value::number(t->pause_error_p99_us, 0))
        .set("audio_gaps", Value::number(t->audio_gaps));
    return v;
}

// A signal that ends a run in an orderly way while a record is taken.
extern "C" void on_stop_signal(int signal) {
    pc::request_stop(signal);
}

// The words of a key or button in an input script.
const char* button_word(pc::MouseButton b) {
    switch (b) {
        case pc::MouseButton::Left:
            return "left";
        case pc::MouseButton::Right:
            return "right";
        case pc::MouseButton::Middle:
            return "middle";
    }
    return "left";
}

std::string moment_word(const pc::Moment& m) {
    std::string w = "@" + std::to_string(m.tick);
    if (m.call != 1) w += "/" + std::to_string(m.call);
    return w;
}

// The reason in a file's error message, without the file's path in front of it.
std::string reason_of(const std::string& path, const std::string& error) {
    if (error.rfind(path + ": ", 0) == 0) return error.substr(path.size() + 2);
    return error;
}

// The session file, replaced atomically (against the run's death, as the data files are,
// without waiting for the disk), or in place when that cannot be.
bool write_session_file(const std::string& path, const std::string& text, std::string* error) {
    hostio::OutputOptions how;
    how.replace = true;
    how.sync = false;
    return hostio::write_file(path, text, how, error) || hostio::overwrite_in_place(path, text);
}

}  // namespace

const char* build_version() {
    return DT_VERSION;
}

std::string run_stamp(int64_t start_time_cs) {
    const std::string t = pc::format_start_time(start_time_cs);  // YYYY-MM-DDTHH:MM:SS.cc
    std::string s;
    for (size_t i = 0; i < 19; ++i)
        if (t[i] != '-' && t[i] != ':') s += t[i];
    return s;
}

std::string end_word(const pc::RunResult& result, const Facts& facts) {
    switch (facts.ending) {
        case Facts::Ending::completed:
            return "completed";
        case Facts::Ending::esc:
            return "esc";
        case Facts::Ending::failed:
            return "failed";
        case Facts::Ending::none:
            break;
    }
    switch (result.end) {
        case pc::RunEnd::window_closed:
            return "window_closed";
        case pc::RunEnd::input_exhausted:
            return "input_exhausted";
        case pc::RunEnd::interrupted:
            return "signal";
        case pc::RunEnd::time_limit:
            return "max_time";
        case pc::RunEnd::exited:
        case pc::RunEnd::failed:
            break;
    }
    return "failed";
}

// ---------------------------------------------------------------------------------------
// DataFile

bool DataFile::create(const std::string& path, const std::string& header, std::string* error,
                      bool* exists, Run* owner) {
    path_ = path;
    name_ = path.substr(path.find_last_of('/') + 1);
    owner_ = owner;
    if (!file_.create(path, error, exists)) return false;
    if (!file_.append(header) || !file_.flush()) {
        if (error) *error = path + ": cannot write";
        return false;
    }
    return true;
}

void DataFile::lose() {
    lost_ = true;
    problem_ = file_.error();
    if (problem_.empty()) problem_ = path_ + ": cannot write more rows";
    if (owner_) owner_->data_lost(*this);
}

bool DataFile::close(std::string* error) {
    std::string why;
    const bool ok = file_.close(&why);
    if (!ok && !lost_) {
        lost_ = true;
        problem_ = why;
        if (owner_) owner_->data_lost(*this);
    }
    if (!ok && error) *error = problem_;
    return ok && !lost_;
}

void DataFile::remove() {
    std::string ignored;
    file_.close(&ignored);
    hostio::remove_file(path_);
}

// ---------------------------------------------------------------------------------------
// Run

bool Run::open(const pc::RunInfo& info, std::unique_ptr<pc::RunRecord>* out, std::string* error) {
    const std::string name = info.program->name ? info.program->name : "";
    const pc::Options& o = *info.options;
    std::unique_ptr<Run> run(new Run());
    if (name == "tracker") {
        run->archive_ = "pics.dat";
        run->results_file_ = "results.fnr";
    } else if (name == "labyrinth") {
        run->archive_ = "lab.pak";
        run->results_file_ = "results.lab";
    } else {
        return true;  // a program that keeps no record
    }
    run->program_ = name;
    run->options_ = o;
    run->args_ = *info.args;
    run->front_end_ = info.front_end;
    run->poll_ticks_ = info.poll_ticks;
    // Both programs take the name as their second argument.
    if (run->args_.size() > 1) run->name_argument_ = 1;
    pc::Options words = o;
    words.poll_ticks = info.poll_ticks == 1 ? 0 : uint32_t(info.poll_ticks);
    run->platform_words_ = pc::machine_option_words(words, *info.program);

    run->dir_ = o.record_dir.empty() ? o.dir + "/records" : o.record_dir;
    while (run->dir_.size() > 1 && run->dir_.back() == '/') run->dir_.pop_back();
    run->data_dir_ = run->dir_ + "/data";
    // A folder the user named is made with the folders it needs; the default one only in
    // the program's own folder.
    if (!make_folder(run->dir_, !o.record_dir.empty(), error) ||
        !make_folder(run->data_dir_, false, error))
        return false;

    if (!o.subject_id.empty()) {
        if (!valid_subject_id(o.subject_id)) {
            if (error) *error = "--subject-id takes 1 to 64 letters and digits";
            return false;
        }
        run->subject_id_ = o.subject_id;
        run->subject_source_ = "option";
    } else {
        const std::string subject = run->name_argument_ ? run->args_[*run->name_argument_] : "";
        DerivedId derived;
        if (!derive_run_subject_id(run->dir_, o.station_dir, subject, &derived, error))
            return false;
        if (!derived.warning.empty())
            std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), derived.warning.c_str());
        run->subject_id_ = derived.id;
        run->subject_source_ = derived.source;
    }
    if (!o.station.session_label.empty() && !valid_subject_id(o.station.session_label)) {
        if (error) *error = "a session label takes 1 to 64 letters and digits";
        return false;
    }
    if (!run->describe_dataset(error)) return false;
    run->stamp_ = run_stamp(o.start_time_cs);
    run->host_start_utc_ = utc_now();
    if (!run->make_files(error)) return false;
    run->task_ = name == "tracker" ? make_tracker_data(*run) : make_labyrinth_data(*run);
    run->write_session();
    *out = std::move(run);
    return true;
}

bool Run::describe_dataset(std::string* error) {
    using Status = DescriptionUpdate::Status;
    const DescriptionUpdate u = update_dataset_description(dir_);
    switch (u.status) {
        case Status::current:
        case Status::written:
            break;
        case Status::damaged:
            std::fprintf(stderr, "%s: warning: %s\n", program_.c_str(), u.message.c_str());
            break;
        case Status::refused:
            if (error) *error = u.message;
            return false;
        case Status::failed:
            record_failed("dataset_description.json", u.reason);
            break;
    }
    return true;
}

bool Run::make_files(std::string* error) {
    const pc::StationRun& station = options_.station;
    const std::string session =
        station.session_label.empty() ? "" : "_ses-" + station.session_label;
    const std::string acquisition = station.practice ? "_acq-practice" : "";
    const std::string base =
        "sub-" + subject_id_ + session + "_task-" + program_ + acquisition + "_run-" + stamp_;
    std::vector<std::string> kinds;
    for (const DataKind& k : data_kinds())
        if (program_ == k.task) kinds.push_back(k.kind);
    // The stem is claimed by creating its input file; headless runs share their start time,
    // so a taken stem gets n2, n3, ...
    for (int n = 1; n < 10000; ++n) {
        stem_ = n == 1 ? base : base + "n" + std::to_string(n);
        bool exists = false;
        if (!input_.create(data_dir_ + "/" + stem_ + "_input.txt", error, &exists)) {
            if (exists) continue;
            return false;
        }
        data_.clear();
        data_order_.clear();
        bool taken = false;
        for (const std::string& k : kinds) {
            auto f = std::make_unique<DataFile>();
            const std::string path = data_dir_ + "/" + stem_ + "_rec-" + k + "_data.csv";
            if (!f->create(path, header_row(data_kind(k)), error, &exists, this)) {
                if (!exists) return false;
                taken = true;
                break;
            }
            data_order_.push_back(f->name());
            data_[k] = std::move(f);
        }
        if (!taken && hostio::file_info(data_dir_ + "/" + stem_ + "_session.json", false).kind !=
                          hostio::FileKind::missing)
            taken = true;
        if (!taken) return true;
        for (auto& [k, f] : data_) f->remove();
        data_.clear();
        std::string ignored;
        input_.close(&ignored);
        hostio::remove_file(data_dir_ + "/" + stem_ + "_input.txt");
    }
    if (error) *error = data_dir_ + ": no free name for the run " + base;
    return false;
}

Run::~Run() {
    if (watching_) pc::set_input_watcher(nullptr);
    if (task_) task_->detach();
    stop_signals_.reset();
}

void Run::write_input_header() {
    std::string h = "# " + program_ + " input, as the machine took it (" + front_end_ +
                    " front end, started " + host_start_utc_ + ")\n";
    h += "# DOS start time: " + pc::format_start_time(options_.start_time_cs) + "\n";
    h += "# platform options:";
    for (const std::string& w : platform_words_) h += " " + w;
    h += "\n# replay: " + program_ + " --replay " + stem_ + "_session.json\n";
    input_.append(h);
    input_.flush();
}

void Run::started() {
    pc::clear_stop();
    // The files the run reads.
    auto add_file = [&](const std::string& key, const std::string& path) {
        std::string bytes, why;
        if (!hostio::read_regular(path, 64u << 20, &bytes, &why)) return;
        files_.push_back({key, {hex(sha256(bytes)), bytes.size()}});
    };
    // The archive where the program's DOS finds it: the current folder, else an installed
    // program's data folder.
    const std::string here = options_.dir + "/" + archive_;
    if (hostio::file_info(here, false).error == ENOENT && !options_.data_dir.empty())
        add_file(archive_, options_.data_dir + "/" + archive_);
    else
        add_file(archive_, here);
    if (!options_.input_file.empty()) add_file("input_script", options_.input_file);
    write_input_header();
    task_->attach();
    pc::set_input_watcher(this);
    watching_ = true;
    stop_signals_.emplace(on_stop_signal);
}

void Run::taken(const pc::TakenInput& in) {
    if (input_lost_) return;
    std::string line = moment_word(in.at);
    switch (in.kind) {
        case pc::TakenInput::Kind::key_down:
            line += " down ";
            line += pc::key_info(in.key).name;
            break;
        case pc::TakenInput::Kind::key_up:
            line += " up ";
            line += pc::key_info(in.key).name;
            break;
        case pc::TakenInput::Kind::mouse_move:
            line += " mouse " + std::to_string(in.x) + " " + std::to_string(in.y);
            break;
        case pc::TakenInput::Kind::button_down:
        case pc::TakenInput::Kind::button_up:
            line += std::string(" button ") + button_word(in.button) +
                    (in.kind == pc::TakenInput::Kind::button_down ? " down" : " up");
            break;
    }
    line += '\n';
    if (input_.append(line)) {
        ++input_events_;
    } else {
        input_lost_ = true;
        record_failed(in_data(stem_ + "_input.txt"), reason_of(input_.path(), input_.error()) +
                                                         " (" + std::to_string(input_events_) +
                                                         " events)");
    }
}

void Run::data_lost(const DataFile& file) {
    record_failed(in_data(file.name()), reason_of(data_dir_ + "/" + file.name(), file.problem()));
}

void Run::record_failed(const std::string& file, const std::string& reason) {
    std::lock_guard<std::mutex> lock(problem_mu_);
    for (const Failure& f : record_errors_)
        if (f.file == file) return;
    record_errors_.push_back({file, reason});
    std::fprintf(stderr, "%s: the record stopped: %s: %s%s\n", program_.c_str(),
                 hostio::printable_path(dir_ + "/" + file).c_str(),
                 hostio::printable(reason, 300).c_str(), over_ ? "" : "; the test goes on");
}

void Run::test_started() {
    write_session();
}

void Run::window_timing(const pc::WindowTiming& timing) {
    timing_ = timing;
}

void Run::output_failed(const pc::OutputFailure& failure) {
    output_errors_.push_back(failure);
}

void Run::ended(const pc::RunResult& result) {
    if (watching_) pc::set_input_watcher(nullptr);
    watching_ = false;
    stop_signals_.reset();
    result_ = result;
    end_ = end_word(result, facts_);
    if (facts_.ending == Facts::Ending::none && facts_.message.empty()) {
        if (!result.message.empty())
            facts_.message = result.message;
        else if (result.end == pc::RunEnd::exited && !facts_.results_line)
            facts_.message = "the program ended with status " + std::to_string(result.status);
    }
    task_->finish(end_);
    task_->detach();
    // Where a closed window or a signal stopped the program, for its replay.
    if (result.end == pc::RunEnd::window_closed || result.end == pc::RunEnd::interrupted) {
        const pc::Moment m = pc::last_host_call();
        input_.append(moment_word(m) + " stop  # " + end_ + "\n");
    }
    over_ = true;
    std::string why;
    if (!input_.close(&why) && !input_lost_)
        record_failed(in_data(stem_ + "_input.txt"), reason_of(input_.path(), why));
    for (auto& [kind, f] : data_) f->close(&why);  // a failure is told through data_lost
    write_session();
    if (record_closed) record_closed(dir_, stem_, front_end_);
}

namespace {

// The session file's failures: the record's files, the outputs.
Value failures_value(const std::vector<std::pair<std::string, std::string>>& failures) {
    Value list = Value::array();
    for (const auto& [file, reason] : failures) {
        Value f = Value::object();
        f.set("file", Value::string(file)).set("reason", Value::string(reason));
        list.push(f);
    }
    return list;
}

Value output_failure_value(const pc::OutputFailure& f) {
    Value o = Value::object();
    o.set("output", Value::string(f.output))
        .set("file", Value::string(f.file))
        .set("reason", Value::string(f.reason));
    return o;
}

// What the operator's station said of the run; sizes it does not know are null.
Value station_value(const pc::StationRun& st) {
    auto text = [](const std::string& t) { return Value::string(t); };
    auto mm = [](double v) { return v > 0 ? Value::number(v, 3) : Value(); };
    Value authors = Value::array();
    for (const std::string& a : st.study_authors) authors.push(text(a));
    Value choices = Value::array();
    for (const pc::StationChoice& c : st.choices) {
        Value o = Value::object();
        o.set("test", Value::number(int64_t(c.test))).set("choice", text(c.choice));
        choices.push(o);
    }
    Value check;
    if (!st.check_time.empty()) {
        check = Value::object();
        check.set("time", text(st.check_time)).set("result", text(st.check_result));
    }
    Value v = Value::object();
    v.set("name", text(st.station)).set("study_file", text(st.study_file));
    v.set("study_sha256", text(st.study_sha256)).set("study", text(st.study_text));
    v.set("study_name", text(st.study_name)).set("study_description", text(st.study_description));
    v.set("study_authors", authors).set("study_license", text(st.study_license));
    v.set("test", Value::number(int64_t(st.test))).set("choices", choices).set("check", check);
    // The operator's choice on the screen after this run, added once it is made.
    v.set("choice_after", Value());
    v.set("screen_width_mm", mm(st.screen_width_mm))
        .set("screen_height_mm", mm(st.screen_height_mm))
        .set("viewing_distance_mm", mm(st.viewing_distance_mm));
    return v;
}

}  // namespace

namespace {

// Reads an ended run's session file, lets `change` alter it, and writes it again whole.
bool rewrite_session(const std::string& records_dir, const std::string& stem,
                     const std::function<bool(Value&, std::string*)>& change, std::string* error) {
    const std::string path = records_dir + "/data/" + stem + "_session.json";
    std::string text, why;
    if (!hostio::read_regular(path, 1u << 20, &text, error)) return false;
    auto s = json::parse(text, &why);
    if (!s || !s->is_object()) {
        if (error) *error = path + ": not a session file (" + (s ? "not an object" : why) + ")";
        return false;
    }
    if (!change(*s, error)) return false;
    return write_session_file(path, s->dump(), error);
}

}  // namespace

bool add_output_error(const std::string& records_dir, const std::string& stem,
                      const pc::OutputFailure& failure, std::string* error) {
    return rewrite_session(
        records_dir, stem,
        [&](Value& s, std::string*) {
            const Value* old = s.find("output_errors");
            Value list = old && old->is_array() ? *old : Value::array();
            list.push(output_failure_value(failure));
            s.set("output_errors", list);
            return true;
        },
        error);
}

bool set_station_choice(const std::string& records_dir, const std::string& stem,
                        const std::string& choice, std::string* error) {
    return rewrite_session(
        records_dir, stem,
        [&](Value& s, std::string* why) {
            const Value* old = s.find("station");
            if (!old || !old->is_object()) {
                if (why) *why = stem + ": not a run the station started";
                return false;
            }
            Value station = *old;
            station.set("choice_after", Value::string(choice));
            s.set("station", station);
            return true;
        },
        error);
}

std::string Run::session_text() {
    Value s = Value::object();
    s.set("program", Value::string(program_)).set("version", Value::string(build_version()));
    s.set("front_end", Value::string(front_end_));
    Value words = Value::array();
    for (const std::string& w : platform_words_) words.push(Value::string(w));
    s.set("platform_options", words);
    Value args = Value::array();
    for (size_t i = 0; i < args_.size(); ++i)
        args.push(name_argument_ && i == *name_argument_ ? Value() : Value::string(args_[i]));
    s.set("arguments", args);
    s.set("name_argument", name_argument_ ? Value::number(int64_t(*name_argument_)) : Value());
    s.set("subject_id", Value::string(subject_id_))
        .set("subject_id_source", Value::string(subject_source_));
    s.set("task", Value::string(program_))
        .set("run", Value::string(stem_.substr(stem_.find("_run-") + 5)))
        .set("stem", Value::string(stem_));
    const pc::StationRun& st = options_.station;
    s.set("session_label", st.session_label.empty() ? Value() : Value::string(st.session_label))
        .set("acquisition", st.practice ? Value::string("practice") : Value());
    s.set("dos_start_time", Value::string(pc::format_start_time(options_.start_time_cs)))
        .set("host_start_utc", Value::string(host_start_utc_));
    test_keys(s);
    s.set("machine_profile", Value::string(options_.machine));
    s.set("language", Value::string(options_.language.empty() ? "ru" : options_.language));
    s.set("code_page", Value::number(int64_t(options_.code_page)));
    Value files = Value::object();
    for (const auto& [key, digest] : files_) {
        Value f = Value::object();
        f.set("sha256", Value::string(digest.first)).set("bytes", Value::number(digest.second));
        files.set(key, f);
    }
    s.set("files", files);
    Value data = Value::array();
    for (const std::string& name : data_order_) data.push(Value::string(name));
    data.push(Value::string(stem_ + "_input.txt"));
    s.set("data_files", data);
    s.set("results_file", facts_.results_written ? Value::string(results_file_) : Value());
    s.set("results_line", facts_.results_written && facts_.results_line
                              ? Value::string(*facts_.results_line)
                              : Value());
    s.set("exit_status", result_ ? Value::number(int64_t(result_->status)) : Value());
    s.set("end", Value::string(end_));
    ending_keys(s);
    s.set("timing", timing_value(timing_, front_end_));
    if (st.given) s.set("station", station_value(st));
    return s.dump();
}

// seed, level and what the test ran with.
void Run::test_keys(Value& s) const {
    auto opt = [](const std::optional<int64_t>& v) { return v ? Value::number(*v) : Value(); };
    auto room = [](const std::optional<std::pair<int, int>>& r) {
        if (!r) return Value();
        Value v = Value::array();
        v.push(Value::number(int64_t(r->first))).push(Value::number(int64_t(r->second)));
        return v;
    };
    s.set("seed", opt(facts_.seed)).set("level", opt(facts_.level));
    if (program_ == "tracker") {
        s.set("mode", opt(facts_.mode));
    } else {
        s.set("size", opt(facts_.size));
        s.set("entrance", room(facts_.entrance)).set("exit", room(facts_.exit));
        s.set("walk_start_s", facts_.walk_start
                                  ? Value::number(double(*facts_.walk_start) / pc::kTimerHz, 6)
                                  : Value());
    }
}

// message, completed, and what failed of the record and the outputs.
void Run::ending_keys(Value& s) {
    std::lock_guard<std::mutex> lock(problem_mu_);
    std::string message = facts_.message;
    if (!record_errors_.empty())
        message +=
            (message.empty() ? "" : "; ") +
            ("the record stopped: " + record_errors_[0].file + ": " + record_errors_[0].reason);
    s.set("message", message.empty() ? Value() : Value::string(message));
    s.set("completed", Value::boolean(facts_.ending == Facts::Ending::completed && result_));
    s.set("record_complete", Value::boolean(record_errors_.empty()));
    std::vector<std::pair<std::string, std::string>> record;
    for (const Failure& f : record_errors_) record.push_back({f.file, f.reason});
    s.set("record_errors", failures_value(record));
    Value out = Value::array();
    for (const pc::OutputFailure& f : output_errors_) out.push(output_failure_value(f));
    s.set("output_errors", out);
}

void Run::write_session() {
    const std::string name = stem_ + "_session.json";
    std::string error;
    if (!write_session_file(data_dir_ + "/" + name, session_text(), &error))
        record_failed(in_data(name), reason_of(data_dir_ + "/" + name, error));
}

std::string results_text(const std::string& line, uint16_t code_page) {
    std::string text = pc::codepage::to_utf8(code_page, line);
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The hooks

namespace {

const pc::RecordHooks kHooks{Run::open, replay};

}  // namespace

void set_record_closed(RecordClosed hook) {
    record_closed = hook;
}

void install(const pc::Program& tracker, const pc::Program& labyrinth) {
    set_replayed_programs(tracker, labyrinth);
    pc::set_record_hooks(&kHooks);
}

}  // namespace record
