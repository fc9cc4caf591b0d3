// The labyrinth on a period machine: the walk keeps the pace its sounds set, and the
// pictures take the time their reading and decoding took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/media_files.h"
#include "pc/output.h"
#include "tests/labyrinth/session.h"
#include "tests/support/sound_analysis.h"

namespace labyrinth_tests {
namespace {

// When the speaker sounded after each of the given moments (seconds), until the next.
struct Heard {
    double start = -1, end = -1;
};

std::vector<Heard> heard_after(const std::string& machine, const std::vector<double>& keys) {
    Session s;
    pc::Options o = s.options();
    o.machine = machine;
    o.sound = true;
    o.wav_file = (s.dir() / "walk.wav").string();
    // The introduction page, Up at the entrance (the bump picture is read, then the tune
    // plays), one step or bump; then the walk, the editor and the last page end.
    o.input_file = s.script("walk.txt",
                            "2 press Space\n20 press Up\n30 press Up\n40 press Esc\n"
                            "43 press Esc\n46 press Space\n50 end\n");
    const RunOutput r = s.run(o, {"5", "Period"});
    EXPECT_EQ(r.result.end, pc::RunEnd::exited) << machine << ": " << r.err;
    std::vector<int16_t> wav;
    uint32_t rate = 0;
    EXPECT_TRUE(pc::read_wav(o.wav_file, &wav, &rate)) << machine;
    const std::vector<test_support::Span> loud = test_support::loud_spans(wav, 2000);
    std::vector<Heard> out(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        const double until = k + 1 < keys.size() ? keys[k + 1] : 1e9;
        for (const test_support::Span& span : loud) {
            const double from = double(span.from) / pc::kSampleRate;
            const double to = double(span.to) / pc::kSampleRate;
            if (from < keys[k] || from >= until) continue;
            if (out[k].start < 0) out[k].start = from;
            out[k].end = to;
        }
    }
    return out;
}

TEST(LabPeriod, SoundsKeepTheirLengthAndThePictureBeforeTheTuneTakesItsTime) {
    const std::vector<double> keys = {20, 30};
    const std::vector<Heard> native = heard_after("native", keys);
    const std::vector<Heard> at = heard_after("at286-8", keys);
    for (size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(keys[k]);
        ASSERT_GE(native[k].start, keys[k]);
        ASSERT_GE(at[k].start, keys[k]);
        // The sound player's rate is the timer's: on the 286 its handler still fits
        // between two samples, so each sound lasts as long.
        EXPECT_NEAR(at[k].end - at[k].start, native[k].end - native[k].start, 0.005);
    }
    // Up at the entrance: the bump picture is read and decoded before the tune (77,146
    // bytes put out by the implode decoder and the run decoder, 112,000 display writes).
    EXPECT_GT(at[0].start - native[0].start, 1.0);
    // A step or a bump answers the key as soon on both.
    EXPECT_LT(at[1].start - native[1].start, 0.02);
}

}  // namespace
}  // namespace labyrinth_tests
