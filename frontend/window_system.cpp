// The window's host-system side on Linux: Xlib under SDL's X11 driver.
#include "frontend/window_system.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/realtime_host.h"
#include "pc/host.h"

namespace pc {

// ---------------------------------------------------------------------------------------
// The window destroyed by another client

namespace {

// Only the window's thread makes X requests and closes the display, so only it runs the
// error handler.
struct WatchedWindow {
    bool installed = false;
    int (*previous)(Display*, XErrorEvent*) = nullptr;
    ::Window window = 0;  // the server's id: the same on every connection of ours
    void (*lost)(void*) = nullptr;
    void* context = nullptr;
    bool gone = false;
};
WatchedWindow watched;

// The SDL window's X11 window, or 0 under another video driver.
::Window x11_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

void note_window_gone() {
    if (watched.gone) return;
    watched.gone = true;
    if (watched.lost) watched.lost(watched.context);
}

// A request on a window that no longer exists fails with BadWindow, or BadDrawable when it
// draws (the picture put into it). Any other error is Xlib's handler's to deal with.
int on_x_error(Display* display, XErrorEvent* error) {
    if (watched.window != 0 && error->resourceid == watched.window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        note_window_gone();
        return 0;
    }
    return watched.previous ? watched.previous(display, error) : 0;
}

}  // namespace

bool window_manager_present(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;  // nobody ever named it on this server
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                       XA_WINDOW, &type, &format, &count, &after, &data);
    const bool present = got == Success && type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return present;
}

bool choose_video_driver(const char* asked, std::string* why) {
    const char* x_display = SDL_getenv("DISPLAY");
    const bool wayland = SDL_getenv("WAYLAND_DISPLAY") != nullptr;
    if (asked) return true;
    if (!wayland && !(x_display && *x_display)) {
        *why = "DISPLAY is not set";
        return false;
    }
    if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return true;
}

std::string video_failure() {
    const char* x_display = SDL_getenv("DISPLAY");
    if (x_display && *x_display && !SDL_getenv("WAYLAND_DISPLAY"))
        return std::string("cannot open display ") + x_display;
    return SDL_GetError();
}

void watch_x_errors() {
    if (watched.installed) return;
    watched = {};
    watched.installed = true;
    watched.previous = XSetErrorHandler(on_x_error);
}

void watch_window_loss(SDL_Window* window, void (*lost)(void*), void* context) {
    if (!watched.installed) return;
    watched.window = x11_window(window);
    if (watched.window == 0) return;
    watched.lost = lost;
    watched.context = context;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool window_lost() {
    return watched.gone;
}

bool window_destroyed(const SDL_Event& ev) {
    if (ev.type != SDL_SYSWMEVENT || watched.window == 0 || !ev.syswm.msg ||
        ev.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = ev.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify || x.xdestroywindow.window != watched.window) return false;
    note_window_gone();
    return true;
}

void unwatch_x_errors() {
    if (!watched.installed) return;
    XSetErrorHandler(watched.previous);
    watched = {};
}

// ---------------------------------------------------------------------------------------
// The X server's connection lost

namespace {

ServerLossWatch server_loss;

int connection_lost(Display*) {
    if (server_loss.host) server_loss.host->close();
    const Uint32 t0 = SDL_GetTicks();
    while (server_loss.done && !server_loss.done->load(std::memory_order_acquire) &&
           SDL_GetTicks() - t0 < server_loss.grace_ms)
        SDL_Delay(5);
    if (server_loss.done && server_loss.done->load(std::memory_order_acquire) &&
        server_loss.stopped)
        server_loss.stopped();
    std::fprintf(stderr, "%s: window closed; the program was stopped\n", server_loss.name);
    std::fflush(nullptr);
    std::_Exit(server_loss.status);
}

}  // namespace

void watch_server_loss(ServerLossWatch watch) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    server_loss = std::move(watch);
    XSetIOErrorHandler(connection_lost);
}

void forget_server_loss() {
    server_loss.host = nullptr;
    server_loss.done = nullptr;
    server_loss.stopped = nullptr;
}

}  // namespace pc
