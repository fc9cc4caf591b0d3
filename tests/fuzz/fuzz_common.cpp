#include "tests/fuzz/fuzz_common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostio/files.h"
#include "pc/dos.h"
#include "pc/host.h"

namespace fuzz {

namespace {

// A fixed array, not a string: the clean-up at exit must not outlive its name.
char g_directory[64];

void remove_directory() {
    std::string file = std::string(g_directory) + "/F.PAK";
    std::remove(file.c_str());
    ::rmdir(g_directory);
}

std::string directory() {
    if (!g_directory[0]) {
        std::snprintf(g_directory, sizeof g_directory, "%s", "/tmp/pak_fuzz_XXXXXX");
        if (!::mkdtemp(g_directory)) std::abort();
        std::atexit(remove_directory);
    }
    return g_directory;
}

// The block leave_memory holds until finish().
void* g_hold = nullptr;

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

void prepare(const std::vector<uint8_t>& file) {
    const std::string path = directory() + "/F.PAK";
    const std::string_view bytes(reinterpret_cast<const char*>(file.data()), file.size());
    if (!hostio::write_file(path, bytes, {.replace = true, .sync = false}, nullptr)) std::abort();
    archive::pak = {};
    // One boot serves every input: finish() makes sure each gives all memory back.
    static bool booted = false;
    if (!booted) {
        pc::BootOptions o;
        o.dir = directory();
        o.memory = 600 * 1024;
        pc::boot(o);
        booted = true;
    }
}

uint32_t memory_knob(const uint8_t*& data, size_t& size) {
    if (size < 2) return kAllMemory;
    const uint16_t v = uint16_t(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    return (v & 0x8000) ? uint32_t(v & 0x7FFF) : kAllMemory;
}

void leave_memory(uint32_t left) {
    const uint32_t free = dos::free_memory();
    if (g_hold || left == kAllMemory || free < left + 32) return;
    // A block of n bytes costs its paragraphs and one of arena header.
    const uint32_t take = (free - left) / 16 * 16 - 16;
    g_hold = dos::alloc(take);
    if (!g_hold) std::abort();
}

uint32_t drain(archive::PFILE* f, int32_t piece, uint32_t limit) {
    static std::vector<uint8_t> buf(70000);
    if (piece < 1) piece = 1;
    if (piece > 70000) piece = 70000;
    uint32_t total = 0;
    while (total < limit) {
        const int32_t got = archive::pakfread(f, buf.data(), piece);
        if (got < 0 || got > piece) std::abort();
        total += uint32_t(got);
        if (got < piece) break;
    }
    return total;
}

void finish(uint32_t free_before) {
    archive::pakclose();
    if (dos::free_memory() != free_before) std::abort();
    archive::pak = {};
    dos::free(g_hold);
    g_hold = nullptr;
}

std::vector<uint8_t> one_member(uint32_t csize, uint32_t usize, uint32_t crc, uint16_t flag,
                                uint16_t method, const uint8_t* data, size_t size) {
    std::vector<uint8_t> b;
    put16(b, 1);
    put32(b, 0);
    put32(b, 6 + 6 + 1);
    put16(b, 1);
    b.push_back('M');
    put32(b, csize);
    put32(b, usize);
    put32(b, crc);
    put16(b, flag);
    put16(b, method);
    b.insert(b.end(), data, data + size);
    return b;
}

}  // namespace fuzz
