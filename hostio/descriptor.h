// The calls on descriptors that hostio's shared code (growing_file.cpp) makes, given by each
// host system's side (posix/files.cpp, windows/files.cpp). Not for use outside hostio.
#pragma once

#include <cstdint>
#include <string>

namespace hostio::descriptor {

// Creates `path` for writing, exclusively: anything already there under that name (a file,
// a symbolic link, even a dangling one) is refused, never replaced or followed. The
// descriptor, or -1 with errno set (EEXIST for a name that is taken).
int create_exclusive(const std::string& path);

// Cuts the file to `size` bytes; false with errno set.
bool truncate_to(int fd, uint64_t size);

}  // namespace hostio::descriptor
