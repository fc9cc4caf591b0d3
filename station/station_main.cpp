// station [platform options] [--station-dir DIR] [--station-name NAME] [STUDY_FILE]: the
// operator's station, in the window (kept open from screen to test to screen) or headless
// with one input script for the whole session.
#include <cstdio>
#include <string>

#include "frontend/options.h"
#include "frontend/run_record.h"
#include "frontend/window.h"
#include "hostio/files.h"
#include "hostio/system.h"
#include "hostio/text.h"
#include "languages/languages.h"
#include "record/subject.h"
#include "station/form.h"
#include "station/station.h"

namespace {

int no_main(int, char**) {
    return 0;
}

const pc::Program& station_program() {
    static const pc::Program kProgram{
        "station",
        no_main,
        nullptr,
        {
            {"station-name", "NAME", "the station's name in the records (default the host's)"},
        },
        "[STUDY_FILE]",
        "  STUDY_FILE  the study to run (TOML; docs/station-folder.md); without it the station "
        "asks\n"
        "              for the tests and writes one\n"
        "Runs a whole study: for each subject the code, the tests in the study's order with\n"
        "a Ready screen before each and the operator's choice after it, and a summary.\n"
        "Headless, --input is one script for the whole session, every time in it relative\n"
        "(+S): each screen and each test starts its own clock.\n",
    };
    return kProgram;
}

// The host's name, for a station that is not given one.
std::string host_name() {
    const std::string name = hostio::host_name();
    return name.empty() ? "station" : name;
}

// What the command line asks that a station cannot do; "" when nothing.
std::string refused(const pc::ParsedCommandLine& p) {
    if (p.args.size() > 1) return "takes at most one study file (see --help)";
    if (!p.options.wav_file.empty() || p.options.screenshot_every != 0 ||
        !p.options.screenshot_file.empty())
        return "--screenshot, --screenshot-every and --wav are for one program's run; at the "
               "station an input script's screenshot lines take the screens";
    if (!p.options.input_file.empty() && !p.options.headless)
        return "--input is for a headless station (--headless)";
    return "";
}

// The station's configuration from the command line; false (with messages) when it cannot
// start: status 2.
bool configure(pc::ParsedCommandLine& p, station::Config* c) {
    c->options = p.options;
    c->options.input_file.clear();  // each boot gets its share instead
    std::string why;
    if (!p.options.input_file.empty()) {
        if (!station::load_station_script(p.options.input_file, &c->input, &why)) {
            std::fprintf(stderr, "station: --input %s\n", why.c_str());
            return false;
        }
        c->scripted = true;
    }
    c->station_dir = record::station_dir(p.options.station_dir, &why);
    if (c->station_dir.empty()) {
        std::fprintf(stderr, "station: %s\n", why.c_str());
        return false;
    }
    const auto name = p.options.extra.find("station-name");
    c->station_name = name != p.options.extra.end() ? name->second : host_name();
    c->options.extra.clear();
    return true;
}

// The study file, every problem in it said; or, without one, the study the form writes.
bool study_of(const pc::ParsedCommandLine& p, station::Config* c, station::Study* study) {
    const std::vector<std::string> langs = languages::available(p.options.dir, p.options.data_dir);
    std::vector<std::string> errors;
    std::string file = p.args.empty() ? "" : p.args[0];
    if (file.empty()) {
        station::Texts texts;
        std::string why;
        // The form speaks the language --language names (the original's, Russian, without).
        const std::string lang = p.options.language.empty() ? "ru" : p.options.language;
        if (!station::load_texts(lang, p.options.dir, p.options.data_dir, &texts, &why)) {
            std::fprintf(stderr, "station: %s\n", why.c_str());
            return false;
        }
        station::state.config = *c;
        station::state.texts = texts;
        station::state.next_start_cs = c->options.start_time_cs;
        const bool written = station::study_form(&file);
        // The form's boots took their share of the input script.
        c->input = station::state.config.input;
        if (!written) return false;
    }
    c->study_file = file;
    if (station::load_study(file, langs, study, &errors)) return true;
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::string error;
    auto parsed = pc::parse_command_line(argc, argv, station_program(), &error);
    if (!parsed) {
        std::fprintf(stderr, "station: %s\n", error.c_str());
        return 2;
    }
    if (parsed->help) {
        std::fputs(pc::options_help(station_program()).c_str(), stdout);
        return 0;
    }
    station::install_test_runs();
    if (!parsed->options.replay.empty()) return pc::run_replay(station_program(), parsed->options);
    if (std::string why = refused(*parsed); !why.empty()) {
        std::fprintf(stderr, "station: %s\n", why.c_str());
        return 2;
    }
    station::Config config;
    if (!configure(*parsed, &config)) return 2;
    if (!config.options.headless) pc::keep_window_open();
    station::Study study;
    if (!study_of(*parsed, &config, &study)) {
        pc::close_window();
        // Without a study file, the form's end says how the station ends.
        return parsed->args.empty() ? station::state.status : 2;
    }
    station::Texts texts;
    if (!station::load_texts(study.language, config.options.dir, config.options.data_dir, &texts,
                             &error)) {
        std::fprintf(stderr, "station: %s\n", error.c_str());
        return 2;
    }
    const int status = station::run_station(std::move(config), std::move(study), std::move(texts));
    pc::close_window();
    return status;
}
