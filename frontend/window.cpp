// The window front end. The program runs on its own thread against a RealtimeHost; this
// thread owns SDL: it shows the newest frame, feeds the sound device from the ring and
// turns host input into events for the machine.

#include "frontend/window.h"

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontend/realtime_host.h"
#include "frontend/run_outputs.h"
#include "frontend/run_record.h"
#include "frontend/sound_pacer.h"
#include "frontend/window_input.h"
#include "frontend/window_picture.h"
#include "frontend/window_system.h"
#include "hostio/files.h"
#include "hostio/system.h"
#include "pc/dos.h"
#include "pc/host.h"
#include "pc/output.h"
#include "pc/transliterate.h"

namespace pc {

namespace {

// Sound: a 256-sample device buffer (5.3 ms), and in the ring what the pacer holds for
// moments already due, 576 samples (12 ms) at first and at most 672 (14 ms) for a device
// that jitters, keep the whole path under 20 ms. The ring's limit is above that by the
// machine's run-ahead (what it renders ahead of the wall clock while a sound plays in
// bursts) so that those bursts are never cut; playback first waits for 320 samples.
constexpr int kDeviceSamples = 256;
constexpr size_t kRingLimit = 1024;
constexpr size_t kRingPrefill = 320;
constexpr uint32_t kRunAheadUs = 6000;

// How long the window waits for the program's thread after the window was closed
// before it gives up on a program that never calls into the machine again.
constexpr uint32_t kStopGraceMs = 3000;

// Status of a run ended by closing the window (as for an interrupted program).
constexpr int kClosedStatus = 130;

struct ProgramOutcome {
    std::atomic<bool> done{false};
    RunEnd end = RunEnd::failed;
    int status = 2;
    std::string error;
};

// The window's own timing, for the record's session file: counted by the window thread,
// read by the program's thread at the end.
struct PresentTiming {
    std::atomic<uint64_t> presented{0}, late{0};
    std::atomic<int64_t> max_lag_ns{0};
};

// The DOS clock at boot: the host's local time of day and date, to the hundredth.
int64_t local_time_cs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t offset_s = 0;
    hostio::local_time(ts.tv_sec, &offset_s);
    return (int64_t(ts.tv_sec) + offset_s) * 100 + ts.tv_nsec / 10000000;
}

void run_program(const Program& program, const Options& options,
                 const std::vector<std::string>& args, RealtimeHost& host, RunRecord* record,
                 const std::function<void()>& ended, ProgramOutcome& outcome) {
    // The programs see the machine's code page (pc/transliterate.h): a letter it lacks is
    // transliterated, another character or a control character becomes '?'.
    // argv[0] as DOS gives it: the program's full path.
    std::vector<std::string> converted;
    std::string path = program.name ? program.name : "PROGRAM";
    for (char& c : path)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    converted.push_back("C:\\" + path + ".EXE");
    for (size_t i = 0; i < args.size(); ++i) {
        std::string warning;
        converted.push_back(argument_in_code_page(args[i], options.code_page, &warning));
        if (!warning.empty())
            std::fprintf(stderr, "%s: warning: argument %zu: %s\n", program.name, i + 1,
                         warning.c_str());
    }
    std::vector<char*> argv;
    for (std::string& s : converted) argv.push_back(s.data());
    argv.push_back(nullptr);

    set_host(&host);
    try {
        boot(options);
        if (record) record->started();
        if (program.prepare) program.prepare(options);
        outcome.status = program.main(int(converted.size()), argv.data());
        outcome.end = RunEnd::exited;
    } catch (const dos::ProgramExit& e) {
        outcome.status = e.status;
        outcome.end = RunEnd::exited;
    } catch (const WindowClosed&) {
        outcome.status = kClosedStatus;
        outcome.end = RunEnd::window_closed;
    } catch (const Interrupted& e) {
        outcome.status = kClosedStatus;  // 130, as a headless run stopped by a signal
        outcome.end = RunEnd::interrupted;
        outcome.error = "stopped by signal " + std::to_string(e.signal);
    } catch (const std::exception& e) {
        outcome.error = e.what();
        outcome.status = 2;
        outcome.end = RunEnd::failed;
    } catch (...) {
        outcome.error = "unexpected exception";
        outcome.status = 2;
        outcome.end = RunEnd::failed;
    }
    // Still on the program's thread, before the window can end the process.
    if (ended) ended();
    set_host(nullptr);
}

class Window {
  public:
    Window(const Program& program, const Options& options)
        : name_(program.name ? program.name : "program") {
        square_ = options.square_pixels;
        mouse_ = options.mouse;
        fullscreen_ = options.fullscreen;
    }

