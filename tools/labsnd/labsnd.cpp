// labsnd: converts a PCM WAV file (8, 16, 24 or 32-bit integer or 32-bit float, any
// number of channels, mixed to mono) into the labyrinth's loudspeaker sound format.
//
//   labsnd [--force] IN.wav OUT.snd
//
// An existing OUT is replaced only with --force (the build gives it).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostio/files.h"
#include "hostio/text.h"
#include "tools/labsnd/sound_encoder.h"

namespace {

int fail(const std::string& msg) {
    std::fprintf(stderr, "labsnd: %s\n", msg.c_str());
    return 1;
}

uint32_t le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads the samples of a WAV file mixed to mono in [-1, 1]; an empty string on success.
std::string read_wav(const std::vector<uint8_t>& f, std::vector<float>& out, double& rate) {
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 ||
        std::memcmp(f.data() + 8, "WAVE", 4) != 0) {
        return "not a RIFF WAVE file";
    }
    uint16_t format = 0, channels = 0, bits = 0;
    bool have_fmt = false;
    size_t p = 12;
    while (p + 8 <= f.size()) {
        const uint32_t size = le(&f[p + 4], 4);
        const size_t body = p + 8;
        if (body + size > f.size()) return "chunk runs past the end of the file";
        if (std::memcmp(&f[p], "fmt ", 4) == 0 && size >= 16) {
            format = uint16_t(le(&f[body], 2));
            channels = uint16_t(le(&f[body + 2], 2));
            rate = le(&f[body + 4], 4);
            bits = uint16_t(le(&f[body + 14], 2));
            if (format == 0xFFFE && size >= 26) format = uint16_t(le(&f[body + 24], 2));
            have_fmt = true;
        } else if (std::memcmp(&f[p], "data", 4) == 0) {
            if (!have_fmt) return "data chunk before the fmt chunk";
            const bool fl = format == 3 && bits == 32;
            if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !fl) {
                return "only PCM integer or 32-bit float samples are read";
            }
            if (channels == 0 || rate <= 0) return "bad fmt chunk";
            const size_t bps = bits / 8;
            const size_t frames = size / (bps * channels);
            out.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                double sum = 0;
                for (size_t c = 0; c < channels; ++c) {
                    const uint8_t* s = &f[body + (i * channels + c) * bps];
                    double v;
                    if (fl) {
                        float x;
                        std::memcpy(&x, s, 4);
                        v = x;
                    } else if (bits == 8) {
                        v = (s[0] - 128) / 128.0;
                    } else {
                        const uint32_t u = le(s, int(bps)) << (32 - bits);
                        v = double(int32_t(u)) / 2147483648.0;
                    }
                    sum += v;
                }
                out[i] = float(sum / channels);
            }
            return "";
        }
        p = body + size + (size & 1);
    }
    return "no data chunk";
}

// A sound of the format holds at most 65,535 bytes, some seconds: a WAV of those
// seconds is far below this.
constexpr size_t kMaxWav = 256u << 20;

}  // namespace

int main(int argc, char** argv) {
    if (!hostio::start_process(&argc, &argv)) return 2;
    std::vector<std::string> args;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--force") == 0) {
            force = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: labsnd [--force] IN.wav OUT.snd\n");
        return 2;
    }
    std::string text, error;
    if (!hostio::read_regular(args[0], kMaxWav, &text, &error)) return fail(error);
    const std::vector<uint8_t> file(text.begin(), text.end());
    std::vector<float> samples;
    double rate = 0;
    const std::string err = read_wav(file, samples, rate);
    const std::string in = hostio::printable(args[0]);
    if (!err.empty()) return fail(in + ": " + err);
    const std::vector<uint8_t> bytes = labsnd::pack_levels(labsnd::to_levels(samples, rate));
    if (bytes.size() > labsnd::kMaxBytes) {
        return fail(in + ": too long (" + std::to_string(bytes.size()) + " bytes, at most 65535)");
    }
    const std::string_view out(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!hostio::write_file(args[1], out, {.replace = force}, &error)) return fail(error);
    return 0;
}
