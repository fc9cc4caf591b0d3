// PNG and WAV files.
#include "frontend/media_files.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "hostio/text.h"

namespace pc {

namespace {

// The result is always false, so a caller can set the message and leave in one return statement. A
// null error drops the message.
bool fail(std::string* error, const std::string& what) {
    if (error) *error = what;
    return false;
}

std::string shown(const std::string& path) {
    return hostio::printable_path(path);
}

// libpng writes through the output; a failed write ends the PNG (png_error jumps back).
void png_write_to_output(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<hostio::Output*>(png_get_io_ptr(png));
    if (!out->write(data, length)) png_error(png, "write failed");
}

// libpng must be given some flush function: with a null one it falls back to its own, which would
// treat the hostio::Output pointer as a FILE.
void png_flush_nothing(png_structp) {}

// libpng would print its own line on standard error; the caller reports the failure.
void png_error_quietly(png_structp png, png_const_charp) {
    // An error handler must not return to libpng. This lands at the setjmp in write_png, which
    // cleans up.
    png_longjmp(png, 1);
}
void png_warning_quietly(png_structp, png_const_charp) {}

}  // namespace

bool write_png(const std::string& path, const uint32_t* argb, int width, int height,
               std::string* error, const hostio::OutputOptions& options) {
    hostio::Output out;
    if (!out.open(path, options, error)) return false;
    // A null result means that libpng could not set itself up. No jump target exists yet at this
    // point, so these two creation steps are checked by their return values.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_quietly,
                                              png_warning_quietly);
    if (!png) return fail(error, shown(path) + ": libpng failed");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail(error, shown(path) + ": libpng failed");
    }
    // Allocated before setjmp, so that a jump back does not skip its construction and the normal
    // return still frees it.
    std::vector<uint8_t> row(size_t(width) * 3);
    // setjmp returns 0 the first time and the code goes on below. Any later libpng error comes
    // back here with 1, so this block is the single clean-up path for the whole encoding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // A failed write: the output knows why (and leaves the name as it was).
        if (!out.commit(error)) return false;
        return fail(error, shown(path) + ": cannot write the PNG");
    }
    png_set_write_fn(png, &out, png_write_to_output, png_flush_nothing);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // The offset is computed in size_t, so a large picture can't overflow int.
        const uint32_t* in = argb + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            // The bytes go out as R, G, B and the alpha is dropped: 0xFFAA5500 becomes AA 55 00.
            row[3 * x] = uint8_t(in[x] >> 16);
            row[3 * x + 1] = uint8_t(in[x] >> 8);
            row[3 * x + 2] = uint8_t(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Only this commit gives the file its name, so it comes after png_write_end has passed on the
    // last bytes.
    return out.commit(error);
}

namespace {

uint32_t big_endian_32(const std::string& bytes, size_t at) {
    auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Keeps of a PNG file's chunks those its pixels need and drops the rest (text, times,
// profiles, private chunks), so that none of them can make libpng allocate or inflate
// anything: each chunk's length is checked against the bytes the file has, so a 100-byte
// file cannot claim a 1.5 GB text. "" when the file is fit to decode, else why not.
std::string keep_pixel_chunks(std::string* png) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    // Without the signature the bytes stay as they are and "" is returned, so that PngFile::open
    // goes on to libpng and reports its message.
    if (png->size() < 8 || png->compare(0, 8, kSignature, 8) != 0) return "";  // libpng says
    std::string kept = png->substr(0, 8);
    static constexpr const char* kNeeded[] = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM",
                                              "sRGB", "sBIT", "IDAT", "IEND"};
    for (size_t at = 8; at < png->size();) {
        // A chunk takes at least 12 bytes: length, type and checksum, 4 each. This check also
        // keeps the subtraction below from wrapping round.
        if (png->size() - at < 12) return "the file ends inside a chunk";
        const uint32_t length = big_endian_32(*png, at);
        const std::string type = png->substr(at + 4, 4);
        // In a 100-byte file the first chunk starts at 8, so its length may be at most 100 - 8 -
        // 12 = 80.
        if (length > png->size() - at - 12)
            return "a chunk (" + hostio::printable(type) + ") of " + std::to_string(length) +
                   " bytes is longer than the file";
        // A critical chunk (upper-case first letter) stays, for libpng to judge.
        const bool needed = (type[0] >= 'A' && type[0] <= 'Z') ||
                            std::any_of(std::begin(kNeeded), std::end(kNeeded),
                                        [&](const char* n) { return type == n; });
        // The chunk is copied whole with its checksum, which libpng can then still verify.
        if (needed) kept.append(*png, at, 12 + size_t(length));
        at += 12 + size_t(length);
        // Whatever follows the end chunk is dropped.
        if (type == "IEND") break;
    }
    *png = std::move(kept);
    return "";
}

