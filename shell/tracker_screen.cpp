#include "shell/tracker_screen.h"

#include <cstdio>
#include <cstring>

#include "archive/pak.h"
#include "ega_library/ega.h"
#include "font/font8x14.h"
#include "frontend/media_files.h"
#include "languages/languages.h"
#include "languages/option.h"
#include "pc/codepage.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/screen.h"
#include "tracker/program.h"

namespace shell {

namespace {

constexpr int W = pc::kScreenWidth, H = pc::kScreenHeight;

// Colour indexes of the EGA's default palette.
enum : uint8_t {
    kBlack = 0,
    kBlue = 1,
    kCyan = 3,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kYellow = 14,
    kWhite = 15,
};

void put(IndexImage& img, int x, int y, uint8_t c) {
    if (x >= 0 && x < W && y >= 0 && y < H) img[size_t(y) * W + size_t(x)] = c;
}

void fill(IndexImage& img, int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) put(img, x, y, c);
}

void frame(IndexImage& img, int x0, int y0, int x1, int y1, uint8_t c) {
    fill(img, x0, y0, x1, y0, c);
    fill(img, x0, y1, x1, y1, c);
    fill(img, x0, y0, x0, y1, c);
    fill(img, x1, y0, x1, y1, c);
}

// A row of a text of the language's table (code page 866) in the 8 x 14 font, each font
// pixel drawn as scale x scale; noted for the layout checks.
void text(IndexImage& img, int x, int y, const char* key, const std::string& cp866, uint8_t c,
          int scale = 1) {
    languages::note_drawn(key, x, y, int(cp866.size()), font8x14::kWidth * scale,
                          font8x14::kHeight * scale);
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(cp866.c_str()); *s; ++s) {
        for (int row = 0; row < font8x14::kHeight; ++row) {
            const uint8_t bits = languages::glyphs()[*s][row];
            for (int col = 0; col < font8x14::kWidth; ++col)
                if (bits & (0x80 >> col))
                    fill(img, x + col * scale, y + row * scale, x + col * scale + scale - 1,
                         y + row * scale + scale - 1, c);
        }
        x += font8x14::kWidth * scale;
    }
}

// An L-shaped mark at a corner of the cursor area; dx, dy point into the area.
void corner(IndexImage& img, int x, int y, int dx, int dy, uint8_t c) {
    for (int i = 0; i < 10; ++i) {
        put(img, x + i * dx, y, c);
        put(img, x, y + i * dy, c);
    }
}

}  // namespace

IndexImage default_background() {
    IndexImage img(size_t(W) * H, kBlack);

    // Title, twice the font's size, underlined.
    const std::string& title = languages::text("tracker.title");
    text(img, 32, 18, "tracker.title", title, kYellow, 2);
    fill(img, 32, 48, 32 + int(title.size()) * 16 - 1, 49, kBrown);
    const std::vector<std::string>& hint = languages::rows("tracker.hint");
    for (size_t i = 0; i < hint.size(); ++i)
        text(img, 32, 72 + 16 * int(i), "tracker.hint", hint[i], kLightGrey);

    // Time bar and on-target bar: a label above a frame around the bar's rows, which
    // grow one column a second from x 55 over the 150 seconds of the test.
    text(img, kBarLeft, 184, "tracker.time", languages::text("tracker.time"), kWhite);
    frame(img, kBarLeft - 2, kTimeBarTop - 2, kBarLeft + 152, kTimeBarBottom + 2, kCyan);
    text(img, kBarLeft, 209, "tracker.on_target", languages::text("tracker.on_target"), kWhite);
    frame(img, kBarLeft - 2, kOnTargetBarTop - 2, kBarLeft + 152, kOnTargetBarBottom + 2, kCyan);
    for (int s = 30; s < 150; s += 30) {  // half-minute marks on the frames
        put(img, kBarLeft + s, kTimeBarTop - 3, kCyan);
        put(img, kBarLeft + s, kTimeBarBottom + 3, kCyan);
        put(img, kBarLeft + s, kOnTargetBarTop - 3, kCyan);
        put(img, kBarLeft + s, kOnTargetBarBottom + 3, kCyan);
    }

    // The horizontal track: a channel one sprite high, edged above and below.
    fill(img, kHorizontalTrackLeft, kHorizontalTrackTop, kHorizontalTrackRight,
         kHorizontalTrackBottom, kBlue);
    fill(img, kHorizontalTrackLeft - 2, kHorizontalTrackTop - 2, kHorizontalTrackRight + 2,
         kHorizontalTrackTop - 2, kCyan);
    fill(img, kHorizontalTrackLeft - 2, kHorizontalTrackBottom + 2, kHorizontalTrackRight + 2,
         kHorizontalTrackBottom + 2, kCyan);
    fill(img, kHorizontalTrackLeft - 2, kHorizontalTrackTop - 2, kHorizontalTrackLeft - 2,
         kHorizontalTrackBottom + 2, kCyan);
    fill(img, kHorizontalTrackRight + 2, kHorizontalTrackTop - 2, kHorizontalTrackRight + 2,
         kHorizontalTrackBottom + 2, kCyan);

    // The vertical track of the two-track mode, the full height of the screen.
    fill(img, kVerticalTrackLeft, 0, kVerticalTrackRight, H - 1, kBlue);
    fill(img, kVerticalTrackLeft - 2, 0, kVerticalTrackLeft - 2, H - 1, kCyan);
    fill(img, kVerticalTrackRight + 2, 0, kVerticalTrackRight + 2, H - 1, kCyan);

    // The cursor area (x 230..600, y 230..340 for the sprite's corner): marks at its
    // upper corners; the horizontal track's frame closes it below.
    corner(img, 227, 227, 1, 1, kCyan);
    corner(img, 610, 227, -1, 1, kCyan);
    return img;
}

