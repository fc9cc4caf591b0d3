// Names compared as the file system sees them: two names of one file (through a symbolic
// link, a hard link, "..", a bind mount) are the same file, and a folder lies inside another
// when one of the folders above it is that folder.
#pragma once

#include <string>

namespace hostio {

// Both names exist and are the same file (one device, one inode).
bool same_file(const std::string& a, const std::string& b);

// `path` (which need not exist yet) lies inside the existing folder `folder`, at any depth:
// some existing folder above it, links followed, is `folder`. A name is not inside itself.
bool lies_inside(const std::string& path, const std::string& folder);

}  // namespace hostio
