#include "platform/qt/media/MpvMediaPlayer.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <utility>

#include "platform/qt/media/RuntimeLibrary.h"

namespace jexo::desktop {

namespace {

// The libmpv functions the player calls, resolved from the library loaded at run time.
struct MpvApi {
    decltype(&mpv_create) create;
    decltype(&mpv_terminate_destroy) terminateDestroy;
    decltype(&mpv_set_option_string) setOptionString;
    decltype(&mpv_initialize) initialize;
    decltype(&mpv_observe_property) observeProperty;
    decltype(&mpv_wakeup) wakeup;
    decltype(&mpv_command) command;
    decltype(&mpv_command_ret) commandRet;
    decltype(&mpv_free_node_contents) freeNodeContents;
    decltype(&mpv_set_property) setProperty;
    decltype(&mpv_get_property) getProperty;
    decltype(&mpv_wait_event) waitEvent;
    decltype(&mpv_error_string) errorString;
    decltype(&mpv_render_context_create) renderContextCreate;
    decltype(&mpv_render_context_set_update_callback) renderContextSetUpdateCallback;
    decltype(&mpv_render_context_free) renderContextFree;
    decltype(&mpv_render_context_render) renderContextRender;
};

// Loads libmpv on the first call; a failed load throws and is tried again on the next call.
const MpvApi& mpv() {
    static const MpvApi api = [] {
        const RuntimeLibrary library("libmpv.so.2");
        MpvApi loaded{};
        const auto bind = [&library](auto& slot, const char* name) {
            slot = library.function<std::remove_reference_t<decltype(slot)>>(name);
        };
        bind(loaded.create, "mpv_create");
        bind(loaded.terminateDestroy, "mpv_terminate_destroy");
        bind(loaded.setOptionString, "mpv_set_option_string");
        bind(loaded.initialize, "mpv_initialize");
        bind(loaded.observeProperty, "mpv_observe_property");
        bind(loaded.wakeup, "mpv_wakeup");
        bind(loaded.command, "mpv_command");
        bind(loaded.commandRet, "mpv_command_ret");
        bind(loaded.freeNodeContents, "mpv_free_node_contents");
        bind(loaded.setProperty, "mpv_set_property");
        bind(loaded.getProperty, "mpv_get_property");
        bind(loaded.waitEvent, "mpv_wait_event");
        bind(loaded.errorString, "mpv_error_string");
        bind(loaded.renderContextCreate, "mpv_render_context_create");
        bind(loaded.renderContextSetUpdateCallback, "mpv_render_context_set_update_callback");
        bind(loaded.renderContextFree, "mpv_render_context_free");
        bind(loaded.renderContextRender, "mpv_render_context_render");
        return loaded;
    }();
    return api;
}

constexpr double kTicksPerSecond = 10000000.0;

// Observed properties, told apart by their reply ids.
enum Observed : std::uint64_t { kTimePos = 1, kDuration = 2, kEofReached = 3 };

std::int64_t ticksFromSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return std::llround(seconds * kTicksPerSecond);
}

void check(int status) {
    if (status < 0) throw MediaPlayerError(mpv().errorString(status));
}

std::string decimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A libmpv handle set up for "outputs" at "volume" (a linear gain), its properties observed.
// Any thread may call it.
std::shared_ptr<mpv_handle> setUpMpv(MpvOutputs outputs, double volume) {
    const MpvApi& api = mpv();
    mpv_handle* handle = api.create();
    if (handle == nullptr) throw MediaPlayerError("The media player could not be created.");
    auto owned =
        std::shared_ptr<mpv_handle>(handle, [](mpv_handle* made) { mpv().terminateDestroy(made); });

    const std::pair<const char*, const char*> options[] = {
        {"vo", outputs.video ? "libmpv" : "null"},
        {"keep-open", "yes"},
        {"idle", "yes"},
        {"pause", "yes"},
        // Cover art in an MP3 is not video; the lyrics or the waiting screen are shown instead.
        {"audio-display", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"terminal", "no"},
        // Songs decode in software. Left to choose, libmpv probes every hardware decoder
        // interface at start, and one the machine lacks (CUDA, say) prints on the terminal.
        {"hwdec", "no"},
        {"gpu-hwdec-interop", "no"},
    };
    for (const auto& [name, value] : options) check(api.setOptionString(handle, name, value));
    // Left alone, libmpv picks the system's audio output.
    if (!outputs.audio) check(api.setOptionString(handle, "ao", "null"));
    check(api.setOptionString(handle, "volume",
                              decimal(MpvMediaPlayer::mpvVolumeFor(volume)).c_str()));
    check(api.initialize(handle));
    check(api.observeProperty(handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE));
    check(api.observeProperty(handle, kDuration, "duration", MPV_FORMAT_DOUBLE));
    check(api.observeProperty(handle, kEofReached, "eof-reached", MPV_FORMAT_FLAG));
    return owned;
}

class MpvVideoRenderer : public VideoRenderer {
  public:
    MpvVideoRenderer(std::shared_ptr<mpv_handle> handle, VideoRendererHost host)
        : mpv_(std::move(handle)), host_(std::move(host)) {
        mpv_opengl_init_params glInit{&MpvVideoRenderer::procAddress, this};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        check(mpv().renderContextCreate(&context_, mpv_.get(), params));
        mpv().renderContextSetUpdateCallback(context_, &MpvVideoRenderer::onUpdate, this);
    }