    // A later run of the process in the same window: its name in the title and messages,
    // its mouse option.
    void reuse(const Program& program, const Options& options) {
        name_ = program.name ? program.name : "program";
        mouse_ = options.mouse;
        if (window_) SDL_SetWindowTitle(window_, name_.c_str());
    }

    bool is_open() const { return window_ != nullptr; }

    ~Window() {
        close_audio();
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
        unwatch_x_errors();
    }

    // Video and the window; false (with a message) when there is no display.
    bool open() {
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // The window surface is the display's own image (shared memory on X11), not a
        // renderer behind it: that is the path whose cost follows what changed.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        std::string why;
        if (!choose_video_driver(asked, &why)) return no_display(why.c_str());
        watch_x_errors();
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return no_display(video_failure().c_str());
        // Without a display SDL falls back to drivers that show nothing; a window nobody
        // can see is no use, unless such a driver was asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
            !(asked && !SDL_strcasecmp(asked, driver)))
            return no_display("no X11 or Wayland display");
        // 640 x 350 shown 4:3 is 960 x 720; with square pixels 1280 x 700.
        const PictureRect want{0, 0, square_ ? 1280 : 960, square_ ? 700 : 720};
        int w = want.w + 2 * (want.w / 38), h = want.h + 2 * (want.h / 38);
        // Smaller on a screen that cannot hold that much.
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            const double fit = std::min({1.0, 0.9 * usable.w / w, 0.9 * usable.h / h});
            w = int(w * fit);
            h = int(h * fit);
        }
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (fullscreen_) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made ready for OpenGL from the start, so that trying a renderer that uses it
        // does not make the window anew.
        window_ = SDL_CreateWindow(name_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                                   h, flags | SDL_WINDOW_OPENGL);
        if (!window_)
            window_ = SDL_CreateWindow(name_.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, w, h, flags);
        if (!window_) return fail("cannot create a window");
        if (!choose_path()) return fail("cannot draw in the window");
        watch_window_loss(window_, window_gone, this);
        // On a bare server the window does for itself what a window manager would: it
        // covers the screen when full screen is asked for.
        managed_ = window_manager_present(window_);
        if (!managed_) {
            // A window made full screen at once has no windowed place of its own yet.
            SDL_Rect b{0, 0, w, h};
            SDL_GetDisplayBounds(0, &b);
            windowed_ = {b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, w, h};
            if (fullscreen_) cover_display(true);
        }
        SDL_StopTextInput();
        frame_event_ = SDL_RegisterEvents(3);
        done_event_ = frame_event_ + 1;
        warp_event_ = frame_event_ + 2;
        present(nullptr);
        return true;
    }

    // Sound, when wanted and available; without it the program runs silent. The pacer
    // feeds the device from the ring at the device's pace.
    bool open_audio(SoundPacer* pacer) {
        if (audio_) {
            use_pacer(pacer);
            return true;
        }
        // A device that could not be opened for an earlier run of the process is not
        // asked for again (nor said again).
        if (audio_failed_) return false;
        audio_failed_ = true;
        hostio::quiet_sound_library();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "%s: no sound (%s)\n", name_.c_str(), SDL_GetError());
            return false;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = int(kSampleRate);
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = kDeviceSamples;
        want.callback = [](void* ud, Uint8* stream, int len) {
            // Between runs of a window kept open the device plays silence.
            if (SoundPacer* p = static_cast<Window*>(ud)->pacer_)
                p->fill(reinterpret_cast<int16_t*>(stream), size_t(len) / sizeof(int16_t),
                        monotonic_ns());
            else
                std::memset(stream, 0, size_t(len));
        };
        want.userdata = this;
        pacer_ = pacer;
        audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (!audio_) {
            std::fprintf(stderr, "%s: no sound (%s)\n", name_.c_str(), SDL_GetError());
            return false;
        }
        SDL_PauseAudioDevice(audio_, 0);
        audio_failed_ = false;
        return true;
    }

    // The pacer the device's callback feeds from (nullptr: silence), swapped while the
    // callback cannot run.
    void use_pacer(SoundPacer* pacer) {
        if (!audio_) return;
        SDL_LockAudioDevice(audio_);
        pacer_ = pacer;
        SDL_UnlockAudioDevice(audio_);
    }

    // Stops the device (and its callback, which reads the ring).
    void close_audio() {
        if (audio_) SDL_CloseAudioDevice(audio_);
        audio_ = 0;
    }

    // The host of a run (nullptr after it): its frames and pointer warps wake this thread
    // through SDL's queue, and a window destroyed from outside closes it.
    void connect(RealtimeHost* host) {
        host_ = host;
        if (!host) return;
        // A window kept open from an earlier run: keys still held then (the key that
        // ended it) are that run's; their release is not this run's input.
        stale_.insert(held_.begin(), held_.end());
        held_.clear();
        // The quit SDL adds to a close request that ended the run before is that run's: the
        // window itself stays for this one.
        SDL_FlushEvent(SDL_QUIT);
        frame_queued_.store(false, std::memory_order_release);
        timing_.presented = 0;
        timing_.late = 0;
        timing_.max_lag_ns = 0;
        last_x_ = last_y_ = -1;
        const Uint32 frame_event = frame_event_;
        std::atomic<bool>& queued = frame_queued_;
        host->on_frame = [frame_event, &queued] {
            // One wake-up at a time: the window always takes the newest frame anyway.
            if (queued.exchange(true, std::memory_order_acq_rel)) return;
            if (!push_event(frame_event)) queued.store(false, std::memory_order_release);
        };
        const Uint32 warp_event = warp_event_;
        host->on_warp = [warp_event] { push_event(warp_event); };
        if (window_lost()) host->close();
    }

    // Any thread: the window's thread looks again whether the program's is done.
    void wake() const { push_event(done_event_); }

    // The window's thread until `done`: host events, frames and warps. A program that does
    // not come back to the machine within the grace after the window closed ends the
    // process, as nothing can stop it in an orderly way.
    void serve(RealtimeHost& host, FrameExchange& frames, const std::atomic<bool>& done) {
        Uint32 closed_at = 0;
        while (!done.load(std::memory_order_acquire)) {
            SDL_Event ev;
            if (SDL_WaitEventTimeout(&ev, 100) && ev.type != done_event_) handle(ev, host, frames);
            if (!host.closed()) continue;
            if (!closed_at) closed_at = SDL_GetTicks();
            if (SDL_GetTicks() - closed_at > kStopGraceMs &&
                !done.load(std::memory_order_acquire)) {
                std::fprintf(stderr, "%s: window closed; the program did not stop\n",
                             name_.c_str());
                std::fflush(nullptr);
                std::_Exit(kClosedStatus);
            }
        }
    }

    // One host event; posts machine input to the host.
    void handle(const SDL_Event& ev, RealtimeHost& host, FrameExchange& frames) {
        switch (ev.type) {
            case SDL_QUIT:
                host.close();
                break;
            case SDL_SYSWMEVENT:
                window_destroyed(ev);  // closes the host through window_gone
                break;
            case SDL_WINDOWEVENT:
                if (ev.window.event == SDL_WINDOWEVENT_CLOSE) host.close();
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    release_all(host);
                    SDL_SetWindowGrab(window_, SDL_FALSE);
                }
                // While the test has the keyboard the pointer stays inside the window.
                if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && mouse_)
                    SDL_SetWindowGrab(window_, SDL_TRUE);
                if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    ev.window.event == SDL_WINDOWEVENT_EXPOSED)
                    present(nullptr);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                key(ev.key, host);
                break;
            case SDL_MOUSEMOTION:
                pointer(ev.motion.x, ev.motion.y, host);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                HostEvent e{HostEvent::Type::MouseButton};
                if (ev.button.button == SDL_BUTTON_LEFT)
                    e.button = MouseButton::Left;
                else if (ev.button.button == SDL_BUTTON_RIGHT)
                    e.button = MouseButton::Right;
                else if (ev.button.button == SDL_BUTTON_MIDDLE)
                    e.button = MouseButton::Middle;
                else
                    break;
                e.down = ev.type == SDL_MOUSEBUTTONDOWN;
                pointer(ev.button.x, ev.button.y, host);
                host.post(e);
                break;
            }
            default:
                if (ev.type == warp_event_) {
                    warp(host);
                } else if (ev.type == frame_event_) {
                    frame_queued_.store(false, std::memory_order_release);
                    if (const Frame* f = frames.take()) {
                        present(f);
                        const int64_t lag = monotonic_ns() - host.due_ns(f->ticks);
                        ++timing_.presented;
                        if (lag > 1000000000 / 60) ++timing_.late;
                        if (lag > timing_.max_lag_ns) timing_.max_lag_ns = lag;
                    }
                }
                break;
        }
    }

    const PresentTiming& timing() const { return timing_; }

  private:
    // The window was destroyed by another client: the run ends as if it had been closed.
    static void window_gone(void* self) {
        if (RealtimeHost* host = static_cast<Window*>(self)->host_) host->close();
    }

    static bool push_event(Uint32 type) {
        SDL_Event e{};
        e.type = type;
        return SDL_PushEvent(&e) == 1;
    }

    bool no_display(const char* why) {
        std::fprintf(stderr,
                     "%s: no display available (%s); use --headless to run without a window\n",
                     name_.c_str(), why);
        return false;
    }

    bool fail(const char* what) {
        std::fprintf(stderr, "%s: %s (%s)\n", name_.c_str(), what, SDL_GetError());
        return false;
    }

    void key(const SDL_KeyboardEvent& k, RealtimeHost& host) {
        if (k.repeat) return;  // the keyboard controller repeats a held key itself
        const bool down = k.type == SDL_KEYDOWN;
        if (k.keysym.scancode == SDL_SCANCODE_F11) {
            if (down) toggle_fullscreen();
            return;
        }
        std::optional<Key> pk = key_from_scancode(k.keysym.scancode);
        if (!pk) return;
        if (stale_.erase(*pk) && !down) return;
        if (down) {
            if (!held_.insert(*pk).second) return;
        } else if (!held_.erase(*pk)) {
            return;
        }
        HostEvent e{down ? HostEvent::Type::KeyDown : HostEvent::Type::KeyUp};
        e.key = *pk;
        host.post(e);
    }

    // Keys held when the window loses the keyboard would otherwise stay down forever.
    void release_all(RealtimeHost& host) {
        for (Key k : held_) {
            HostEvent e{HostEvent::Type::KeyUp};
            e.key = k;
            host.post(e);
        }
        held_.clear();
    }

    void pointer(int wx, int wy, RealtimeHost& host) {
        int ww, wh;
        SDL_GetWindowSize(window_, &ww, &wh);
        ScreenPoint p = screen_point(picture_rect(ww, wh, square_), wx, wy);
        if (p.inside != pointer_hidden_) {
            pointer_hidden_ = p.inside;
            SDL_ShowCursor(p.inside ? SDL_DISABLE : SDL_ENABLE);
        }
        if (p.x == last_x_ && p.y == last_y_) return;
        last_x_ = p.x;
        last_y_ = p.y;
        HostEvent e{HostEvent::Type::MouseMove};
        e.x = int16_t(p.x);
        e.y = int16_t(p.y);
        host.post(e);
    }

    // The driver put the pointer somewhere: the host pointer goes to the same place in
    // the picture, so the next host motion starts from the cursor the subject sees.
    // Motion queued from before the warp is dropped: it would move the cursor back.
    void warp(RealtimeHost& host) {
        int16_t x, y;
        if (!host.take_warp(&x, &y) || window_lost()) return;
        if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS)) return;
        int ww, wh;
        SDL_GetWindowSize(window_, &ww, &wh);
        const WindowPoint p = window_point(picture_rect(ww, wh, square_), x, y);
        SDL_WarpMouseInWindow(window_, p.x, p.y);
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_MOUSEMOTION);
        last_x_ = x;
        last_y_ = y;
    }

    void toggle_fullscreen() {
        fullscreen_ = !fullscreen_;
        if (managed_)
            SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        else
            cover_display(fullscreen_);
        present(nullptr);
    }

    // Full screen without a window manager: the window itself, without its border, over
    // the whole display it is on; and back to where it was.
    void cover_display(bool cover) {
        if (cover) {
            SDL_Rect b;
            if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &b) != 0)
                return;
            if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN)) {
                SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
                SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
            }
            SDL_SetWindowFullscreen(window_, 0);
            SDL_SetWindowBordered(window_, SDL_FALSE);
            SDL_SetWindowPosition(window_, b.x, b.y);
            SDL_SetWindowSize(window_, b.w, b.h);
            SDL_RaiseWindow(window_);
        } else if (windowed_.w > 0) {
            SDL_SetWindowBordered(window_, SDL_TRUE);
            SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
            SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
        }
    }

    // CPU time of the whole process so far, in ns (a renderer may draw on threads of
    // its own).
    static int64_t process_cpu_ns() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    static int64_t median_of(std::vector<int64_t> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

    // A window surface in the 32-bit 0xXXRRGGBB layout the picture is drawn in, or null.
    SDL_Surface* usable_surface() {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || s->format->BytesPerPixel != 4 || s->format->Rmask != 0xFF0000 ||
            s->format->Gmask != 0xFF00 || s->format->Bmask != 0xFF)
            return nullptr;
        return s;
    }

    // Drawing straight into the window surface, or through a renderer: chosen by what a
    // whole frame costs each way here, not by what the renderer calls itself (an
    // "accelerated" one may rasterise in software). SDL_RENDER_DRIVER still decides when
    // it is set.
    bool choose_path() {
        constexpr int kTrials = 7;
        const char* asked = SDL_getenv("SDL_RENDER_DRIVER");
        if (asked && *asked) {
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (renderer_) return true;
        }
        int64_t surface_cost = -1, renderer_cost = -1;
        if (SDL_Surface* s = usable_surface()) {
            std::vector<int64_t> costs;
            for (int i = 0; i < kTrials; ++i) {
                const int64_t t0 = process_cpu_ns();
                SDL_FillRect(s, nullptr, 0);
                SDL_UpdateWindowSurface(window_);
                costs.push_back(process_cpu_ns() - t0);
            }
            surface_cost = median_of(costs);
        }
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
        if (renderer_ && make_texture()) {
            std::vector<int64_t> costs;
            for (int i = 0; i < kTrials; ++i) {
                const int64_t t0 = process_cpu_ns();
                SDL_UpdateTexture(texture_, nullptr, target_.data(), picture_.width() * 4);
                SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
                SDL_RenderPresent(renderer_);
                costs.push_back(process_cpu_ns() - t0);
            }
            renderer_cost = median_of(costs);
        }
        if (renderer_cost >= 0 && (surface_cost < 0 || renderer_cost < surface_cost)) return true;
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        texture_ = nullptr;
        renderer_ = nullptr;
        target_.clear();
        return usable_surface() != nullptr;
    }

    // The renderer's texture and the buffer drawn into, both of the window's size.
    bool make_texture() {
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ow <= 0 || oh <= 0) return false;
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, ow, oh);
        if (!texture_) return false;
        target_.assign(size_t(ow) * size_t(oh), 0xFF000000u);
        picture_.resize(ow, oh, picture_rect(ow, oh, square_));
        return true;
    }

    // Shows frame f (only what it changed is drawn), or the picture as it stands when f
    // is null (after an expose, a resize or at start).
    void present(const Frame* f) {
        if (window_lost()) return;  // nothing to draw into
        std::vector<PictureRect> rects;
        if (renderer_) {
            int ow = 0, oh = 0;
            SDL_GetRendererOutputSize(renderer_, &ow, &oh);
            bool whole = !f;
            if (ow != picture_.width() || oh != picture_.height()) {
                if (!make_texture()) return;
                whole = true;
            }
            if (f) rects = picture_.apply(*f, target_.data(), ow);
            if (whole && (!f || rects.empty() || rects[0].w != ow)) {
                picture_.redraw(target_.data(), ow);
                rects.assign(1, PictureRect{0, 0, ow, oh});
            }
            for (const PictureRect& r : rects) {
                const SDL_Rect sr{r.x, r.y, r.w, r.h};
                SDL_UpdateTexture(texture_, &sr, &target_[size_t(r.y) * size_t(ow) + size_t(r.x)],
                                  ow * 4);
            }
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_RenderPresent(renderer_);
            return;
        }
        SDL_Surface* s = usable_surface();
        if (!s) return;
        auto* pixels = static_cast<uint32_t*>(s->pixels);
        const int pitch = s->pitch / 4;
        if (s->w != picture_.width() || s->h != picture_.height())
            picture_.resize(s->w, s->h, picture_rect(s->w, s->h, square_));
        if (f) {
            rects = picture_.apply(*f, pixels, pitch);
            if (rects.empty()) return;
        } else {
            picture_.redraw(pixels, pitch);
            rects.assign(1, PictureRect{0, 0, s->w, s->h});
        }
        std::vector<SDL_Rect> sr;
        for (const PictureRect& r : rects) sr.push_back({r.x, r.y, r.w, r.h});
        SDL_UpdateWindowSurfaceRects(window_, sr.data(), int(sr.size()));
    }

    // The program of the run now (its name titles the window and starts its messages); a
    // window kept open outlives the Program of each run.
    std::string name_;
    bool square_ = false, fullscreen_ = false;
    bool managed_ = true;  // a window manager looks after the window
    SDL_Rect windowed_{};  // where the window was before it covered the display itself
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::vector<uint32_t> target_;  // the renderer path's window-sized picture
    ScaledPicture picture_;
    SDL_AudioDeviceID audio_ = 0;
    Uint32 frame_event_ = 0, done_event_ = 0, warp_event_ = 0;
    bool mouse_ = true;
    std::atomic<bool> frame_queued_{false};
    std::set<Key> held_;
    std::set<Key> stale_;  // held when an earlier run in this window ended
    SoundPacer* pacer_ = nullptr;
    bool audio_failed_ = false;
    bool pointer_hidden_ = false;
    int last_x_ = -1, last_y_ = -1;
    PresentTiming timing_;
    RealtimeHost* host_ = nullptr;
};

