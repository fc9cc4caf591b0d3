// frontend/window_system.h under SDL's Windows video driver: Windows tells a window's end
// through SDL's own events (SDL_QUIT, SDL_WINDOWEVENT_CLOSE), there is no display connection
// to lose, and the system manages every window, so there is nothing to watch here.
#include "frontend/window_system.h"

namespace pc {

bool choose_video_driver(const char*, std::string*) {
    return true;
}

std::string video_failure() {
    return SDL_GetError();
}

void watch_x_errors() {}

void watch_window_loss(SDL_Window*, void (*)(void*), void*) {}

bool window_lost() {
    return false;
}

bool window_destroyed(const SDL_Event&) {
    return false;
}

void unwatch_x_errors() {}

bool window_manager_present(SDL_Window*) {
    return true;
}

void watch_server_loss(ServerLossWatch) {}

void forget_server_loss() {}

}  // namespace pc