    ~MpvVideoRenderer() override {
        // Freeing the context also ends the update callbacks.
        mpv().renderContextFree(context_);
    }

    void render(int fbo, int width, int height) override {
        mpv_opengl_fbo target{fbo, width, height, 0};
        int flipY = 1;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv().renderContextRender(context_, params);
    }

  private:
    static void* procAddress(void* self, const char* name) {
        return static_cast<MpvVideoRenderer*>(self)->host_.getProcAddress(name);
    }

    static void onUpdate(void* self) {
        auto* renderer = static_cast<MpvVideoRenderer*>(self);
        if (renderer->host_.frameReady) renderer->host_.frameReady();
    }

    // Keeps libmpv alive until the context is freed, even when the player goes first.
    std::shared_ptr<mpv_handle> mpv_;
    VideoRendererHost host_;
    mpv_render_context* context_ = nullptr;
};

}  // namespace

double MpvMediaPlayer::mpvVolumeFor(double volume) {
    // mpv applies (volume / 100)^3 as the gain; the cube root makes the 0..1 setting a linear
    // gain, as the platform player's volume is.
    if (!std::isfinite(volume)) volume = 0;
    return 100.0 * std::cbrt(std::clamp(volume, 0.0, 1.0));
}

MpvMediaPlayer::MpvMediaPlayer(MpvOutputs outputs) : outputs_(outputs) {
    std::setlocale(LC_NUMERIC, "C");
}

MpvMediaPlayer::~MpvMediaPlayer() {
    if (openingThread_.joinable()) openingThread_.join();
    if (!eventThread_.joinable()) return;
    stopping_ = true;
    mpv().wakeup(mpv_.get());
    eventThread_.join();
}

void MpvMediaPlayer::refuseIfClosed() const {
    if (closed_) throw MediaPlayerError("The media player is closed.");
}

mpv_handle* MpvMediaPlayer::open() {
    refuseIfClosed();
    if (mpv_) return mpv_.get();
    if (opening_.valid()) {
        // Taken once: a set-up that failed there is tried again here on the next call.
        std::shared_ptr<mpv_handle> handle = opening_.get();
        // The volume may have changed while the set-up ran.
        double mpvVolume = mpvVolumeFor(volume_);
        check(mpv().setProperty(handle.get(), "volume", MPV_FORMAT_DOUBLE, &mpvVolume));
        mpv_ = std::move(handle);
    } else {
        mpv_ = setUpMpv(outputs_, volume_);
    }
    eventThread_ = std::thread([this] { runEvents(); });
    return mpv_.get();
}

void MpvMediaPlayer::openAhead(std::function<void()> done) {
    refuseIfClosed();
    if (mpv_ || opening_.valid() || openingThread_.joinable()) {
        done();
        return;
    }
    std::promise<std::shared_ptr<mpv_handle>> promise;
    opening_ = promise.get_future();
    // Not below the window, as the library's other threads are: the threads libmpv starts here
    // take this one's priority, and playback must not give way to the window.
    openingThread_ = std::thread([outputs = outputs_, volume = volume_,
                                  promise = std::move(promise), done = std::move(done)]() mutable {
        try {
            promise.set_value(setUpMpv(outputs, volume));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
        done();
    });
}

void MpvMediaPlayer::setSource(const std::string& path) {
    refuseIfClosed();
    // Nothing is loaded before libmpv is set up: clearing, like pausing, needs no set-up.
    if (path.empty() && !mpv_) return;
    open();
    setFlag("pause", true);
    const std::lock_guard lock(sourceMutex_);
    position_ = 0;
    duration_ = 0;
    if (path.empty()) {
        wantedEntry_ = 0;
        const char* command[] = {"stop", nullptr};
        check(mpv().command(mpv_.get(), command));
        return;
    }
    wantedEntry_ = 0;
    const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
    mpv_node result{};
    check(mpv().commandRet(mpv_.get(), command, &result));
    std::int64_t entry = 0;
    if (result.format == MPV_FORMAT_NODE_MAP) {
        const mpv_node_list* map = result.u.list;
        for (int i = 0; i < map->num; ++i) {
            if (std::string_view(map->keys[i]) == "playlist_entry_id" &&
                map->values[i].format == MPV_FORMAT_INT64) {
                entry = map->values[i].u.int64;
            }
        }
    }
    mpv().freeNodeContents(&result);
    if (entry == 0) throw MediaPlayerError("The media player did not accept the file.");
    wantedEntry_ = entry;
}

void MpvMediaPlayer::setFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    check(mpv().setProperty(mpv_.get(), name, MPV_FORMAT_FLAG, &flag));
}