// The run's files and record, checked and opened before the window opens: false, with a
// message and the run's result in *failed, when one cannot be.
bool prepare_run(const Program& program, const Options& options,
                 const std::vector<std::string>& args, RunOutputs& outputs,
                 std::unique_ptr<RunRecord>* record, RunResult* failed) {
    // The screen at exit and the sound of the whole session are written as in a headless
    // run.
    std::string error;
    if (!check_run(program, options, &error) || !outputs.start(options, &error)) {
        std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        *failed = {RunEnd::failed, 2};
        return false;
    }
    if (!open_run_record({&program, &options, &args, "window", RealtimeConfig{}.poll_cost}, record,
                         &error)) {
        std::fprintf(stderr, "%s: %s\n", program.name, error.c_str());
        *failed = {RunEnd::failed, 2, error};
        return false;
    }
    return true;
}

// After the program, still on its thread (the machine is its own until it returns): the
// sound up to the end, then the files; a run that was stopped (the window closed, a signal)
// leaves none of them behind, as a headless run stopped so does: only its record says where
// it stopped.
void finish_outputs(const ProgramOutcome& outcome, RunOutputs& outputs) {
    if (outcome.end == RunEnd::window_closed || outcome.end == RunEnd::interrupted) {
        outputs.abandon();
        return;
    }
    if (outputs.recording_sound()) {
        int16_t buf[4096];
        size_t n;
        while ((n = speaker_render(buf, sizeof buf / sizeof buf[0], now())) > 0)
            outputs.sound(buf, n);
    }
    outputs.finish();
}