// The most bytes a PNG file of a picture of width x height needs: its rows stored as 16-bit
// RGBA without compression (deflate's stored blocks add 5 bytes a 64 KiB), twice over, and
// room for its other chunks.
size_t png_bytes_for(int width, int height) {
    // Each row has 8 bytes a pixel and one filter byte. For 320 x 200 that is 200 x 2561 = 512200
    // bytes, and the limit becomes 1024400 + 65536 = 1089936.
    const size_t raw = size_t(height) * (size_t(width) * 8 + 1);
    return std::min(kMaxPngBytes, 2 * raw + (64u << 10));
}

// The PNG in the file, its header read: false (with *error) when it is not one, or is larger
// than a reader here takes.
struct PngFile {
    // libpng reads from this buffer without copying it, so it must stay unchanged from open()
    // until decode() is done.
    std::string bytes;
    png_image image;
    PngFile() {
        // libpng expects a zeroed structure with its version set. Zeroing also lets the destructor
        // run when open() failed before libpng saw the image.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
    }
    ~PngFile() { png_image_free(&image); }
    // A copy would share libpng's internal state, and both destructors would free it.
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    // max_bytes: the largest file taken (a picture of a known size needs no more).
    bool open(const std::string& path, std::string* error, size_t max_bytes = kMaxPngBytes) {
        if (!hostio::read_regular(path, max_bytes, &bytes, error)) return false;
        if (std::string why = keep_pixel_chunks(&bytes); !why.empty())
            return fail(error, shown(path) + ": " + why);
        // This reads only the header: the size is known afterwards, but no pixel is decoded yet.
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return fail(error, shown(path) + ": " + image.message);
        // At the limit, 4096 x 4096 pixels of 4 bytes take 64 MiB in decode(). The limit also
        // makes the callers' casts of width and height to int lossless.
        if (image.width > png_uint_32(kMaxPngSide) || image.height > png_uint_32(kMaxPngSide))
            return fail(error, shown(path) + ": a picture of " + std::to_string(image.width) +
                                   " x " + std::to_string(image.height) +
                                   " pixels is larger than " + std::to_string(kMaxPngSide) + " x " +
                                   std::to_string(kMaxPngSide));
        return true;
    }

    // The pixels as 0xAARRGGBB.
    bool decode(const std::string& path, std::vector<uint32_t>* argb, std::string* error) {
        image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: 0xAARRGGBB on little endian
        // One uint32_t a pixel with no gap between rows, which is the layout that the row stride
        // of 0 below asks for. open() must have succeeded first, since it sets the size.
        argb->assign(size_t(image.width) * image.height, 0);
        if (!png_image_finish_read(&image, nullptr, argb->data(), 0, nullptr))
            return fail(error, shown(path) + ": " + image.message);
        return true;
    }
};

}  // namespace

