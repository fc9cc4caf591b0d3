// The built lab.pak holds what its sources say: each picture, unpacked by the picture
// reader and shown in the picture palette, is its PNG pixel for pixel; each sound plays
// as long as its WAV lasts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/pak.h"
#include "frontend/media_files.h"
#include "labyrinth_display/ega_primitives.h"
#include "labyrinth_display/picture_file.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "sound/sound_effects.h"

namespace {

namespace ld = labyrinth_display;

const uint8_t kPicPal[16] = {63, 1, 61, 58, 4, 3, 56, 6, 62, 7, 59, 60, 2, 5, 57, 0};

class LabPakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::BootOptions o;
        o.dir = DT_BINARY_DIR "/assets";
        pc::boot(o);
        archive::pak = {};
        bios::set_mode(0x10);
        ASSERT_EQ(archive::pakopen("lab.pak"), 6);
    }
    void TearDown() override { archive::pakclose(); }
};

TEST_F(LabPakTest, PicturesShowAsTheirPngSources) {
    ld::setegapal(kPicPal);
    for (const char* name : {"enter", "exit", "bammm"}) {
        for (uint16_t seg : {ld::kPage0Segment, ld::kPage1Segment}) {
            SCOPED_TRACE(::testing::Message() << name << " at " << std::hex << seg);
            ld::PicRecord* rec = ld::picstart((std::string(name) + ".pic").c_str());
            ASSERT_NE(rec, nullptr);
            EXPECT_EQ(ld::picput(rec, seg), 1);
            ld::picterm(rec);
            ld::SetPage(seg == ld::kPage0Segment ? ld::kPage0Start : ld::kPage1Start);

            auto frame = std::make_unique<pc::Frame>();
            pc::capture_frame(*frame);
            std::vector<uint32_t> shown(size_t(pc::kScreenWidth) * pc::kScreenHeight);
            pc::frame_to_argb(*frame, shown.data());
            std::vector<uint32_t> source;
            int w = 0, h = 0;
            const std::string png = std::string(DT_SOURCE_DIR "/assets/labyrinth/") + name + ".png";
            ASSERT_TRUE(pc::read_png(png, &source, &w, &h));
            ASSERT_EQ(w, pc::kScreenWidth);
            ASSERT_EQ(h, pc::kScreenHeight);
            size_t wrong = 0;
            for (size_t i = 0; i < shown.size(); ++i)
                wrong += (shown[i] & 0xFFFFFF) != (source[i] & 0xFFFFFF);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST_F(LabPakTest, SoundsLastAsLongAsTheirWavSources) {
    for (const char* name : {"Beam", "notes", "step"}) {
        SCOPED_TRACE(name);
        archive::PFILE* f = archive::pakfopenname((std::string(name) + ".snd").c_str());
        ASSERT_NE(f, nullptr);
        const int32_t len = archive::pakfilelength(f);
        ASSERT_GT(len, 0);
        ASSERT_LT(len, 65536);
        std::vector<uint8_t> bytes(static_cast<size_t>(len));
        ASSERT_EQ(archive::pakfread(f, bytes.data(), len), len);
        archive::pakfclose(f);

        std::vector<int16_t> wav;
        uint32_t rate = 0;
        ASSERT_TRUE(pc::read_wav(std::string(DT_SOURCE_DIR "/assets/labyrinth/") + name + ".wav",
                                 &wav, &rate));
        const double seconds = double(wav.size()) / rate;

        const pc::Ticks t0 = pc::now();
        sound::SOUND_GO(bytes.data(), uint16_t(len));
        const double played = double(pc::now() - t0) / pc::kTimerHz;
        EXPECT_NEAR(played, seconds, 0.002);
    }
}

}  // namespace