// The outputs are finished, and the record hears how they and the run ended and how the
// window kept time, on the program's thread, so that the session file has it all even when
// the window ends the process.
std::function<void()> run_ending(RunRecord* record, RunOutputs& outputs, const Window& window,
                                 const RealtimeHost& host, const SampleRing* ring,
                                 const ProgramOutcome& outcome) {
    return [record, &outputs, &window, &host, ring, &outcome] {
        finish_outputs(outcome, outputs);
        if (!record) return;
        WindowTiming t;
        t.frames_presented = window.timing().presented;
        t.frames_late = window.timing().late;
        t.max_lag_ms = double(window.timing().max_lag_ns) / 1e6;
        t.pause_error_median_us = host.pause_error_us(0.5);
        t.pause_error_p99_us = host.pause_error_us(0.99);
        t.audio_gaps = ring ? ring->underruns() : 0;
        record->window_timing(t);
        record->ended({outcome.end, outcome.status, outcome.error});
    };
}

extern "C" void stop_the_program(int signal) {
    request_stop(signal);
}

void say_how_it_ended(const char* name, const ProgramOutcome& outcome) {
    switch (outcome.end) {
        case RunEnd::window_closed:
            std::fprintf(stderr, "%s: window closed; the program was stopped\n", name);
            break;
        case RunEnd::failed:
        case RunEnd::interrupted:
            std::fprintf(stderr, "%s: %s\n", name, outcome.error.c_str());
            break;
        default:
            break;
    }
}

