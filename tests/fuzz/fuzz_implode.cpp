// Fuzz target: imploded member data. Input: the memory knob (two bytes, fuzz_common.h),
// one byte of settings (window, literal tree, block size, read piece), three bytes of
// content length, then the member data (tree descriptions and compressed stream), wrapped
// into a one-member archive.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/pak.h"
#include "pc/dos.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace archive;
    const uint32_t left = fuzz::memory_knob(data, size);
    if (size < 4 || size > 100000) return 0;
    const uint8_t knob = data[0];
    const uint32_t usize =
        (uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) % 300000;
    const uint16_t flag = uint16_t(knob & 6);
    fuzz::prepare(fuzz::one_member(uint32_t(size - 4), usize, 0, flag, 6, data + 4, size - 4));
    fuzz::leave_memory(left);
    const uint32_t before = dos::free_memory();
    static const int16_t kBlocks[4] = {2048, 1, 9, 700};
    static const int32_t kPieces[4] = {64001, 1, 321, 4096};
    pak.PakIoBufSize = kBlocks[(knob >> 3) & 3];
    pak.PakCrcFlag = 1;
    if (pakopen("F.PAK") == 1) {
        if (PFILE* f = pakfopennum(0)) {
            const uint32_t got = fuzz::drain(f, kPieces[(knob >> 5) & 3], usize);
            if (got > usize) __builtin_trap();
            if (knob & 0x80) {
                pakfseek(f, got / 2);
                fuzz::drain(f, 5000, usize);
            }
        }
    }
    pakgeterror();
    fuzz::finish(before);
    return 0;
}