IndexImage load_background_png(const std::string& path, std::string* error) {
    // Only a regular file is read: a FIFO or a device named here is refused at once.
    pc::IndexedImage picture;
    if (!pc::read_indexed_png(path, pc::kDefaultPalette, pc::ColourMatch::nearest, &picture, error,
                              W, H))
        return {};
    IndexImage img(size_t(W) * H, kBlack);
    for (int y = 0; y < H && y < picture.height; ++y)
        for (int x = 0; x < W && x < picture.width; ++x)
            img[size_t(y) * W + size_t(x)] =
                picture.index[size_t(y) * size_t(picture.width) + size_t(x)];
    return img;
}

void show_image(const IndexImage& image) {
    using namespace ega_library;
    const uint16_t page = GetActPageIOGA();
    for (int plane = 3; plane >= 0; --plane) {
        SetWritePlanIOGA(int16_t(plane));
        for (int offset = 0; offset < int(kPageBytes); ++offset) {
            const uint8_t* px = &image[size_t(offset) * 8];
            uint8_t byte = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (px[bit] & (1 << plane)) byte = uint8_t(byte | (0x80 >> bit));
            pc::vram_write(uint16_t(page + offset), byte);
        }
    }
    RestWRModeIOGA();
}

bool draw_watcher_from_archive() {
    using namespace archive;
    if (pakopen("pics.dat") == 0) {
        pakclose();  // gives back what a failed open keeps (the CRC table)
        return false;
    }
    bool drawn = false;
    if (PFILE* f = pakfopenname("NINJA")) {
        const int32_t length = pakfilelength(f);
        std::vector<uint8_t> pic(size_t(length > 0 ? length : 0));
        if (length > 0 && pakfread(f, pic.data(), length) == length &&
            ega_library::square_picture_check(pic.data(), uint32_t(length)) == nullptr) {
            ega_library::putsqufrombuf(pic.data(), -1, -1);
            drawn = true;
        }
        pakfclose(f);
    }
    pakclose();
    return drawn;
}

bool check_tracker_screen(const pc::Options& options, std::string* error) {
    if (!languages::check_choice(options, error)) return false;
    const auto background = options.extra.find("background");
    if (options.extra.count("no-background") != 0 || background == options.extra.end()) return true;
    std::string why;
    if (!load_background_png(background->second, &why).empty()) return true;
    if (error) *error = "--background " + why;
    return false;
}

void prepare_tracker_screen(const pc::Options& options) {
    using namespace ega_library;
    // A fresh process: whatever the previous program on this machine left in these
    // modules points into memory that the boot gave back.
    ioga = {};
    archive::pak = {};
    languages::use_choice(options);
    languages::begin_page("tracker.screen");
    IndexImage image;
    const auto background = options.extra.find("background");
    const bool none = options.extra.count("no-background") != 0;
    if (!none && background != options.extra.end()) {
        std::string error;
        image = load_background_png(background->second, &error);
        if (image.empty()) {
            std::fprintf(stderr, "tracker: --background %s\n", error.c_str());
            dos::exit(2);
        }
    }
    Ini_EGA_640x350();  // mode 10h: planes cleared, default palette
    SetActPageIOGA(0);
    SetVizPageIOGA(0);
    if (!none) {
        if (image.empty()) {
            show_image(default_background());
            draw_watcher_from_archive();
        } else {
            show_image(image);
        }
    }
    // Hand the adapter over as a mode set leaves it: the program's display library starts
    // without touching the registers and takes the write mode for 0 (drawing the figure
    // through the hidden page leaves write mode 1).
    SetWRModeIOGA(0);
    Term_EGA_640x350Local();
    ioga = {};
    archive::pak = {};
}

const pc::Program& tracker_program() {
    static const pc::Program kProgram = [] {
        pc::Program p = tracker::program();
        p.prepare = prepare_tracker_screen;
        p.options = {
            {"background", "FILE.png",
             "draw this 640x350 picture as the test's background (nearest default colours)"},
            {"no-background", nullptr, "leave the screen black before the test"},
        };
        p.check = check_tracker_screen;
        p.code_page = languages::code_page_choice;
        return p;
    }();
    return kProgram;
}

}  // namespace shell
