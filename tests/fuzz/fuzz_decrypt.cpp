// Fuzz target: decryption followed by decoding. Input: the memory knob (two bytes,
// fuzz_common.h), one byte of settings, three bytes of content length, a password length
// byte and the password, then the plain member data with its 12-byte encryption header in
// front. The target encrypts it under the password,
// so the reader's decryption sees well-formed cipher text; the check against the CRC field
// passes unless the settings ask for a mismatch.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/crypt.h"
#include "archive/pak.h"
#include "pc/dos.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace archive;
    const uint32_t left = fuzz::memory_knob(data, size);
    if (size < 5 || size > 100000) return 0;
    const uint8_t knob = data[0];
    const uint32_t usize =
        (uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16) % 300000;
    size_t pw_len = data[4] % 16;
    if (5 + pw_len > size) pw_len = size - 5;
    const uint8_t* pw = data + 5;
    const uint8_t* plain = pw + pw_len;
    const size_t plain_size = size - 5 - pw_len;

    uint32_t crc = 0x1234;
    if (plain_size >= 12) crc |= uint32_t(plain[10]) << 16 | uint32_t(plain[11]) << 24;
    if (knob & 0x40) crc ^= 0x00010000;  // a header that does not match
    CryptKeys keys;
    for (size_t i = 0; i < pw_len; ++i) keys.update(pw[i]);
    std::vector<uint8_t> cipher(plain_size);
    for (size_t i = 0; i < plain_size; ++i) cipher[i] = keys.encrypt(plain[i]);

    const uint16_t method = (knob & 1) ? 6 : 0;
    const uint16_t flag = uint16_t(1 | (knob & 6));
    fuzz::prepare(fuzz::one_member(uint32_t(plain_size), usize, crc, flag, method, cipher.data(),
                                   cipher.size()));
    fuzz::leave_memory(left);
    const uint32_t before = dos::free_memory();
    static const int16_t kBlocks[4] = {2048, 3, 17, 1000};
    pak.PakIoBufSize = kBlocks[(knob >> 3) & 3];
    if (pakopen("F.PAK") == 1) {
        if (pw_len && !paksetpassword(pw, int16_t(pw_len))) __builtin_trap();
        if (PFILE* f = pakfopenname("m")) {
            const uint32_t got = fuzz::drain(f, (knob & 0x80) ? 777 : 64001, usize);
            if (got > usize) __builtin_trap();
            pakfseek(f, 1);
            fuzz::drain(f, 4096, 8192);
        }
    }
    pakgeterror();
    fuzz::finish(before);
    return 0;
}
