#include "platform/qt/media/MpvMediaPlayer.h"

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <utility>

namespace jexo::desktop {

namespace {

constexpr double kTicksPerSecond = 10000000.0;

// Observed properties, told apart by their reply ids.
enum Observed : std::uint64_t { kTimePos = 1, kDuration = 2, kEofReached = 3 };

std::int64_t ticksFromSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return std::llround(seconds * kTicksPerSecond);
}

void check(int status) {
    if (status < 0) throw MediaPlayerError(mpv_error_string(status));
}

std::string decimal(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

class MpvVideoRenderer : public VideoRenderer {
  public:
    MpvVideoRenderer(std::shared_ptr<mpv_handle> mpv, VideoRendererHost host)
        : mpv_(std::move(mpv)), host_(std::move(host)) {
        mpv_opengl_init_params glInit{&MpvVideoRenderer::procAddress, this};
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        check(mpv_render_context_create(&context_, mpv_.get(), params));
        mpv_render_context_set_update_callback(context_, &MpvVideoRenderer::onUpdate, this);
    }

    ~MpvVideoRenderer() override {
        // Freeing the context also ends the update callbacks.
        mpv_render_context_free(context_);
    }

    void render(int fbo, int width, int height) override {
        mpv_opengl_fbo target{fbo, width, height, 0};
        int flipY = 1;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(context_, params);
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

MpvMediaPlayer::MpvMediaPlayer(MpvOutputs outputs) : drawsVideo_(outputs.video) {
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = mpv_create();
    if (handle == nullptr) throw MediaPlayerError("The media player could not be created.");
    mpv_ = std::shared_ptr<mpv_handle>(handle, &mpv_terminate_destroy);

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
    };
    for (const auto& [name, value] : options) check(mpv_set_option_string(handle, name, value));
    // Left alone, libmpv picks the system's audio output.
    if (!outputs.audio) check(mpv_set_option_string(handle, "ao", "null"));
    check(mpv_initialize(handle));
    check(mpv_observe_property(handle, kTimePos, "time-pos", MPV_FORMAT_DOUBLE));
    check(mpv_observe_property(handle, kDuration, "duration", MPV_FORMAT_DOUBLE));
    check(mpv_observe_property(handle, kEofReached, "eof-reached", MPV_FORMAT_FLAG));
    eventThread_ = std::thread([this] { runEvents(); });
}

MpvMediaPlayer::~MpvMediaPlayer() {
    stopping_ = true;
    mpv_wakeup(mpv_.get());
    eventThread_.join();
}

void MpvMediaPlayer::ensureOpen() const {
    if (closed_) throw MediaPlayerError("The media player is closed.");
}

void MpvMediaPlayer::setSource(const std::string& path) {
    ensureOpen();
    setFlag("pause", true);
    const std::lock_guard lock(sourceMutex_);
    position_ = 0;
    duration_ = 0;
    if (path.empty()) {
        wantedEntry_ = 0;
        const char* command[] = {"stop", nullptr};
        check(mpv_command(mpv_.get(), command));
        return;
    }
    wantedEntry_ = 0;
    const char* command[] = {"loadfile", path.c_str(), "replace", nullptr};
    mpv_node result{};
    check(mpv_command_ret(mpv_.get(), command, &result));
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
    mpv_free_node_contents(&result);
    if (entry == 0) throw MediaPlayerError("The media player did not accept the file.");
    wantedEntry_ = entry;
}

void MpvMediaPlayer::setFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    check(mpv_set_property(mpv_.get(), name, MPV_FORMAT_FLAG, &flag));
}

void MpvMediaPlayer::play() {
    ensureOpen();
    setFlag("pause", false);
}

void MpvMediaPlayer::pause() {
    ensureOpen();
    setFlag("pause", true);
}

void MpvMediaPlayer::setPosition(std::int64_t ticks) {
    ensureOpen();
    const std::string seconds =
        decimal(static_cast<double>(std::max<std::int64_t>(ticks, 0)) / kTicksPerSecond);
    const char* command[] = {"seek", seconds.c_str(), "absolute+exact", nullptr};
    check(mpv_command(mpv_.get(), command));
    position_ = std::max<std::int64_t>(ticks, 0);
}

void MpvMediaPlayer::setVolume(double volume) {
    ensureOpen();
    double mpvVolume = mpvVolumeFor(volume);
    check(mpv_set_property(mpv_.get(), "volume", MPV_FORMAT_DOUBLE, &mpvVolume));
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.0;
}

void MpvMediaPlayer::close() {
    if (closed_) return;
    {
        const std::lock_guard lock(sourceMutex_);
        wantedEntry_ = 0;
    }
    closed_ = true;
    const char* command[] = {"stop", nullptr};
    check(mpv_command(mpv_.get(), command));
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
    ensureOpen();
    if (!drawsVideo_) throw MediaPlayerError("The media player was made without video output.");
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
        const mpv_event* event = mpv_wait_event(mpv_.get(), -1);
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
            if (mpv_get_property(mpv_.get(), "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0) {
                storeIfWanted(duration_, ticksFromSeconds(seconds));
            }
            if (isWanted(activeEntry_)) handlers_.raiseOpened();
            return;
        }
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(event.data);
            if (!isWanted(end->playlist_entry_id)) return;
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                handlers_.raiseFailed(mpv_error_string(end->error));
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
