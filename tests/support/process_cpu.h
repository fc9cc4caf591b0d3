// What a process has cost, read from outside as a user's tools read it.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace test_support {

// User plus system CPU time of process `pid` (all its threads), in ns, from
// /proc/PID/stat; -1 when there is no such process.
int64_t process_cpu_ns(pid_t pid);

}  // namespace test_support
