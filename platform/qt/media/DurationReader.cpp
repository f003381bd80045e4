#include "platform/qt/media/DurationReader.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "platform/qt/media/RuntimeLibrary.h"

namespace jexo::desktop {
namespace {

// The libavformat and libavutil functions the reader calls, resolved from the libraries loaded
// at run time, of the major versions built against.
struct AvFormatApi {
    decltype(&avformat_open_input) openInput;
    decltype(&avformat_find_stream_info) findStreamInfo;
    decltype(&avformat_close_input) closeInput;
    decltype(&av_rescale_q) rescaleQ;
};

// Loads the libraries on the first call; a failed load throws and is tried again on the next.
const AvFormatApi& avformat() {
    static const AvFormatApi api = [] {
        const RuntimeLibrary format("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        const RuntimeLibrary util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        return AvFormatApi{
            format.function<decltype(&avformat_open_input)>("avformat_open_input"),
            format.function<decltype(&avformat_find_stream_info)>("avformat_find_stream_info"),
            format.function<decltype(&avformat_close_input)>("avformat_close_input"),
            util.function<decltype(&av_rescale_q)>("av_rescale_q"),
        };
    }();
    return api;
}

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};

// Closes the input however the read ends.
struct InputCloser {
    AVFormatContext* context = nullptr;
    ~InputCloser() {
        if (context != nullptr) avformat().closeInput(&context);
    }
};

}  // namespace

std::optional<std::int64_t> AvFormatDurationReader::readDurationTicks(const std::string& path) {
    const AvFormatApi* api = nullptr;
    try {
        api = &avformat();
    } catch (const MediaPlayerError&) {
        // Without libavformat no duration is known; the player reads it when the file plays.
        return std::nullopt;
    }
    InputCloser input;
    if (api->openInput(&input.context, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
    if (api->findStreamInfo(input.context, nullptr) < 0) return std::nullopt;

    std::int64_t ticks = 0;
    if (input.context->duration != AV_NOPTS_VALUE && input.context->duration > 0) {
        ticks = api->rescaleQ(input.context->duration, AV_TIME_BASE_Q, kTickBase);
    } else {
        for (unsigned i = 0; i < input.context->nb_streams; ++i) {
            const AVStream* stream = input.context->streams[i];
            if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) continue;
            ticks = std::max(ticks, api->rescaleQ(stream->duration, stream->time_base, kTickBase));
        }
    }
    if (ticks <= 0) return std::nullopt;
    return ticks;
}

std::int64_t durationSecondsFromTicks(std::int64_t ticks) {
    if (ticks <= 0) return 0;
    // A duration near the top of the range cannot take the half-second added.
    if (ticks > std::numeric_limits<std::int64_t>::max() - kTicksPerSecond / 2) {
        return ticks / kTicksPerSecond;
    }
    return std::max<std::int64_t>(1, (ticks + kTicksPerSecond / 2) / kTicksPerSecond);
}

}  // namespace jexo::desktop