bool read_png(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
              std::string* error) {
    PngFile png;
    std::vector<uint32_t> pixels;
    // The pixels go to a local vector first, so the caller's values are untouched when either step
    // fails.
    if (!png.open(path, error) || !png.decode(path, &pixels, error)) return false;
    *width = int(png.image.width);
    *height = int(png.image.height);
    *argb = std::move(pixels);
    return true;
}

uint8_t nearest_colour(uint32_t rgb, const std::array<uint8_t, 16>& palette) {
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    int best = 0;
    // -1 marks that no colour has been measured yet, as a real distance is never negative. The
    // strict comparison below then keeps the lower index on a tie.
    long best_d = -1;
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = ega_colour_argb(palette[size_t(i)]);
        const long dr = r - long((c >> 16) & 0xFF), dg = g - long((c >> 8) & 0xFF),
                   db = b - long(c & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (best_d < 0 || d < best_d) best = i, best_d = d;
    }
    return uint8_t(best);
}

bool read_indexed_png(const std::string& path, const std::array<uint8_t, 16>& palette,
                      ColourMatch match, IndexedImage* image, std::string* error, int want_width,
                      int want_height) {
    PngFile png;
    // One size other than 0 is enough to ask for the check; with both at 0, a picture of any size
    // within the general limits is taken.
    const bool sized = want_width != 0 || want_height != 0;
    if (!png.open(path, error, sized ? png_bytes_for(want_width, want_height) : kMaxPngBytes))
        return false;
    const int w = int(png.image.width), h = int(png.image.height);
    if (sized && (w != want_width || h != want_height))
        return fail(error, shown(path) + ": must be " + std::to_string(want_width) + " x " +
                               std::to_string(want_height) + ", is " + std::to_string(w) + " x " +
                               std::to_string(h));
    std::vector<uint32_t> argb;
    if (!png.decode(path, &argb, error)) return false;
    uint32_t colours[16];
    // The top byte is cleared because the composited pixel compared with these has none.
    for (size_t k = 0; k < 16; ++k) colours[k] = ega_colour_argb(palette[k]) & 0xFFFFFF;
    // Filled apart from *image, so that a refused pixel leaves the caller's picture as it was.
    IndexedImage out;
    out.width = w;
    out.height = h;
    out.index.resize(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = argb[i], a = p >> 24;
        // Scales one channel by alpha / 255, rounding down, and puts it back in its place: 200 at
        // alpha 128 gives 25600 / 255 = 100. Opaque pixels keep their value and fully transparent
        // ones turn black.
        auto over_black = [&](int shift) { return ((p >> shift) & 0xFF) * a / 255 << shift; };
        const uint32_t rgb = over_black(16) | over_black(8) | over_black(0);
        if (match == ColourMatch::nearest) {
            out.index[i] = nearest_colour(rgb, palette);
            continue;
        }
        int found = -1;
        // Stops at the first match, so a colour that is in the palette twice gets its lower index.
        for (int k = 0; k < 16 && found < 0; ++k)
            if (colours[k] == rgb) found = k;
        if (found < 0) {
            char where[128];
            // The position is column, then row, both from 0: in a picture 320 wide, i = 650 is
            // pixel (10, 2).
            std::snprintf(where, sizeof where,
                          ": pixel (%zu, %zu) has colour #%06X, not one of the palette's",
                          i % size_t(w), i / size_t(w), unsigned(rgb));
            return fail(error, shown(path) + where);
        }
        out.index[i] = uint8_t(found);
    }
    *image = std::move(out);
    return true;
}

bool write_screenshot(const std::string& path, std::string* error,
                      const hostio::OutputOptions& options) {
    // The frame is held on the heap, not on the stack.
    auto frame = std::make_unique<Frame>();
    capture_frame(*frame);
    std::vector<uint32_t> argb(size_t(kScreenWidth) * kScreenHeight);
    frame_to_argb(*frame, argb.data());
    return write_png(path, argb.data(), kScreenWidth, kScreenHeight, error, options);
}

