// What the window front end needs of the host system besides SDL: on X11 the news that the
// window or the whole display went away, and whether a window manager looks after it. Everything
// here is behind these few functions, so that a build for another host system gives them a side of
// its own (or one that does nothing) and the window's code stays as it is.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <string>

namespace pc {

class RealtimeHost;

// Watches an X11 window for being destroyed by another client (a window manager's kill, a
// tool): Xlib would end the process at the first error our requests on it then get. The
// errors that name the window are taken as that news instead, and so is its DestroyNotify
// (through SDL's system events, which this turns on). `lost` is called on the window's
// thread, once, as soon as either comes. Does nothing for another video driver.
//
// SDL puts back the error handler it found when it opened the display before it closes
// its connections, where the errors of requests on a window that is gone still come in
// (its wake-ups of the event loop are sent to the window): so ours is installed before
// SDL_Init, with watch_x_errors(), and taken back after SDL_Quit.
void watch_x_errors();

// Before SDL_Init: tells SDL which video driver to try when the user asked for none
// (`asked`, SDL_VIDEODRIVER). On X11 without a Wayland session only X11 is tried (the others
// have nothing to offer and complain on standard error); false with *why when there is no
// display to try at all. Under Windows SDL's own choice stands.
bool choose_video_driver(const char* asked, std::string* why);
// Why SDL_Init found no display, for the user: on X11 the display that could not be opened.
std::string video_failure();
void watch_window_loss(SDL_Window* window, void (*lost)(void* context), void* context);
// Whether the window watched is gone (false when none is watched).
bool window_lost();
// Whether ev is the system event that says the window watched was destroyed; it then
// counts as lost.
bool window_destroyed(const SDL_Event& ev);
// After SDL_Quit: Xlib's handler from before watch_x_errors() is put back.
void unwatch_x_errors();

// Whether a window manager looks after the window (on X11, one that says so on the root
// window, as window managers do: _NET_SUPPORTING_WM_CHECK). Without one (a bare X server, a
// kiosk) nobody makes a window full screen when it asks. True under another video driver,
// whose system manages its windows.
bool window_manager_present(SDL_Window* window);

// Once the X server's connection is lost (the server ended, or a client killed ours) Xlib
// ends the process after calling its handler. Ours closes `host`, gives the program's
// thread up to `grace_ms` to set `done` (so that its record says how it ended), calls
// `stopped` once it has (the program's thread then writes nothing more), says so on
// standard error as "NAME: window closed; …" and ends the process with `status`. Does
// nothing for another video driver.
struct ServerLossWatch {
    RealtimeHost* host = nullptr;
    std::atomic<bool>* done = nullptr;
    const char* name = "";
    int status = 1;
    unsigned grace_ms = 0;
    std::function<void()> stopped;
};
void watch_server_loss(ServerLossWatch watch);
// No run to close any more: a lost connection only ends the process.
void forget_server_loss();

}  // namespace pc