// The window of this process's runs while it is kept open between them (keep_window_open);
// destroyed at close_window() or at the process's exit.
struct KeptWindow {
    bool keep = false;
    std::unique_ptr<Window> window;
};
KeptWindow kept;

// The window for a run: the one kept open, unless it is gone (destroyed by another
// client); else a new one. nullptr (with a message) when there is no display.
Window* window_for(const Program& program, const Options& options, std::unique_ptr<Window>* own) {
    if (kept.keep && kept.window && !window_lost()) {
        kept.window->reuse(program, options);
        return kept.window.get();
    }
    kept.window.reset();
    *own = std::make_unique<Window>(program, options);
    if (!(*own)->open()) return nullptr;
    if (!kept.keep) return own->get();
    kept.window = std::move(*own);
    return kept.window.get();
}

}  // namespace

void keep_window_open() {
    kept.keep = true;
}

void close_window() {
    kept.window.reset();
    kept.keep = false;
}

RunResult run_window(const Program& program, const Options& options_in,
                     const std::vector<std::string>& args) {
    Options options = options_in;
    if (!options.start_time_given) options.start_time_cs = local_time_cs();
    options.code_page = machine_code_page(program, options);
    RunOutputs outputs(program.name);
    std::unique_ptr<RunRecord> record;
    RunResult failed;
    if (!prepare_run(program, options, args, outputs, &record, &failed)) return failed;

    std::unique_ptr<Window> own;
    Window* shown = window_for(program, options, &own);
    if (!shown) return {RunEnd::failed, 2};
    Window& window = *shown;
    FrameExchange frames;
    SampleRing ring(kRingLimit, kRingPrefill);
    SoundPacer pacer(ring);
    // Without a sound device the speaker is still rendered, and dropped.
    const bool playing = options.sound && window.open_audio(&pacer);
    options.sound_device = playing;  // what the program's preparation is told
    RealtimeConfig config;
    config.run_ahead_us = kRunAheadUs;
    RealtimeHost host(&frames, playing ? &ring : nullptr, config);
    if (outputs.recording_sound())
        host.on_sound = [&outputs](const int16_t* samples, size_t n) { outputs.sound(samples, n); };
    if (playing && host.probe()) host.probe()->sound_device(&pacer);
    window.connect(&host);

    ProgramOutcome outcome;
    watch_server_loss({&host, &outcome.done, program.name, kClosedStatus, kStopGraceMs,
                       [&outputs] { outputs.abandon(); }});
    // SIGINT, SIGTERM and SIGHUP stop the program at its next call into the machine, as in
    // a headless run.
    clear_stop();
    const hostio::StopSignals stop_signals(stop_the_program);
    outputs.attach(record.get());
    const std::function<void()> ended =
        run_ending(record.get(), outputs, window, host, playing ? &ring : nullptr, outcome);
    std::thread program_thread([&] {
        run_program(program, options, args, host, record.get(), ended, outcome);
        outcome.done.store(true, std::memory_order_release);
        window.wake();
    });
    window.serve(host, frames, outcome.done);
    program_thread.join();
    forget_server_loss();
    window.connect(nullptr);
    // A window kept open keeps its sound device, playing silence until the next run.
    window.use_pacer(nullptr);
    if (own) window.close_audio();

    say_how_it_ended(program.name, outcome);
    clear_stop();  // a stop asked for now is no later run's
    return {outcome.end, outcome.status, outcome.error};
}

}  // namespace pc