std::array<uint8_t, 44> wav_header(uint64_t samples, uint32_t rate) {
    // These values stay for a count above the limit, which is how kWavStream gets its stream
    // header.
    uint32_t data = 0xFFFFFFFFu, riff = 0xFFFFFFFFu;
    if (samples <= kWavMaxSamples) {
        data = uint32_t(samples * 2);
        // The RIFF size leaves out its own 8 leading bytes, so 36 of the 44 header bytes count:
        // 1000 samples give data 2000 and riff 2036.
        riff = 36 + data;
    }
    std::array<uint8_t, 44> h{};
    size_t at = 0;
    // The three helpers share the position, so the calls below must stay in file order. Together
    // they fill exactly 44 bytes, lowest byte first in each number.
    auto text = [&](const char* four) {
        std::memcpy(&h[at], four, 4);
        at += 4;
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h[at++] = uint8_t(v >> (8 * i));
    };
    auto u16 = [&](uint16_t v) {
        h[at++] = uint8_t(v);
        h[at++] = uint8_t(v >> 8);
    };
    text("RIFF");
    u32(riff);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate * 2);  // bytes a second
    u16(2);         // bytes a sample
    u16(16);        // bits a sample
    text("data");
    u32(data);
    return h;
}

namespace {

// Written in pieces of this size: few system calls, little memory.
constexpr size_t kWavBufferBytes = 64 * 1024;

}  // namespace

bool WavWriter::open(const std::string& path, uint32_t rate, const hostio::OutputOptions& options,
                     std::string* error) {
    // Drops an unfinished file, so one writer can be opened again. The limit from set_limit() is
    // kept.
    abandon();
    error_.clear();
    samples_ = 0;
    rate_ = rate;
    if (!out_.open(path, options, error)) return false;
    // A file gets its sizes when it is complete; until then (and if the run is stopped)
    // it is only the temporary file beside the name.
    const auto header = wav_header(out_.seekable() ? 0 : kWavStream, rate);
    // The header waits in the buffer and goes out with the first flush, ahead of the samples.
    buffer_.assign(header.begin(), header.end());
    buffer_.reserve(kWavBufferBytes + 2);
    return true;
}

