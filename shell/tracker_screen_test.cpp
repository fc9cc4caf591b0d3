#include "shell/tracker_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "archive/pak.h"
#include "ega_library/ega.h"
#include "ega_library/picture_encoder.h"
#include "frontend/media_files.h"
#include "hostio/test_files.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/ports.h"
#include "pc/screen.h"

namespace shell {
namespace {

class TrackerScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.add_built_asset("pics.dat");
        options_.headless = true;
        options_.dir = dir_.str();
        pc::boot(options_);
        bios::set_mode(0x03);  // as DOS leaves it
        frame_ = std::make_unique<pc::Frame>();
    }
    const pc::Frame& screen() {
        pc::capture_frame(*frame_);
        return *frame_;
    }
    ega_library::SquarePixels ninja() {
        archive::pak = {};
        ega_library::SquarePixels sq;
        EXPECT_EQ(archive::pakopen("pics.dat"), 7);
        archive::PFILE* f = archive::pakfopenname("NINJA");
        std::vector<uint8_t> bytes(size_t(archive::pakfilelength(f)));
        archive::pakfread(f, bytes.data(), int32_t(bytes.size()));
        archive::pakfclose(f);
        archive::pakclose();
        EXPECT_TRUE(ega_library::decode_square_picture(bytes.data(), bytes.size(), sq));
        return sq;
    }
    // An RGB PNG of w x h pixels given as R, G, B bytes.
    void write_png(const std::filesystem::path& path, int w, int h,
                   const std::vector<uint8_t>& rgb) {
        std::vector<uint32_t> argb(rgb.size() / 3);
        for (size_t i = 0; i < argb.size(); ++i)
            argb[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 |
                      rgb[3 * i + 2];
        std::string error;
        ASSERT_TRUE(pc::write_png(path.string(), argb.data(), w, h, &error)) << error;
    }
    hostio::fixtures::TestFolder dir_{"tracker_screen_"};
    pc::Options options_;
    std::unique_ptr<pc::Frame> frame_;
};

TEST_F(TrackerScreen, DefaultBackgroundWithTheWatcherAtItsPlace) {
    prepare_tracker_screen(options_);
    const pc::Frame& f = screen();
    EXPECT_FALSE(f.text_mode);
    EXPECT_TRUE(f.video_enabled);
    EXPECT_EQ(pc::peekb(bios::kDataSeg, bios::kVideoMode), 0x10);
    // The adapter handed over as a mode set leaves it: the program's display library
    // starts believing write mode 0, all planes and all bits.
    auto graphics = [](uint8_t index) {
        pc::outp(pc::graphics::kIndex, index);
        return pc::inp(pc::graphics::kData);
    };
    pc::outp(pc::sequencer::kIndex, pc::sequencer::kMapMask);
    EXPECT_EQ(pc::inp(pc::sequencer::kData), pc::sequencer::kAllPlanes);
    EXPECT_EQ(graphics(pc::graphics::kMode), 0x00);  // write mode 0, read mode 0
    EXPECT_EQ(graphics(pc::graphics::kBitMask), pc::graphics::kAllBits);
    const IndexImage background = default_background();
    const ega_library::SquarePixels n = ninja();
    int figure = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool in_figure =
                x >= n.x && x < n.x + n.pixels.width && y >= n.y && y < n.y + n.pixels.height;
            const uint8_t want =
                in_figure ? n.pixels.at(x - n.x, y - n.y) : background[size_t(y) * 640 + size_t(x)];
            ASSERT_EQ(f.index[y][x], want) << x << "," << y;
            figure += in_figure && want != 0;
        }
    EXPECT_GT(figure, 5000);
    // The tracks where the sprites run, free of the sprites' colours.
    for (int y = kHorizontalTrackTop; y <= kHorizontalTrackBottom; ++y)
        for (int x = 260; x < 630; ++x) EXPECT_EQ(background[size_t(y) * 640 + size_t(x)], 1);
    for (int y = 0; y < 350; ++y)
        for (int x = kVerticalTrackLeft; x <= kVerticalTrackRight; ++x)
            EXPECT_EQ(background[size_t(y) * 640 + size_t(x)], 1);
    // The bars' rows are left black inside their frames, framed above and below.
    for (int x = kBarLeft; x <= 206; ++x) {
        for (int y = kTimeBarTop; y <= kTimeBarBottom; ++y)
            EXPECT_EQ(background[size_t(y) * 640 + size_t(x)], 0);
        for (int y = kOnTargetBarTop; y <= kOnTargetBarBottom; ++y)
            EXPECT_EQ(background[size_t(y) * 640 + size_t(x)], 0);
        EXPECT_NE(background[size_t(kTimeBarTop - 2) * 640 + size_t(x)], 0);
        EXPECT_NE(background[size_t(kOnTargetBarBottom + 2) * 640 + size_t(x)], 0);
    }
}

TEST_F(TrackerScreen, WithoutTheArchiveTheFigureIsLeftOut) {
    std::filesystem::remove(dir_ / "pics.dat");
    prepare_tracker_screen(options_);
    const pc::Frame& f = screen();
    const IndexImage background = default_background();
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(f.index[y][x], background[size_t(y) * 640 + size_t(x)]);
}

TEST_F(TrackerScreen, NoBackgroundLeavesModeTenHexBlack) {
    options_.extra["no-background"] = "";
    prepare_tracker_screen(options_);
    const pc::Frame& f = screen();
    EXPECT_FALSE(f.text_mode);
    EXPECT_EQ(pc::peekb(bios::kDataSeg, bios::kVideoMode), 0x10);
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(f.index[y][x], 0);
}

TEST_F(TrackerScreen, AUsersPictureTakesTheNearestDefaultColours) {
    // A black 640 x 350 picture whose top-left 4 x 2 pixels are near-white, red, a grey
    // between the two greys, a bright blue; magenta, brown, black, yellow.
    const uint8_t corner[2][12] = {{250, 250, 250, 170, 0, 0, 120, 120, 120, 80, 80, 250},
                                   {170, 0, 170, 160, 90, 10, 0, 0, 0, 255, 255, 70}};
    std::vector<uint8_t> rgb(size_t(640) * 350 * 3, 0);
    for (int y = 0; y < 2; ++y) std::copy(corner[y], corner[y] + 12, &rgb[size_t(y) * 640 * 3]);
    write_png(dir_ / "mine.png", 640, 350, rgb);
    options_.extra["background"] = (dir_ / "mine.png").string();
    prepare_tracker_screen(options_);
    const pc::Frame& f = screen();
    const uint8_t want[2][4] = {{15, 4, 8, 9}, {5, 6, 0, 14}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(f.index[y][x], want[y][x]) << x << "," << y;
    // The rest is black: no tracks and no figure over a user's picture.
    int lit = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) lit += f.index[y][x] != 0;
    EXPECT_EQ(lit, 7);
}

// A picture that is missing, or of another size than the screen's, is refused with its
// name (and the size it has).
TEST_F(TrackerScreen, AnUnreadableBackgroundStopsWithStatusTwo) {
    write_png(dir_ / "small.png", 4, 2, std::vector<uint8_t>(4 * 2 * 3, 90));
    const struct {
        const char* file;
        const char* said;
    } cases[] = {{"missing.png", "missing.png"}, {"small.png", "4 x 2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        options_.extra["background"] = (dir_ / c.file).string();
        testing::internal::CaptureStderr();
        try {
            prepare_tracker_screen(options_);
            ADD_FAILURE() << "returned";
        } catch (const dos::ProgramExit& e) {
            EXPECT_EQ(e.status, 2);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.file), std::string::npos) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace shell
