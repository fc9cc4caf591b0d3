// Shared set-up of the reader's fuzz targets: every input is written as an archive file
// into a private directory and read through a freshly booted virtual PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/pak.h"

namespace fuzz {

// Writes `file` as "F.PAK" into a private directory, on which the machine is booted once
// (600 KiB free); the reader's state starts from its initial values.
void prepare(const std::vector<uint8_t>& file);

// The memory knob: the first two bytes of an input (little-endian) say how much DOS memory
// the reader finds free. With bit 15 clear the reader has the machine's 600 KiB; with it
// set, bits 0-14 are the bytes left free (0 to 32,767), so every allocation of the reader
// (CRC table, work buffer, directory table and names, the directory buffer that shrinks
// to what is free, handles, blocks, decoder state and window, the seek's scratch buffer)
// can be the one that fails. Takes the two bytes off the input; kAllMemory when the input
// is shorter or bit 15 is clear.
inline constexpr uint32_t kAllMemory = 0xFFFFFFFFu;
uint32_t memory_knob(const uint8_t*& data, size_t& size);

// After prepare(): takes one block of DOS memory so that about `left` bytes stay free (to
// the 16-byte paragraph; nothing is taken for kAllMemory or when less is free). finish()
// gives it back.
void leave_memory(uint32_t left);

// Reads a member to its end in pieces of `piece` bytes (at most 70,000), at most
// `limit` bytes in all; returns the bytes delivered.
uint32_t drain(archive::PFILE* f, int32_t piece, uint32_t limit);

// Closes the archive and resets the reader; aborts when DOS memory was not all given back
// (free_before is measured after leave_memory); then gives back what leave_memory took.
void finish(uint32_t free_before);

// A one-member archive around member data.
std::vector<uint8_t> one_member(uint32_t csize, uint32_t usize, uint32_t crc, uint16_t flag,
                                uint16_t method, const uint8_t* data, size_t size);

}  // namespace fuzz
