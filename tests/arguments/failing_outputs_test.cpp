// Outputs that fail once a program has started leave its results line and exit status as
// they would have been: the labyrinth's status is its score.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/labyrinth/session.h"
#include "tests/labyrinth/subject.h"

namespace {

using labyrinth_tests::BlindSubject;
using labyrinth_tests::Session;

// A subject with perfect memory (status 0) whose WAV cannot be written: /dev/full takes
// the header, then refuses the sound. The same line and status as without the WAV; the
// loss on standard error, one line.
TEST(FailingOutputs, APerfectLabyrinthWithAFailingWavEndsWithStatusZero) {
    const auto config = labyrinth_tests::config_for_built_sounds();
    Session plain;
    BlindSubject plain_subject(config);
    const auto without = plain.run({"3", "Perfect"}, &plain_subject);
    ASSERT_EQ(without.result.status, 0) << without.err;
    ASSERT_TRUE(plain_subject.finished());

    Session s;
    pc::Options o = s.options();
    o.wav_file = "/dev/full";
    BlindSubject subject(config);
    const auto with = s.run(o, {"3", "Perfect"}, &subject);
    EXPECT_TRUE(subject.finished());
    EXPECT_EQ(with.result.end, pc::RunEnd::exited);
    EXPECT_EQ(with.result.status, 0) << with.err;
    EXPECT_EQ(with.results, without.results);
    EXPECT_EQ(std::count(with.err.begin(), with.err.end(), '\n'), 1) << with.err;
    EXPECT_EQ(with.err.rfind("labyrinth: --wav /dev/full: ", 0), 0u) << with.err;
    EXPECT_NE(with.err.find("No space left on device"), std::string::npos) << with.err;
}

}  // namespace
