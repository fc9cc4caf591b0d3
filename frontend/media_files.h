// Files the front ends write: the screen as PNG (libpng) and the speaker as WAV. Both go
// through hostio::Output: a new file appears under its name only when it is whole, a
// device or FIFO is written through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "pc/screen.h"

namespace pc {

// A file the user named on the command line or in a script: an existing regular file of
// that name is replaced (the user asked for that name).
inline constexpr hostio::OutputOptions kUserOutput{true, true};

// Writes width x height 0xAARRGGBB pixels as an 8-bit RGB PNG. false (and *error) on
// failure; the name is then left as it was.
bool write_png(const std::string& path, const uint32_t* argb, int width, int height,
               std::string* error = nullptr, const hostio::OutputOptions& options = kUserOutput);

// Reads a PNG into 0xAARRGGBB pixels (any colour type libpng can expand to RGBA). Only a
// regular file is read: a FIFO or a device is refused at once. A file larger than
// kMaxPngBytes, or a picture wider or higher than kMaxPngSide, is refused before its
// pixels are decoded (a small file may declare a huge picture).
inline constexpr size_t kMaxPngBytes = 64u << 20;
inline constexpr int kMaxPngSide = 4096;
bool read_png(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height,
              std::string* error = nullptr);

// A picture of colour indexes 0..15, row by row.
struct IndexedImage {
    int width = 0, height = 0;
    std::vector<uint8_t> index;
};

// The index of the colour nearest 0xRRGGBB `rgb` among the 16 of `palette` (6-bit EGA
// colours), by squared distance in RGB; the lowest index of equally near ones.
uint8_t nearest_colour(uint32_t rgb, const std::array<uint8_t, 16>& palette);

enum class ColourMatch {
    nearest,  // each pixel takes the nearest colour of the palette
    exact,    // each pixel must have one of the palette's colours
};

// Reads a PNG (as read_png) into indexes of `palette`'s 16 colours (6-bit EGA colours),
// each pixel composited over black by its alpha first. With `exact`, a pixel of another
// colour refuses the file, and *error names the first. With want_width and want_height
// given, a PNG of another size is refused before its pixels are decoded. Messages name the
// file.
bool read_indexed_png(const std::string& path, const std::array<uint8_t, 16>& palette,
                      ColourMatch match, IndexedImage* image, std::string* error,
                      int want_width = 0, int want_height = 0);

// The visible screen of the running machine, palette applied, as PNG.
bool write_screenshot(const std::string& path, std::string* error = nullptr,
                      const hostio::OutputOptions& options = kUserOutput);

// A file name with text put before its extension: "dir/end.png", "-x" -> "dir/end-x.png"
// (at the end when the last path part has no dot).
std::string insert_before_extension(const std::string& name, const std::string& text);

// The name of frame `frame` of --screenshot-every: "dir/end.png", 60 -> "dir/end-000060.png".
std::string numbered_frame_name(const std::string& name, uint64_t frame);

// The 44-byte header of a 16-bit mono PCM WAV holding `samples` samples at `rate`. Its
// two size fields are 32 bits: the RIFF size is 36 + 2 x samples, so a WAV holds at most
// kWavMaxSamples. kWavStream (more than any file holds) gives the header of a stream of
// unknown length: both sizes at 0xFFFFFFFF, which readers take as "up to the end".
inline constexpr uint64_t kWavMaxSamples = (0xFFFFFFFFull - 36) / 2;
inline constexpr uint64_t kWavStream = ~uint64_t(0);
std::array<uint8_t, 44> wav_header(uint64_t samples, uint32_t rate);

// The speaker's sound written to a WAV file while a run goes on, so that memory stays the
// same however long the run is. A regular file gets its header completed when finish()
// puts it in place; a FIFO, a device or "-" cannot be written at an offset and gets the
// header of a stream (kWavStream). Sound beyond kWavMaxSamples is an error, not a file with
// wrong sizes.
class WavWriter {
  public:
    bool open(const std::string& path, uint32_t rate, const hostio::OutputOptions& options,
              std::string* error);
    // Appends samples. false once the WAV has failed (a write error, or more sound than
    // the format holds): nothing more is kept and error() says why.
    bool add(const int16_t* samples, size_t count);
    // Completes the header and puts the file under its name; false with *error when it
    // failed before or fails now (the name is then left as it was).
    bool finish(std::string* error);
    void abandon();

    bool is_open() const { return out_.is_open() && error_.empty(); }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    uint64_t samples() const { return samples_; }
    // Fewer samples than the format holds, for tests of what happens at the limit.
    void set_limit(uint64_t max_samples) { limit_ = max_samples; }

  private:
    bool flush();
    void stop(std::string why);

    hostio::Output out_;
    uint32_t rate_ = 0;
    std::vector<uint8_t> buffer_;
    uint64_t samples_ = 0;
    uint64_t limit_ = kWavMaxSamples;
    std::string error_;
};

// 16-bit mono PCM WAV, the whole sound at once (through WavWriter).
bool write_wav(const std::string& path, const int16_t* samples, size_t count, uint32_t rate,
               std::string* error = nullptr);

// Reads a 16-bit mono PCM WAV written by write_wav (or any plain PCM file of that
// form). Only a regular file is read.
bool read_wav(const std::string& path, std::vector<int16_t>* samples, uint32_t* rate,
              std::string* error = nullptr);

}  // namespace pc