void WavWriter::stop(std::string why) {
    // The first failure is the one reported; later ones must not replace its reason.
    if (!error_.empty()) return;
    error_ = std::move(why);
    out_.abandon();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

// Hands the buffer to the output. A failure goes through stop(), after which error_ is set and
// add() refuses more.
bool WavWriter::flush() {
    if (buffer_.empty()) return true;
    if (!out_.write(buffer_.data(), buffer_.size())) {
        std::string why;
        out_.commit(&why);  // fails, with the reason, and removes the temporary file
        stop(why);
        return false;
    }
    buffer_.clear();
    return true;
}

bool WavWriter::add(const int16_t* samples, size_t count) {
    if (!error_.empty() || !out_.is_open()) return false;
    // Compared with the room left, since adding count to samples_ first could overflow. A block
    // that doesn't fit is refused whole and ends the WAV.
    if (count > limit_ - samples_) {
        // Turns the limit into a playing time for the message: 2147483629 samples at 44100 Hz are
        // 48695 s, shown as 13 h 31 min 35 s. A rate of 0 shows zero time instead of dividing by
        // it.
        const uint64_t seconds = rate_ ? limit_ / rate_ : 0;
        char text[160];
        std::snprintf(text, sizeof text,
                      ": the sound is longer than a WAV file holds (%llu samples, %llu h %02llu "
                      "min %02llu s at %u Hz); it is not kept",
                      (unsigned long long)limit_, (unsigned long long)(seconds / 3600),
                      (unsigned long long)(seconds / 60 % 60), (unsigned long long)(seconds % 60),
                      unsigned(rate_));
        stop(shown(out_.path()) + text);
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint16_t v = uint16_t(samples[i]);
        buffer_.push_back(uint8_t(v));
        buffer_.push_back(uint8_t(v >> 8));
        // Tested after both bytes are in, so a sample is never split between two writes. With the
        // header, the first flush comes after (65536 - 44) / 2 = 32746 samples.
        if (buffer_.size() >= kWavBufferBytes && !flush()) return false;
    }
    samples_ += count;
    return true;
}

bool WavWriter::finish(std::string* error) {
    // True when open() failed or was never called, and also after a finish() or abandon() that
    // closed the output. An earlier failure has its own reason and is reported further down.
    if (error_.empty() && !out_.is_open()) {
        if (error) *error = "the WAV was not opened";
        return false;
    }
    // The rest of the buffer goes first. Then the real header replaces the first one, which has
    // the same 44 bytes, so no sound moves. A stream keeps the header it began with.
    if (error_.empty() && flush() && out_.seekable()) {
        const auto header = wav_header(samples_, rate_);
        out_.write_at(0, header.data(), header.size());
    }
    if (!error_.empty()) {
        if (error) *error = error_;
        return false;
    }
    std::string why;
    if (!out_.commit(&why)) {
        stop(why);
        if (error) *error = error_;
        return false;
    }
    return true;
}

// Only the output and the buffer are dropped; error_ and samples_ stay until the next open().
void WavWriter::abandon() {
    out_.abandon();
    buffer_.clear();
}

bool write_wav(const std::string& path, const int16_t* samples, size_t count, uint32_t rate,
               std::string* error) {
    WavWriter w;
    if (!w.open(path, rate, kUserOutput, error)) return false;
    // The result is not needed here: a failure is kept in the writer, and finish() returns it.
    w.add(samples, count);
    return w.finish(error);
}

bool read_wav(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate,
              std::string* error) {
    std::string file;
    // The limit is the largest sound plus 64 bytes, enough for the 44-byte header that WavWriter
    // makes.
    if (!hostio::read_regular(path, size_t(kWavMaxSamples) * 2 + 64, &file, error)) return false;
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    file.clear();
    auto u32 = [&](size_t o) {
        return uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
               uint32_t(bytes[o + 3]) << 24;
    };
    auto u16 = [&](size_t o) { return uint16_t(bytes[o] | bytes[o + 1] << 8); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) ||
        std::memcmp(bytes.data() + 8, "WAVE", 4))
        return fail(error, shown(path) + ": not a WAV file");
    size_t o = 12;
    bool have_fmt = false;
    // Walks the chunks, each with a 4-byte name and a 4-byte size. It goes on only while a whole
    // chunk header is left.
    while (o + 8 <= bytes.size()) {
        uint32_t size = u32(o + 4);
        size_t body = o + 8;
        // A size that runs past the end is cut to the bytes present. This is how a stream header's
        // 0xFFFFFFFF comes to mean all the rest.
        if (body + size > bytes.size()) size = uint32_t(bytes.size() - body);
        if (!std::memcmp(bytes.data() + o, "fmt ", 4) && size >= 16) {
            if (u16(body) != 1 || u16(body + 2) != 1 || u16(body + 14) != 16)
                return fail(error, shown(path) + ": not 16-bit mono PCM");
            *rate = u32(body + 4);
            have_fmt = true;
        } else if (!std::memcmp(bytes.data() + o, "data", 4) && have_fmt) {
            // An odd last byte is left out. A data chunk counts only after the format was checked,
            // and the first such chunk ends the reading.
            samples->resize(size / 2);
            for (size_t i = 0; i < size / 2; ++i) (*samples)[i] = int16_t(u16(body + 2 * i));
            return true;
        }
        // Chunks start at even offsets, so an odd size has one padding byte: a body of 5 bytes
        // moves on by 6.
        o = body + size + (size & 1);
    }
    return fail(error, shown(path) + ": no sound data");
}

}  // namespace pc
