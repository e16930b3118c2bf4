#include "server/sdl_window_consumer.h"

#include "server/frame_cache.h"
#include "server/planar_pictures.h"

#include "printable_name.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// SDL's subsystems are started and stopped from several units' threads.
std::mutex sdl_setup;

// An X server that is briefly busy refuses a new connection now and then;
// SDL then took its offscreen driver and the unit played with no window at
// all. Where a display is named and no driver chosen, X11 is asked again
// for up to a second first.
// The X server went away (its session ended, or it was killed). Xlib's own
// handler calls exit(), whose handlers then close the window through the
// dead connection and wait on it for ever: the process never ended.
// Nothing can be shown any more, so it ends at once, as Xlib would.
int display_gone(Display*)
{
    static const char text[] = "The X display went away: stopping.\n";
    if (::write(STDERR_FILENO, text, sizeof text - 1) < 0) {
        // Nothing more can be said.
    }
    std::fflush(stdout);
    _exit(1);
}

void watch_the_display()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0)
        XSetIOErrorHandler(display_gone);
}

bool start_sdl_video()
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
    const char* display = SDL_getenv("DISPLAY");
    if ((!chosen || !*chosen) && display && *display) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
            const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            if (started) {
                watch_the_display();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (started)
        watch_the_display();
    return started;
}