void MpvMediaPlayer::play() {
    open();
    setFlag("pause", false);
}

void MpvMediaPlayer::pause() {
    refuseIfClosed();
    if (!mpv_) return;
    setFlag("pause", true);
}

void MpvMediaPlayer::setPosition(std::int64_t ticks) {
    open();
    const std::string seconds =
        decimal(static_cast<double>(std::max<std::int64_t>(ticks, 0)) / kTicksPerSecond);
    const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
    check(mpv().command(mpv_.get(), command));
    position_ = std::max<std::int64_t>(ticks, 0);
}

void MpvMediaPlayer::setVolume(double volume) {
    refuseIfClosed();
    // Before libmpv is set up the volume is only kept; setting up applies it.
    if (mpv_) {
        double mpvVolume = mpvVolumeFor(volume);
        check(mpv().setProperty(mpv_.get(), "volume", MPV_FORMAT_DOUBLE, &mpvVolume));
    }
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
}

void MpvMediaPlayer::close() {
    if (closed_) return;
    {
        const std::lock_guard lock(sourceMutex_);
        wantedEntry_ = 0;
    }
    closed_ = true;
    if (!mpv_) return;
    const char* command[] = {"stop", nullptr};
    check(mpv().command(mpv_.get(), command));
}

MediaPlayer::Token MpvMediaPlayer::addMediaOpened(Handler handler) {
    return handlers_.addOpened(std::move(handler));
}

MediaPlayer::Token MpvMediaPlayer::addMediaEnded(Handler handler) {
    return handlers_.addEnded(std::move(handler));
}

MediaPlayer::Token MpvMediaPlayer::addMediaFailed(FailedHandler handler) {
    return handlers_.addFailed(std::move(handler));
}

void MpvMediaPlayer::removeHandler(Token token) { handlers_.remove(token); }

std::unique_ptr<VideoRenderer> MpvMediaPlayer::createVideoRenderer(const VideoRendererHost& host) {
    if (!outputs_.video) {
        throw MediaPlayerError("The media player was made without video output.");
    }
    open();
    return std::make_unique<MpvVideoRenderer>(mpv_, host);
}

bool MpvMediaPlayer::isWanted(std::int64_t entry) const {
    const std::lock_guard lock(sourceMutex_);
    return entry != 0 && entry == wantedEntry_;
}

void MpvMediaPlayer::storeIfWanted(std::atomic<std::int64_t>& target, std::int64_t value) {
    // Checked and stored under the one lock, so a value of a file replaced meanwhile never
    // lands after the new source has reset it.
    const std::lock_guard lock(sourceMutex_);
    if (activeEntry_ != 0 && activeEntry_ == wantedEntry_) target = value;
}

void MpvMediaPlayer::runEvents() {
    while (!stopping_) {
        const mpv_event* event = mpv().waitEvent(mpv_.get(), -1);
        if (event->event_id == MPV_EVENT_SHUTDOWN) break;
        if (event->event_id == MPV_EVENT_NONE) continue;
        try {
            handleEvent(*event);
        } catch (...) {
            // A handler that throws must not end the event thread: later events still need it.
        }
    }
}

void MpvMediaPlayer::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
        case MPV_EVENT_START_FILE: {
            activeEntry_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
            endedRaised_ = false;
            return;
        }
        case MPV_EVENT_FILE_LOADED: {
            if (!isWanted(activeEntry_)) return;
            // The duration's change notice may come after this event; the opened handlers
            // expect it known, so it is read once here, off the UI thread.
            double seconds = 0;
            if (mpv().getProperty(mpv_.get(), "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0) {
                storeIfWanted(duration_, ticksFromSeconds(seconds));
            }
            if (isWanted(activeEntry_)) handlers_.raiseOpened();
            return;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (!isWanted(end->playlist_entry_id)) return;
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                handlers_.raiseFailed(mpv().errorString(end->error));
            } else if (end->reason == MPV_END_FILE_REASON_EOF && !endedRaised_) {
                endedRaised_ = true;
                handlers_.raiseEnded();
            }
            return;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            if (!isWanted(activeEntry_)) return;
            const auto* property = static_cast<const mpv_event_property*>(event.data);
            const bool has = property->data != nullptr && property->format != MPV_FORMAT_NONE;
            switch (event.reply_userdata) {
                case kTimePos:
                    if (has) {
                        storeIfWanted(position_,
                                      ticksFromSeconds(*static_cast<double*>(property->data)));
                    }
                    return;
                case kDuration:
                    storeIfWanted(
                        duration_,
                        has ? ticksFromSeconds(*static_cast<double*>(property->data)) : 0);
                    return;
                case kEofReached: {
                    const bool atEnd = has && *static_cast<int*>(property->data) != 0;
                    if (!atEnd) {
                        endedRaised_ = false;
                    } else if (!endedRaised_) {
                        endedRaised_ = true;
                        handlers_.raiseEnded();
                    }
                    return;
                }
                default:
                    return;
            }
        }
        default:
            return;
    }
}

}  // namespace jexo::desktop
