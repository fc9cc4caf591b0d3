// Fuzz target: the input is the memory knob (two bytes, fuzz_common.h) and then the whole
// archive file. The archive is opened, and each of its first members is opened by index
// and by name, read in pieces, sought and closed. The directory buffer's refill needs a
// directory longer than the buffer's 4,096 bytes, so an input longer than libFuzzer's
// default limit (a seed holds one; scripts/fuzz allows 64 KiB). A buffer shrunk by the
// memory knob is never refilled: the names copied before the refill would need more
// memory than the buffer left free.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive/pak.h"
#include "pc/dos.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace archive;
    const uint32_t left = fuzz::memory_knob(data, size);
    if (size > 200000) return 0;
    fuzz::prepare(std::vector<uint8_t>(data, data + size));
    fuzz::leave_memory(left);
    const uint32_t before = dos::free_memory();
    // The last byte chooses the read piece and the CRC setting; it is part of the archive
    // too, which does no harm.
    const uint8_t knob = size ? data[size - 1] : 0;
    pak.PakCrcFlag = knob & 1;
    const int32_t piece = (knob & 0x80) ? 1 + (knob & 0x7F) * 517 : 64001;
    const int16_t n = pakopen("F.PAK");
    for (int16_t i = 0; i < n && i < 8; ++i) {
        PFILE* f = pakfopennum(i);
        if (!f) continue;
        const std::string name = f->Name;
        fuzz::drain(f, piece, 300000);
        pakfseek(f, 7);
        pakfseek(f, 3);
        fuzz::drain(f, 999, 2000);
        PFILE* g = pakfopenname(name.c_str());
        if (g) fuzz::drain(g, 321, 5000);
        pakfclose(f);
    }
    pakgeterror();
    fuzz::finish(before);
    return 0;
}
