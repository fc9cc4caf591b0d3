// The station check at the station: the existing check program in a boot of its own, then
// the operator's verdict; its result is kept in the station folder (station-checks.tsv: one
// row a check, `time` and `result`) and in the station facts of each session's records.
#include "pccheck/station_check.h"

#include <cstdio>
#include <ctime>

#include "hostio/files.h"
#include "hostio/text.h"
#include "station/linking_sheet.h"
#include "station/station.h"

namespace station {

namespace {

const char* kChecksFile = "/station-checks.tsv";

// Before the check: its language and where the speaker goes, as its own main tells it.
void prepare_check(const pc::Options& options) {
    if (pccheck::program.prepare) pccheck::program.prepare(options);
    pccheck::setup.sound =
        pccheck::sound_route(options.sound, options.sound_device, !options.wav_file.empty());
}

// The station's local time, YYYY-MM-DDTHH:MM:SS.
std::string local_time() {
    const std::time_t t = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* local = std::localtime(&t))
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", local);
    return text;
}

// A fact in the record's words (English, as data), or for the screen in the study's
// language (bytes of its font).
std::string fact(bool screen, const char* words, const char* key) {
    return screen ? text(state.texts, key) : std::string(words);
}

std::string route_fact(bool screen, pccheck::SoundRoute route) {
    switch (route) {
        case pccheck::SoundRoute::speaker:
            return fact(screen, "sound device", "station.fact.sound");
        case pccheck::SoundRoute::recorded:
            return fact(screen, "no sound device, WAV only", "station.fact.wav");
        case pccheck::SoundRoute::off:
            return fact(screen, "sound off", "station.fact.sound_off");
        case pccheck::SoundRoute::no_device:
            break;
    }
    return fact(screen, "no sound device", "station.fact.no_sound");
}

// What the last check measured, for the record or the screen.
std::string facts(bool screen) {
    const pccheck::CheckState& c = pccheck::check;
    char rate[32] = "-";
    if (c.rate_tenths_hz)
        std::snprintf(rate, sizeof rate, "%u.%u", c.rate_tenths_hz / 10u, c.rate_tenths_hz % 10u);
    // "retrace 60.0 Hz" in the record; the screen's words carry the unit before the figure.
    const std::string retrace = screen ? text(state.texts, "station.fact.retrace") + " " + rate
                                       : std::string("retrace ") + rate + " Hz";
    return retrace + "; " +
           (c.mouse_present ? fact(screen, "mouse driver", "station.fact.mouse")
                            : fact(screen, "no mouse driver", "station.fact.no_mouse")) +
           "; " + route_fact(screen, pccheck::setup.sound) + "; " +
           (c.key_seen ? fact(screen, "keys seen", "station.fact.keys")
                       : fact(screen, "no key seen", "station.fact.no_keys"));
}

Page verdict_page() {
    Page p;
    p.name = "check";
    p.keys = "YJN";
    add_title(p, state.texts, "station.title.check");
    add_key(p, state.texts, 4, kLabelCol, "station.check.question", kWhite);
    add_label(p, state.texts, 8, "station.label.check", "");
    add_wrapped(p, 8, kValueCol, kColumns - kValueCol, facts(true), 3, kWhite);
    add_key(p, state.texts, 24, kLabelCol, "station.check.keys", kLightCyan);
    return p;
}

}  // namespace

std::string check_facts() {
    return facts(false);
}

std::string check_result_text(bool operator_ok) {
    return std::string(operator_ok ? "passed: " : "failed: ") + check_facts();
}

void load_todays_check() {
    std::string text, why;
    if (!hostio::read_regular(state.config.station_dir + kChecksFile, 1u << 20, &text, &why))
        return;
    const std::string today = local_date();
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.rfind(today, 0) != 0) continue;
        state.check_time = line.substr(0, tab);
        state.check_result = line.substr(tab + 1);
    }
}

bool station_check() {
    pc::Program program = pccheck::program;
    program.prepare = prepare_check;
    pc::Options o = state.config.options;
    o.record = false;
    o.screenshot_file.clear();
    o.language = screen_language();
    pc::RunResult r;
    const Boot b = boot(program, o, {}, &r);
    if (b != Boot::answered) {
        state.status = b == Boot::failed ? 2 : r.status;
        return false;
    }
    if (show(verdict_page()) != Boot::answered) return false;
    // Esc is no verdict: the check counts as not run.
    if (screen.answer.key == "Esc" || screen.answer.key == "Enter") return true;
    state.check_time = local_time();
    state.check_result = check_result_text(screen.answer.key != "N");
    std::string why;
    const std::string row = state.check_time + "\t" + state.check_result + "\n";
    if (!hostio::append_line(state.config.station_dir + kChecksFile, row, &why))
        std::fprintf(stderr, "station: the check's result is not kept: %s\n",
                     hostio::printable(why, 300).c_str());
    return true;
}

}  // namespace station
