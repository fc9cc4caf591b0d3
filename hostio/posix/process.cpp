/*
 * Runs a child program through posix_spawn and collects what it writes through two pipes. The
 * calling thread does everything in a fixed order: make the pipes, spawn, close its own write
 * ends, drain both pipes to their ends, then reap the child. Calls share no state here, since
 * descriptors and buffers are locals.
 */
#include "hostio/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace hostio {

namespace {

// A pipe whose ends no other child inherits (close-on-exec from the start: another thread
// may spawn between pipe and spawn).
bool make_pipe(int fds[2]) {
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

// The -1 makes a second call harmless and tells drain that the stream has ended.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads both pipes to their ends, keeping at most max_bytes of each.
void drain(int out_fd, int err_fd, size_t max_bytes, std::string* out, std::string* err) {
    int fds[2] = {out_fd, err_fd};
    std::string* into[2] = {out, err};
    char buffer[16384];
    while (fds[0] >= 0 || fds[1] >= 0) {
        // The set is rebuilt each round from the streams still open. With only the error pipe
        // left, p[0] has which[0] = 1.
        pollfd p[2];
        nfds_t n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            p[n] = {fds[i], POLLIN, 0};
            which[n++] = i;
        }
        if (::poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t k = 0; k < n; ++k) {
            // A hang-up also leads to a read, because buffered bytes may remain; the end shows as
            // a read of 0.
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int i = which[k];
            const ssize_t got = ::read(fds[i], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                close_fd(fds[i]);
                continue;
            }
            // With a limit of 1000, 900 held and 300 read, room is 100. Once full it is 0, yet
            // reading goes on.
            const size_t room = max_bytes - std::min(max_bytes, into[i]->size());
            into[i]->append(buffer, std::min(room, size_t(got)));
        }
    }
    for (int& fd : fds) close_fd(fd);
}

}  // namespace

ProcessEnd run_process(const std::vector<std::string>& argv, size_t max_bytes) {
    ProcessEnd end;
    if (argv.empty()) {
        end.error = "no program to run";
        return end;
    }
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (!make_pipe(out) || !make_pipe(err)) {
        end.error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close_fd(out[0]), close_fd(out[1]);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so the message uses `spawned`, not errno.
    const int spawned =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, drain would never see the end of that pipe.
    close_fd(out[1]);
    close_fd(err[1]);
    if (spawned != 0) {
        end.error = argv[0] + ": cannot start it: " + std::strerror(spawned);
        close_fd(out[0]), close_fd(err[0]);
        return end;
    }
    end.started = true;
    drain(out[0], err[0], max_bytes, &end.out, &end.err);
    int status = 0;
    // Waiting comes after draining: a child blocked on a full pipe would never exit.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            end.error = std::string("cannot wait for the child: ") + std::strerror(errno);
            return end;
        }
    }
    if (WIFEXITED(status)) {
        end.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

bool standard_error_is_terminal() {
    return ::isatty(2) == 1;
}

}  // namespace hostio
