// What a program's main does first: its standard descriptors open before any file is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostio/files.h"

namespace {

bool is_dev_null(int fd) {
    struct stat st, null_st;
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null_st) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null_st.st_rdev;
}

// In a child, each set of closed descriptors: afterwards 0, 1 and 2 are open, the closed
// ones on /dev/null, the open ones untouched, and the next file gets descriptor 3 or more.
TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullBeforeAnyFile) {
    const int kept = ::open("/proc/self/exe", O_RDONLY);  // not /dev/null: shows it is kept
    ASSERT_GE(kept, 0);
    for (const unsigned closed : {0b001u, 0b010u, 0b100u, 0b110u, 0b111u, 0b101u}) {
        SCOPED_TRACE(closed);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int fd = 0; fd <= 2; ++fd) {
                ::dup2(kept, fd);
                if (closed & (1u << fd)) ::close(fd);
            }
            if (!hostio::start_process()) ::_exit(10);
            for (int fd = 0; fd <= 2; ++fd)
                if (is_dev_null(fd) != bool(closed & (1u << fd))) ::_exit(20 + fd);
            const int next = ::open("/proc/self/exe", O_RDONLY);
            ::_exit(next > 2 ? 0 : 30);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::close(kept);
}

// The cores a tool takes by default are those the process may run on: a process held to
// one core (as `taskset -c N` holds it) counts one, and at most the machine's.
TEST(UsableCores, AreTheProcessorsTheProcessMayRunOn) {
    const unsigned all = hostio::usable_cores();
    EXPECT_GE(all, 1u);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(3);
        ::_exit(hostio::usable_cores() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a process held to one core counts " << all;
}

}  // namespace