// A window larger than the screen's usable area (a portrait clip's 1280
// lines on a 1080-line screen) would open partly off the screen: it is
// scaled down to fit, keeping its shape.
void fit_usable_area(int& width, int& height)
{
    SDL_Rect usable;
    if (width <= 0 || height <= 0 || SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return;
    const double scale = std::min({1.0, static_cast<double>(usable.w) / width, static_cast<double>(usable.h) / height});
    if (scale >= 1.0)
        return;
    width = std::max(1, static_cast<int>(width * scale));
    height = std::max(1, static_cast<int>(height * scale));
}

// Whether the renderer is OpenGL drawn in software (Mesa's llvmpipe or
// softpipe), where no one chose the renderer (SDL_RENDER_DRIVER).
bool drawn_in_software(SDL_Renderer* renderer)
{
    const char* chosen = SDL_getenv("SDL_RENDER_DRIVER");
    SDL_RendererInfo info;
    if ((chosen && *chosen) || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
        std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using get_string = const unsigned char* (*)(unsigned int);
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned int gl_renderer = 0x1F01;
    const auto* name = gl_get_string ? reinterpret_cast<const char*>(gl_get_string(gl_renderer)) : nullptr;
    if (!name)
        return false;
    const std::string described = name;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (described.find(software) != std::string::npos)
            return true;
    return false;
}

class sdl_window_consumer {
public:
    static void* create(mlt_profile profile, mlt_service_type, const char*, const void* arg);
    static void wake_if_ours(mlt_consumer consumer)
    {
        if (consumer && consumer->purge == on_purge)
            of(consumer).changed.notify_all();
    }
    static bool settle_if_ours(mlt_consumer consumer, int& shown)
    {
        if (!consumer || consumer->purge != on_purge)
            return false;
        sdl_window_consumer& self = of(consumer);
        std::lock_guard<std::mutex> held(self.lock);
        if (!self.running || self.on_screen < 0)
            return false;
        shown = static_cast<int>(self.on_screen);
        self.drop_pictures();
        self.sound.clear();
        ++self.purges;
        self.changed.notify_all();
        return true;
    }
    static bool purge_if_ours(mlt_consumer consumer)
    {
        if (!consumer || consumer->purge != on_purge)
            return false;
        of(consumer).purge();
        return true;
    }

private:
    struct picture {
        mlt_frame frame;
        steady::time_point due;
        std::uint8_t* image;
        int width, height;
        mlt_image_format format;
    };

    sdl_window_consumer() = default;
    static sdl_window_consumer& of(mlt_consumer parent) { return *static_cast<sdl_window_consumer*>(parent->child); }
    static int on_start(mlt_consumer parent) { return of(parent).start(); }
    static int on_stop(mlt_consumer parent)
    {
        of(parent).stop();
        return 0;
    }
    static int on_is_stopped(mlt_consumer parent) { return !of(parent).running; }
    static void on_purge(mlt_consumer parent) { of(parent).purge(); }
    static void on_close(mlt_consumer parent);
    static int read_stamped(mlt_service service, mlt_frame_ptr frame, int index);
    static void SDLCALL take_sound(void* self, Uint8* stream, int length);

    int start();
    void stop();
    void purge();
    void run();
    void rest(std::uint64_t pictured_at, int window_width_then, int window_height_then, int window_events_then);
    bool open_window();
    void close_window();
    bool open_sound(int frequency, int channels);
    steady::time_point queue_sound(mlt_frame frame, double speed);
    void show_pictures();
    void wait_for_room(std::unique_lock<std::mutex>& held);
    bool room_for_more() const;
    void read_settings();
    void show(const picture& p);
    void name_window(mlt_frame frame);
    void drop_pictures();
    void retire(mlt_frame frame);
    void close_retired();

    struct mlt_consumer_s parent {};
    mlt_properties properties = nullptr;
    // Reads frames (run), and shows their pictures as they fall due
    // (show_pictures): a read that waits on decoding (a stretch decoded
    // for playing backwards) holds back no picture already read.
    std::thread thread, shower;
    std::atomic<bool> running{false};
    bool joined = true;

    // Guards what the command thread (purge), the consumer's thread and
    // SDL's sound thread share: the pictures waiting and the sound queued.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<picture> pictures;
    // The position of the picture on the screen, or being drawn.
    mlt_position on_screen = -1;
    // Frames done with, closed by the thread that reads frames (see retire).
    std::vector<mlt_frame> retired;
    std::uint64_t purges = 0;
    // MLT's own way of reading a frame, which read_stamped wraps.
    int (*read_frame)(mlt_service, mlt_frame_ptr, int) = nullptr;

    // Sound: the bytes queued and not yet taken by the device, whose last
    // take tells when the next one comes.
    SDL_AudioDeviceID device = 0;
    bool sound_failed = false;
    std::vector<std::uint8_t> sound;
    int take_bytes = 0, bytes_per_second = 0, channels = 2;
    steady::time_point last_take;
    steady::duration take_time{};
    steady::time_point last_due;

    // Pictures decoded around the position, for playing backwards and
    // stepping back; the speed the last frame was read at.
    frame_cache cache;
    double reading_speed = 0.0;
    // Set when the consumer starts: the frame rate and a frame's time, and
    // how many pictures may wait backwards.
    double fps = 25;
    steady::duration frame_time{};
    std::size_t backwards_depth = 2;

    SDL_Window* window = nullptr;
    std::string window_title = "MLT";
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_width = 0, texture_height = 0;
    bool texture_planar = false;
    int window_width = 0, window_height = 0;
    int width = 0, height = 0;
    bool size_given = false;
};

void* sdl_window_consumer::create(mlt_profile profile, mlt_service_type, const char*, const void* arg)
{
    auto* self = new sdl_window_consumer;
    if (mlt_consumer_init(&self->parent, self, profile) != 0) {
        delete self;
        return nullptr;
    }
    mlt_consumer parent = &self->parent;
    self->properties = MLT_CONSUMER_PROPERTIES(parent);
    parent->close = on_close;
    parent->start = on_start;
    parent->stop = on_stop;
    parent->is_stopped = on_is_stopped;
    parent->purge = on_purge;
    self->read_frame = MLT_CONSUMER_SERVICE(parent)->get_frame;
    MLT_CONSUMER_SERVICE(parent)->get_frame = read_stamped;
    mlt_properties p = self->properties;
    mlt_properties_set_double(p, "volume", 1.0);
    mlt_properties_set(p, "rescale", "nearest");
    mlt_properties_set(p, "deinterlace_method", "onefield");
    mlt_properties_set_int(p, "top_field_first", -1);
    mlt_properties_set_int(p, "buffer", 1);
    mlt_properties_set_int(p, "audio_buffer", 2048);
    mlt_properties_set_int(p, "scrub_audio", 1);
    // "WIDTHxHEIGHT" sets the window's size.
    const char* size = static_cast<const char*>(arg);
    if (size && std::sscanf(size, "%dx%d", &self->width, &self->height) == 2 && self->width > 0 && self->height > 0) {
        self->size_given = true;
        mlt_properties_set_int(p, "resolution", 1);
    }
    return parent;
}

void sdl_window_consumer::on_close(mlt_consumer parent)
{
    sdl_window_consumer* self = &of(parent);
    self->stop();
    // The base's own clean-up; the object itself is ours.
    parent->close = nullptr;
    mlt_consumer_close(parent);
    // Nothing reads any more.
    self->close_retired();
    self->cache.clear();
    delete self;
}

int sdl_window_consumer::start()
{
    if (running)
        return 0;
    stop();
    // MLT's read-ahead has stopped with the consumer: nothing reads now.
    close_retired();
    if (!size_given) {
        width = mlt_properties_get_int(properties, "width");
        height = mlt_properties_get_int(properties, "height");
    }
    if (size_given) {
        window_width = width;
        window_height = height;
    } else {
        window_width = static_cast<int>(height * mlt_properties_get_double(properties, "display_ratio") + 0.5);
        window_height = height;
    }
    if (!mlt_properties_get_int(properties, "audio_off")) {
        std::lock_guard<std::mutex> setup(sdl_setup);
        SDL_InitSubSystem(SDL_INIT_AUDIO);
    }
    if (!open_window()) {
        close_window();
        return 1;
    }
    sound_failed = false;
    last_due = steady::now();
    on_screen = -1;
    read_settings();
    running = true;
    joined = false;
    thread = std::thread([this] { run(); });
    return 0;
}

void sdl_window_consumer::stop()
{
    if (joined)
        return;
    joined = true;
    {
        std::lock_guard<std::mutex> held(lock);
        running = false;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    close_window();
    std::lock_guard<std::mutex> setup(sdl_setup);
    if (!mlt_properties_get_int(properties, "audio_off"))
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (mlt_properties_get_int(properties, "sdl_started") == 0)
        SDL_Quit();
}

// Every frame carries the purge count from when it was read. MLT calls the
// consumer's purge before it empties its read-ahead queue, so a frame read
// before a seek can still be taken from that queue after the purge; the
// count tells it apart.
int sdl_window_consumer::read_stamped(mlt_service service, mlt_frame_ptr frame, int index)
{
    sdl_window_consumer& self = of(static_cast<mlt_consumer>(service->child));
    self.close_retired();
    std::uint64_t purges;
    {
        std::lock_guard<std::mutex> held(self.lock);
        purges = self.purges;
    }
    const int result = self.read_frame(service, frame, index);
    if (*frame) {
        mlt_properties_set_int64(MLT_FRAME_PROPERTIES(*frame), "_window_purges", static_cast<std::int64_t>(purges));
        mlt_service playlist = mlt_service_producer(service);
        self.cache.offer(*frame, playlist);
        if (mlt_properties_get_double(MLT_FRAME_PROPERTIES(*frame), "_speed") > 0.0)
            offer_planar_picture(*frame, playlist, mlt_service_profile(service));
    }
    return result;
}

void sdl_window_consumer::purge()
{
    std::lock_guard<std::mutex> held(lock);
    if (!running)
        return;
    drop_pictures();
    sound.clear();
    ++purges;
    changed.notify_all();
}

void sdl_window_consumer::drop_pictures()
{
    for (picture& p : pictures)
        retire(p.frame);
    pictures.clear();
}

// Closing a frame may close the decoder of a clip that a load has just
// taken out: MLT's avformat producer then frees its FFmpeg contexts, and
// did so under a read on the read-ahead thread that was opening a clip of
// the new playlist (heap corruption inside libavcodec). So frames are
// closed only by the thread that reads them, before it reads the next.
// Called with `lock` held.
void sdl_window_consumer::retire(mlt_frame frame)
{
    retired.push_back(frame);
}

void sdl_window_consumer::close_retired()
{
    std::vector<mlt_frame> closing;
    {
        std::lock_guard<std::mutex> held(lock);
        closing.swap(retired);
    }
    for (mlt_frame frame : closing)
        mlt_frame_close(frame);
}

bool sdl_window_consumer::open_window()
{
    if (mlt_properties_get_int(properties, "video_off") || mlt_properties_get_int(properties, "preview_off"))
        return true;
    std::lock_guard<std::mutex> setup(sdl_setup);
    if (!start_sdl_video()) {
        mlt_log_error(MLT_CONSUMER_SERVICE(&parent), "Failed to initialize SDL: %s\n", SDL_GetError());
        return false;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (mlt_properties_get_int(properties, "fullscreen")) {
        window_width = width;
        window_height = height;
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_ShowCursor(SDL_DISABLE);
    } else {
        fit_usable_area(window_width, window_height);
    }
    window = SDL_CreateWindow("MLT", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, std::max(1, window_width),
                              std::max(1, window_height), flags);
    renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer && drawn_in_software(renderer)) {
        // OpenGL drawn by the processor (an X server with no graphics card,
        // such as Xvfb) cost half a core at 1080p; SDL's own converter and
        // the X server's shared memory cost a sixth of that.
        SDL_DestroyRenderer(renderer);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) {
        mlt_log_error(MLT_CONSUMER_SERVICE(&parent), "Failed to create SDL renderer: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    return true;
}

void sdl_window_consumer::close_window()
{
    std::lock_guard<std::mutex> setup(sdl_setup);
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    if (window)
        SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    texture_width = texture_height = 0;
}

bool sdl_window_consumer::open_sound(int wanted_frequency, int wanted_channels)
{
    SDL_AudioSpec want{}, have{};
    want.freq = wanted_frequency;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(wanted_channels);
    want.samples = static_cast<Uint16>(std::clamp(mlt_properties_get_int(properties, "audio_buffer"), 64, 32768));
    want.callback = take_sound;
    want.userdata = this;
    // No changes allowed: SDL converts to what the device takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        mlt_log_error(MLT_CONSUMER_SERVICE(&parent), "SDL failed to open audio: %s\n", SDL_GetError());
        return false;
    }
    channels = wanted_channels;
    bytes_per_second = wanted_frequency * channels * 2;
    {
        std::lock_guard<std::mutex> held(lock);
        take_bytes = want.samples * channels * 2;
        take_time = std::chrono::duration_cast<steady::duration>(
            std::chrono::duration<double>(static_cast<double>(want.samples) / wanted_frequency));
        last_take = steady::now();
        sound.clear();
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SDLCALL sdl_window_consumer::take_sound(void* data, Uint8* stream, int length)
{
    auto* self = static_cast<sdl_window_consumer*>(data);
    std::unique_lock<std::mutex> held(self->lock);
    const std::size_t n = std::min(self->sound.size(), static_cast<std::size_t>(std::max(length, 0)));
    if (n > 0)
        std::memcpy(stream, self->sound.data(), n);
    std::memset(stream + n, 0, static_cast<std::size_t>(length) - n);
    self->sound.erase(self->sound.begin(), self->sound.begin() + static_cast<std::ptrdiff_t>(n));
    self->take_bytes = length;
    self->last_take = steady::now();
    held.unlock();
    self->changed.notify_all();
}

// Queues the frame's sound and answers when its picture is due: when the
// device plays the first of that sound.
steady::time_point sdl_window_consumer::queue_sound(mlt_frame frame, double speed)
{
    int want_frequency = mlt_properties_get_int(properties, "frequency");
    int want_channels = mlt_properties_get_int(properties, "channels");
    if (want_frequency <= 0)
        want_frequency = 48000;
    if (want_channels <= 0)
        want_channels = 2;
    const int samples =
        mlt_audio_calculate_frame_samples(static_cast<float>(fps), want_frequency, mlt_frame_get_position(frame));
    // Shuttling forward, a shown frame stands for `speed` frames of sound:
    // all of it is taken and played in the frame's time (faster and higher,
    // as a tape shuttles), not one frame's worth at its own pace, which
    // played snippets that misstated the speed.
    const bool shuttling = speed > 0.0 && speed != 1.0 && speed <= 8.0;
    // Backwards is silent: nothing is queued, and the pictures keep their
    // own time (see run).
    if (speed < 0.0)
        return steady::now();
    int taken = shuttling ? std::max(1, static_cast<int>(std::lround(samples * speed))) : samples;
    mlt_audio_format format = mlt_audio_s16;
    int got_frequency = want_frequency, got_channels = want_channels;
    std::int16_t* pcm = nullptr;
    mlt_frame_get_audio(frame, reinterpret_cast<void**>(&pcm), &format, &got_frequency, &got_channels, &taken);

    const auto now = steady::now();
    if (mlt_properties_get_int(properties, "audio_off") || sound_failed) {
        last_due = speed == 1.0 ? std::max(now, last_due + frame_time) : now;
        return last_due;
    }
    if (!device && !open_sound(want_frequency, want_channels)) {
        sound_failed = true;
        last_due = now;
        return now;
    }
    // Backwards, each frame's sound would play forwards: silence instead.
    const bool audible = speed == 1.0 || (speed > 0.0 && mlt_properties_get_int(properties, "scrub_audio"));
    const std::size_t bytes = static_cast<std::size_t>(std::max(samples, 0)) * channels * 2;
    std::vector<std::uint8_t> block(bytes, 0);
    if (audible && pcm && format == mlt_audio_s16 && got_channels > 0 && taken > 0) {
        const double volume = mlt_properties_get_double(properties, "volume");
        auto* out = reinterpret_cast<std::int16_t*>(block.data());
        // Each sample of the block from where it falls in what was taken.
        const double step = static_cast<double>(taken) / std::max(samples, 1);
        for (int s = 0; s < samples; ++s) {
            const int from = std::min(taken - 1, static_cast<int>(s * step));
            for (int c = 0; c < channels; ++c) {
                const double v = pcm[from * got_channels + std::min(c, got_channels - 1)] * volume;
                out[s * channels + c] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
        }
    }
    std::lock_guard<std::mutex> held(lock);
    const std::size_t ahead = sound.size();
    sound.insert(sound.end(), block.begin(), block.end());
    // Nothing queued before it (after a seek, at the start, or when reading
    // fell behind): the picture at once, its sound follows within a block.
    if (speed != 1.0 || bytes_per_second <= 0 || ahead == 0)
        return now;
    // The device takes a block every take_time and plays it until the next
    // take: what is queued ahead of this sound plays after the block now
    // playing. Pictures keep their own spacing (due at the block's take,
    // two of them could fall on one take, and the first would never be seen).
    const auto queued_time = std::chrono::duration_cast<steady::duration>(
        std::chrono::duration<double>(static_cast<double>(ahead) / bytes_per_second));
    return std::max(now, last_take + take_time + queued_time);
}

// Whether another frame may be read: enough sound is queued to keep the
// device fed (two of its blocks and a bit), or, without sound, the picture
// waiting is not yet due.
bool sdl_window_consumer::room_for_more() const
{
    // Backwards, pictures come in bursts: a stretch is decoded, then shown
    // from memory. A second of them queued keeps the picture moving while
    // the next stretch decodes.
    if (reading_speed < 0.0)
        return pictures.size() < backwards_depth;
    if (device && !sound_failed)
        return sound.size() < static_cast<std::size_t>(2 * take_bytes + bytes_per_second / 25);
    return pictures.empty();
}

// The frame rate, the cache's size ("frame_cache", in megabytes), and the
// pictures that may wait backwards: a second of them, within a quarter of
// the cache.
void sdl_window_consumer::read_settings()
{
    fps = mlt_properties_get_double(properties, "fps");
    if (!(fps > 0))
        fps = 25;
    frame_time = std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1.0 / fps));
    std::size_t megabytes = frame_cache::default_megabytes;
    if (const char* given = mlt_properties_get(properties, "frame_cache"); given && *given)
        megabytes = static_cast<std::size_t>(std::max(0, mlt_properties_get_int(properties, "frame_cache")));
    cache.set_byte_limit(megabytes << 20);
    const std::size_t picture = static_cast<std::size_t>(std::max(1, width)) * std::max(1, height) * 2;
    backwards_depth =
        std::clamp<std::size_t>(std::min(static_cast<std::size_t>(fps), (megabytes << 20) / 4 / picture), 2, 240);
}

// The window is named after the clip it shows, as players name theirs:
// the clip's title where it has one, else its file's name.
void sdl_window_consumer::name_window(mlt_frame frame)
{
    if (!window || !frame)
        return;
    mlt_producer producer = mlt_frame_get_original_producer(frame);
    // A playlist's entry is a cut ("<producer>"); the clip is its parent.
    if (producer && mlt_producer_is_cut(producer))
        producer = mlt_producer_cut_parent(producer);
    if (!producer)
        return;
    mlt_properties clip = MLT_PRODUCER_PROPERTIES(producer);
    std::string name;
    if (const char* title = mlt_properties_get(clip, "title"); title && *title)
        name = title;
    else if (const char* resource = mlt_properties_get(clip, "resource"); resource && *resource)
        name = std::filesystem::path(resource).filename().string();
    if (name.empty() || name == window_title)
        return;
    window_title = name;
    // Control bytes or bytes that are not UTF-8 are shown escaped.
    SDL_SetWindowTitle(window, vell::printable_name(name).c_str());
}

void sdl_window_consumer::show(const picture& p)
{
    name_window(p.frame);
    if (renderer && p.image && p.width > 0 && p.height > 0) {
        const bool planar = p.format == mlt_image_yuv420p;
        if (!texture || texture_width != p.width || texture_height != p.height || texture_planar != planar) {
            if (texture)
                SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, planar ? SDL_PIXELFORMAT_IYUV : SDL_PIXELFORMAT_YUY2,
                                        SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
            texture_width = texture ? p.width : 0;
            texture_height = texture ? p.height : 0;
            texture_planar = planar;
        }
        // The window's size as the player last saw it; the picture keeps
        // the profile's shape inside it, centred.
        if (int w = mlt_properties_get_int(properties, "window_width"))
            window_width = w;
        if (int h = mlt_properties_get_int(properties, "window_height"))
            window_height = h;
        const double window_aspect = static_cast<double>(window_width) / std::max(1, window_height);
        double display_ratio = mlt_properties_get_double(properties, "display_ratio");
        if (!(display_ratio > 0))
            display_ratio = window_aspect;
        SDL_Rect rect{0, 0, window_width, window_height};
        if (static_cast<int>(window_aspect * 1000) != static_cast<int>(display_ratio * 1000)) {
            if (window_height * display_ratio > window_width) {
                rect.h = static_cast<int>(window_width / display_ratio);
            } else {
                rect.w = static_cast<int>(window_height * display_ratio);
            }
        }
        rect.x = (window_width - rect.w) / 2;
        rect.y = (window_height - rect.h) / 2;
        rect.x -= rect.x % 2;
        mlt_properties_set_int(properties, "rect_x", rect.x);
        mlt_properties_set_int(properties, "rect_y", rect.y);
        mlt_properties_set_int(properties, "rect_w", rect.w);
        mlt_properties_set_int(properties, "rect_h", rect.h);
        if (texture) {
            // MLT's planes one after the other, each of its colour planes a
            // quarter of its brightness plane (MLT 7.12's own
            // mlt_image_format_planes misplaces the last one).
            if (planar) {
                const std::uint8_t* y = p.image;
                const std::uint8_t* u = y + p.width * p.height;
                const std::uint8_t* v = u + (p.width / 2) * (p.height / 2);
                SDL_UpdateYUVTexture(texture, nullptr, y, p.width, u, p.width / 2, v, p.width / 2);
            } else {
                SDL_UpdateTexture(texture, nullptr, p.image, p.width * 2);
            }
            // Drawn at its own size, a picture needs no smoothing; a window
            // it fills needs no clearing. Each costs a pass over every pixel
            // where OpenGL is drawn in software.
            SDL_SetTextureScaleMode(texture, rect.w == p.width && rect.h == p.height ? SDL_ScaleModeNearest
                                                                                     : SDL_ScaleModeLinear);
            if (rect.x != 0 || rect.y != 0 || rect.w != window_width || rect.h != window_height)
                SDL_RenderClear(renderer);
            SDL_RenderCopy(renderer, texture, nullptr, &rect);
            SDL_RenderPresent(renderer);
        }
    }
    mlt_events_fire(properties, "consumer-frame-show", mlt_event_data_from_frame(p.frame));
}

// Shows the pictures as they fall due, until the consumer stops.
void sdl_window_consumer::show_pictures()
{
    std::unique_lock<std::mutex> held(lock);
    while (running) {
        if (!pictures.empty() && pictures.front().due <= steady::now()) {
            picture p = pictures.front();
            pictures.pop_front();
            on_screen = mlt_frame_get_position(p.frame);
            held.unlock();
            show(p);
            held.lock();
            retire(p.frame);
            changed.notify_all();
            continue;
        }
        if (pictures.empty())
            changed.wait(held);
        else
            changed.wait_until(held, pictures.front().due);
    }
}

// Until another frame may be read.
void sdl_window_consumer::wait_for_room(std::unique_lock<std::mutex>& held)
{
    while (running && !room_for_more())
        changed.wait_for(held, std::chrono::milliseconds(10));
}

// A paused player whose still picture is up reads MLT's next copy of the
// same frame only when something may have changed: a purge (a seek), the
// speed, the window; and at least twice a second. Reading them at the
// frame rate cost a few percent of a core for nothing. The speed and the
// window are looked at when the unit or the player wakes it
// (wake_window_consumer), else every 100 ms. Where nobody watches the
// window's events (mvcp-server's windows), a lost picture (the window
// hidden and shown) is drawn again within a fifth of a second.
void sdl_window_consumer::rest(std::uint64_t pictured_at, int window_width_then, int window_height_then,
                               int window_events_then)
{
    mlt_service producer = mlt_service_producer(MLT_CONSUMER_SERVICE(&parent));
    const bool watched = mlt_properties_get(properties, "window_events");
    const auto until = steady::now() + std::chrono::milliseconds(watched ? 500 : 200);
    std::unique_lock<std::mutex> held(lock);
    while (running && purges == pictured_at && steady::now() < until) {
        held.unlock();
        const bool changed_outside =
            (producer && mlt_properties_get_double(MLT_SERVICE_PROPERTIES(producer), "_speed") != 0.0) ||
            mlt_properties_get_int(properties, "window_width") != window_width_then ||
            mlt_properties_get_int(properties, "window_height") != window_height_then ||
            mlt_properties_get_int(properties, "window_events") != window_events_then;
        held.lock();
        if (changed_outside)
            return;
        changed.wait_for(held, std::chrono::milliseconds(100));
    }
}

void sdl_window_consumer::run()
{
    mlt_consumer consumer = &parent;
    const bool terminate_on_pause = mlt_properties_get_int(properties, "terminate_on_pause");
    const bool video = !mlt_properties_get_int(properties, "video_off");
    bool terminated = false;
    // The purge count when the last picture was queued: the first frame
    // after a seek is always shown.
    std::uint64_t pictured_at = ~std::uint64_t{0};
    // What the last picture showed, and in what window: a paused player's
    // still picture is drawn again only when one of them changes.
    struct {
        mlt_position position = -1;
        int window_width = 0, window_height = 0, window_events = 0;
        steady::time_point at;
    } pictured;
    shower = std::thread([this] { show_pictures(); });
    bool resting = false;
    // When the last picture read backwards is due: the next one is due a
    // frame's time later, whether or not that one has been shown yet.
    steady::time_point backwards_due;
    while (running && !terminated) {
        if (resting)
            rest(pictured_at, pictured.window_width, pictured.window_height, pictured.window_events);
        mlt_frame frame = mlt_consumer_rt_frame(consumer);
        if (!frame)
            continue;
        const auto read_at =
            static_cast<std::uint64_t>(mlt_properties_get_int64(MLT_FRAME_PROPERTIES(frame), "_window_purges"));
        const double speed = mlt_properties_get_double(MLT_FRAME_PROPERTIES(frame), "_speed");
        terminated = terminate_on_pause && speed == 0.0;
        // MLT's read-ahead leaves a frame unrendered when it falls behind
        // the clock: its sound plays, its picture is skipped (rendering it
        // here would put this thread further behind). Its guess that it
        // fell behind comes from the frames before a seek, so the frame a
        // seek or start asked for is rendered here if it was left.
        // Paused, MLT hands over the same frame again and again; where the
        // window's events are watched ("window_events" counts those that
        // ask for a redraw), its picture is not converted or drawn again
        // while nothing changed.
        const mlt_position position = mlt_frame_get_position(frame);
        const int window_width_now = mlt_properties_get_int(properties, "window_width"),
                  window_height_now = mlt_properties_get_int(properties, "window_height"),
                  window_events = mlt_properties_get_int(properties, "window_events");
        // Unwatched, it is drawn again five times a second.
        const bool watched = mlt_properties_get(properties, "window_events");
        const bool still = speed == 0.0 && pictured_at == read_at && position == pictured.position &&
                           window_width_now == pictured.window_width && window_height_now == pictured.window_height &&
                           (watched ? window_events == pictured.window_events
                                    : steady::now() - pictured.at < std::chrono::milliseconds(200));
        // Backwards, every frame is shown: its picture comes from the frame
        // cache, which the frame before it filled.
        const bool has_picture = !still && (mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "rendered") == 1 ||
                                            pictured_at != read_at || speed < 0.0);
        picture p{frame, {}, nullptr, width, height, mlt_image_yuv420p};
        if (video && has_picture) {
            // The format the read-ahead left the picture in (see planar_pictures).
            mlt_image_format format =
                mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "rendered") == 1 &&
                        mlt_properties_get_int(MLT_FRAME_PROPERTIES(frame), "format") == mlt_image_yuv420p
                    ? mlt_image_yuv420p
                    : mlt_image_yuv422;
            if (mlt_frame_get_image(frame, &p.image, &format, &p.width, &p.height, 0) != 0 ||
                (format != mlt_image_yuv420p && format != mlt_image_yuv422))
                p.image = nullptr;
            p.format = format;
        }
        p.due = queue_sound(frame, speed);
        std::unique_lock<std::mutex> held(lock);
        if (purges != read_at) {
            // Read before a purge (even one before this frame was taken
            // from MLT's queue): neither its picture nor its sound belongs,
            // and its sound would hold back the next picture.
            sound.clear();
            retire(frame);
            continue;
        }
        resting = still;
        if (speed < 0.0) {
            // Shown a frame's time after the picture read backwards before it.
            const bool following = reading_speed < 0.0 && pictured_at == read_at;
            p.due = following ? std::max(steady::now(), backwards_due + frame_time) : steady::now();
            backwards_due = p.due;
        }
        reading_speed = speed;
        if (has_picture) {
            pictures.push_back(p);
            pictured_at = read_at;
            pictured = {position, window_width_now, window_height_now, window_events, steady::now()};
            changed.notify_all();
        } else
            retire(frame);
        wait_for_room(held);
    }
    // What is left is shown as it falls due (after a pause that ends the
    // consumer), unless it was stopped.
    {
        std::unique_lock<std::mutex> held(lock);
        while (running && !pictures.empty())
            changed.wait_for(held, std::chrono::milliseconds(10));
        drop_pictures();
        running = false;
    }
    changed.notify_all();
    shower.join();
    if (device) {
        SDL_CloseAudioDevice(device);
        device = 0;
    }
    mlt_consumer_stopped(consumer);
}

} // namespace

bool purge_window_consumer(mlt_consumer consumer)
{
    return sdl_window_consumer::purge_if_ours(consumer);
}

bool settle_window_consumer(mlt_consumer consumer, int& shown)
{
    return sdl_window_consumer::settle_if_ours(consumer, shown);
}

void wake_window_consumer(mlt_consumer consumer)
{
    sdl_window_consumer::wake_if_ours(consumer);
}

void use_sdl_window_consumer(mlt_repository repository)
{
    mlt_properties consumers = mlt_repository_consumers(repository);
    auto entry = static_cast<mlt_properties>(mlt_properties_get_data(consumers, "sdl2", nullptr));
    auto create = reinterpret_cast<void*>(&sdl_window_consumer::create);
    if (entry)
        // Only the entry point: MLT's description of the service stays.
        mlt_properties_set_data(entry, "symbol", create, 0, nullptr, nullptr);
    else
        mlt_repository_register(repository, mlt_service_consumer_type, "sdl2", sdl_window_consumer::create);
}
