#include "platform/qt/media/DurationReader.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace jexo::desktop {
namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};

// Closes the input however the read ends.
struct InputCloser {
    AVFormatContext* context = nullptr;
    ~InputCloser() {
        if (context != nullptr) avformat_close_input(&context);
    }
};

}  // namespace

std::optional<std::int64_t> AvFormatDurationReader::readDurationTicks(const std::string& path) {
    InputCloser input;
    if (avformat_open_input(&input.context, path.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    if (avformat_find_stream_info(input.context, nullptr) < 0) return std::nullopt;

    std::int64_t ticks = 0;
    if (input.context->duration != AV_NOPTS_VALUE && input.context->duration > 0) {
        ticks = av_rescale_q(input.context->duration, AV_TIME_BASE_Q, kTickBase);
    } else {
        for (unsigned i = 0; i < input.context->nb_streams; ++i) {
            const AVStream* stream = input.context->streams[i];
            if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) continue;
            ticks = std::max(ticks, av_rescale_q(stream->duration, stream->time_base, kTickBase));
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
