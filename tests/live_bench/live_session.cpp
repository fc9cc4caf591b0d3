#include "tests/live_bench/live_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/process_cpu.h"

namespace live {

namespace fs = std::filesystem;

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

namespace {

void sleep_ms(double ms) {
    timespec ts{time_t(ms / 1000), long(std::fmod(ms, 1000.0) * 1e6)};
    nanosleep(&ts, nullptr);
}

// Ends a child: SIGTERM, then SIGKILL when it has not gone after `grace` seconds.
// Returns its status (128 + signal when killed).
int end_child(pid_t pid, double grace) {
    int st = 0;
    kill(pid, SIGTERM);
    const int64_t until = monotonic_ns() + int64_t(grace * 1e9);
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (monotonic_ns() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            break;
        }
        sleep_ms(5);
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Errors on a window that has just gone (BadWindow, BadDrawable, BadMatch) are
// expected while a program ends; they must not stop the bench.
int quiet_errors(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// XServer

XServer::~XServer() {
    stop();
}

bool XServer::start(int width, int height, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_ = fork();
    if (pid_ < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    const int64_t until = monotonic_ns() + 20 * int64_t(1000000000);
    while (monotonic_ns() < until) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        *error = "Xvfb did not start (is the xvfb package installed?)";
        stop();
        return false;
    }
    display_ = ":" + number;
    return true;
}

void XServer::stop() {
    if (pid_ > 0) end_child(pid_, 5);
    pid_ = -1;
}

// ---------------------------------------------------------------------------------------
// Process

Process::~Process() {
    kill_now();
}

bool Process::start(const Launch& l, const std::string& display, std::string* error) {
    err_file_ = l.dir + "/stderr.txt";
    pid_ = fork();
    if (pid_ < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid_ == 0) {
        if (chdir(l.dir.c_str()) != 0) _exit(127);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        if (err >= 0) dup2(err, 2);
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        for (const auto& [k, v] : l.env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(l.program.c_str()));
        for (const std::string& a : l.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(l.program.c_str(), argv.data());
        _exit(127);
    }
    return true;
}

bool Process::ended() {
    if (pid_ <= 0) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    pid_ = -1;
    return true;
}

bool Process::wait_end(double seconds) {
    const int64_t until = monotonic_ns() + int64_t(seconds * 1e9);
    while (!ended()) {
        if (monotonic_ns() > until) return false;
        sleep_ms(5);
    }
    return true;
}

void Process::kill_now() {
    if (pid_ <= 0) return;
    status_ = end_child(pid_, 3);
    pid_ = -1;
}

std::string Process::errors() const {
    std::ifstream in(err_file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int64_t Process::cpu_ns() const {
    return test_support::process_cpu_ns(pid_);
}

// ---------------------------------------------------------------------------------------
// Observer

#define DPY static_cast<Display*>(dpy_)

Observer::~Observer() {
    if (!dpy_) return;
    if (shm_image_) {
        auto* info = static_cast<XShmSegmentInfo*>(shm_info_);
        XShmDetach(DPY, info);
        XDestroyImage(static_cast<XImage*>(shm_image_));
        shmdt(shm_addr_);
        delete info;
    }
    XCloseDisplay(DPY);
}

bool Observer::connect(const std::string& display, std::string* error) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) {
        *error = "cannot open display " + display;
        return false;
    }
    XSetErrorHandler(quiet_errors);
    int major = 0, minor = 0, ev = 0, err = 0;
    if (!XDamageQueryExtension(DPY, &damage_event_, &damage_error_)) {
        *error = "the X server has no Damage extension";
        return false;
    }
    if (!XTestQueryExtension(DPY, &ev, &err, &major, &minor)) {
        *error = "the X server has no XTest extension";
        return false;
    }
    return true;
}

namespace {

// The process id a window's client gave in _NET_WM_PID, or -1.
long window_pid(Display* d, Window w) {
    static Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

Window find_by_pid(Display* d, Window parent, pid_t pid, int depth) {
    Window root, up, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (window_pid(d, kids[i]) == pid && XGetWindowAttributes(d, kids[i], &a) &&
            a.map_state == IsViewable)
            found = kids[i];
        else if (depth > 0)
            found = find_by_pid(d, kids[i], pid, depth - 1);
    }
    if (kids) XFree(kids);
    return found;
}

}  // namespace

bool Observer::find_window(pid_t pid, double seconds) {
    const int64_t until = monotonic_ns() + int64_t(seconds * 1e9);
    while (monotonic_ns() < until) {
        window_ = find_by_pid(DPY, DefaultRootWindow(DPY), pid, 2);
        if (window_) return watch_damage();
        sleep_ms(20);
    }
    return false;
}

bool Observer::watch_damage() {
    XWindowAttributes a;
    if (!XGetWindowAttributes(DPY, window_, &a)) return false;
    width_ = a.width;
    height_ = a.height;
    XSelectInput(DPY, window_, StructureNotifyMask);
    damage_ = XDamageCreate(DPY, window_, XDamageReportNonEmpty);
    XSync(DPY, False);
    gone_ = false;
    frames_.clear();
    return true;
}

void Observer::handle_events(bool* frame_seen) {
    while (XPending(DPY)) {
        XEvent e;
        XNextEvent(DPY, &e);
        const int64_t t = monotonic_ns();
        if (e.type == damage_event_ + XDamageNotify) {
            // The damage is taken away at once, so that the next drawing reports again.
            XDamageSubtract(DPY, damage_, None, None);
            if (frames_.empty() || t - frames_.back() >= kSameFrameNs) {
                frames_.push_back(t);
                *frame_seen = true;
            }
        } else if (e.type == DestroyNotify && e.xdestroywindow.window == window_) {
            gone_ = true;
        } else if (e.type == ConfigureNotify && e.xconfigure.window == window_) {
            width_ = e.xconfigure.width;
            height_ = e.xconfigure.height;
        }
    }
    XFlush(DPY);
}

std::vector<int64_t> Observer::frames_until(int64_t until_ns, bool first_only) {
    const size_t before = frames_.size();
    for (;;) {
        bool seen = false;
        handle_events(&seen);
        if ((seen && first_only) || gone_) break;
        const int64_t left = until_ns - monotonic_ns();
        if (left <= 0) break;
        pollfd p{ConnectionNumber(DPY), POLLIN, 0};
        timespec ts{time_t(left / 1000000000), long(left % 1000000000)};
        if (ppoll(&p, 1, &ts, nullptr) < 0 && errno != EINTR) break;
        if (p.revents & (POLLHUP | POLLERR)) {
            gone_ = true;
            break;
        }
    }
    return std::vector<int64_t>(frames_.begin() + long(before), frames_.end());
}

bool Observer::grab_area(Image& out, int x, int y, int w, int h) {
    XImage* img = XGetImage(DPY, window_, x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return false;
    out.width = w;
    out.height = h;
    out.pixels.resize(size_t(w) * size_t(h));
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out.pixels[size_t(j) * size_t(w) + size_t(i)] =
                uint32_t(XGetPixel(img, i, j)) & 0xFFFFFFu;
    XDestroyImage(img);
    return true;
}

bool Observer::grab(Image& out) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(DPY, window_, &a)) return false;
    XImage* img = static_cast<XImage*>(shm_image_);
    if (!img || img->width != a.width || img->height != a.height) {
        if (img) {
            auto* info = static_cast<XShmSegmentInfo*>(shm_info_);
            XShmDetach(DPY, info);
            XDestroyImage(img);
            shmdt(shm_addr_);
            delete info;
            shm_image_ = nullptr;
        }
        auto* info = new XShmSegmentInfo{};
        img = XShmCreateImage(DPY, a.visual, unsigned(a.depth), ZPixmap, nullptr, info,
                              unsigned(a.width), unsigned(a.height));
        if (!img) {
            delete info;
            return false;
        }
        shm_id_ = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * size_t(img->height),
                         IPC_CREAT | 0600);
        shm_addr_ = shmat(shm_id_, nullptr, 0);
        // Marked for removal now: it goes when both sides have detached.
        shmctl(shm_id_, IPC_RMID, nullptr);
        info->shmid = shm_id_;
        info->shmaddr = img->data = static_cast<char*>(shm_addr_);
        info->readOnly = False;
        XShmAttach(DPY, info);
        shm_image_ = img;
        shm_info_ = info;
    }
    if (!XShmGetImage(DPY, window_, img, 0, 0, AllPlanes)) return false;
    out.width = img->width;
    out.height = img->height;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < img->height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
        uint32_t* o = &out.pixels[size_t(y) * size_t(out.width)];
        for (int x = 0; x < img->width; ++x) o[x] = row[x] & 0xFFFFFFu;
    }
    return true;
}

void Observer::key(const char* keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(DPY, XStringToKeysym(keysym));
    XTestFakeKeyEvent(DPY, code, down ? True : False, CurrentTime);
    XFlush(DPY);
}

void Observer::pointer_to(int x, int y) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(DPY, window_, DefaultRootWindow(DPY), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(DPY, DefaultScreen(DPY), rx, ry, CurrentTime);
    XFlush(DPY);
}

void Observer::pointer_by(int dx, int dy) {
    XTestFakeRelativeMotionEvent(DPY, dx, dy, CurrentTime);
    XFlush(DPY);
}

bool Observer::pointer_at(int* x, int* y) {
    Window root, child;
    int rx, ry;
    unsigned int mask;
    return XQueryPointer(DPY, window_, &root, &child, &rx, &ry, x, y, &mask);
}

void Observer::focus() {
    XSetInputFocus(DPY, window_, RevertToPointerRoot, CurrentTime);
    XSync(DPY, False);
}

void Observer::kill_window() {
    XKillClient(DPY, window_);
    XSync(DPY, False);
}

#undef DPY

// ---------------------------------------------------------------------------------------
// Files

TempDir::TempDir(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool copy_into(const std::string& from, const std::string& dir) {
    std::error_code ec;
    fs::copy_file(from, fs::path(dir) / fs::path(from).filename(), ec);
    return !ec;
}

}  // namespace live
