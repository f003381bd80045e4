#include "platform/qt/media/WebResource.h"

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include "platform/qt/media/RuntimeLibrary.h"

namespace jexo::desktop {
namespace {

// The libavformat and libavutil functions a fetch calls, of the major versions built against.
struct AvioApi {
    decltype(&avformat_network_init) networkInit;
    decltype(&avio_open2) open;
    decltype(&avio_read) read;
    decltype(&avio_closep) close;
    decltype(&av_dict_set) dictSet;
    decltype(&av_dict_free) dictFree;
};

// Loads the libraries and starts their network support on the first call; a failed load throws
// and is tried again on the next.
const AvioApi& avio() {
    static const AvioApi api = [] {
        const RuntimeLibrary format("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR));
        const RuntimeLibrary util("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
        const AvioApi loaded{
            format.function<decltype(&avformat_network_init)>("avformat_network_init"),
            format.function<decltype(&avio_open2)>("avio_open2"),
            format.function<decltype(&avio_read)>("avio_read"),
            format.function<decltype(&avio_closep)>("avio_closep"),
            util.function<decltype(&av_dict_set)>("av_dict_set"),
            util.function<decltype(&av_dict_free)>("av_dict_free"),
        };
        loaded.networkInit();
        return loaded;
    }();
    return api;
}

using Clock = std::chrono::steady_clock;

// What libavformat's blocking calls ask between their waits: whether to give up.
struct Deadline {
    Clock::time_point end;
    const std::atomic<bool>* cancelled;
    bool passed = false;

    static int interrupt(void* opaque) {
        auto* self = static_cast<Deadline*>(opaque);
        if (self->cancelled->load()) return 1;
        if (Clock::now() >= self->end) self->passed = true;
        return self->passed ? 1 : 0;
    }
};

WebFetch withoutBytes(WebFetchOutcome outcome) { return WebFetch{outcome, {}}; }

}  // namespace

bool isWebAddress(const QString& text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

WebFetch fetchWebResource(const QString& url, const WebFetchLimits& limits,
                          const std::atomic<bool>& cancelled) {
    if (!isWebAddress(url)) return withoutBytes(WebFetchOutcome::NotWebAddress);
    const AvioApi* api = nullptr;
    try {
        api = &avio();
    } catch (const MediaPlayerError&) {
        return withoutBytes(WebFetchOutcome::Unavailable);
    }
    Deadline deadline{Clock::now() + limits.timeout, &cancelled};
    const AVIOInterruptCB interrupt{&Deadline::interrupt, &deadline};
    const auto outcomeOfStop = [&](WebFetchOutcome otherwise) {
        if (cancelled.load()) return WebFetchOutcome::Cancelled;
        return deadline.passed ? WebFetchOutcome::TimedOut : otherwise;
    };

    AVDictionary* options = nullptr;
    // The http protocol itself follows redirects to http:// and https:// addresses only. The
    // list keeps any other protocol from being opened below a fetch all the same, the one that
    // takes https:// through a proxy named by http_proxy included.
    api->dictSet(&options, "protocol_whitelist", "http,https,tls,tcp", 0);
    // libavformat's TLS accepts any certificate unless told to check it.
    api->dictSet(&options, "tls_verify", "1", 0);
    api->dictSet(&options, "ca_file", limits.caFile.c_str(), 0);
    const std::string waitMicroseconds =
        std::to_string(std::chrono::microseconds(limits.timeout).count());
    api->dictSet(&options, "rw_timeout", waitMicroseconds.c_str(), 0);
    AVIOContext* input = nullptr;
    const int opened =
        api->open(&input, url.toUtf8().constData(), AVIO_FLAG_READ, &interrupt, &options);
    api->dictFree(&options);
    if (opened < 0) return withoutBytes(outcomeOfStop(WebFetchOutcome::Unreachable));

    WebFetch fetch;
    fetch.outcome = WebFetchOutcome::Read;
    std::vector<unsigned char> chunk(64 * 1024);
    while (true) {
        const int read = api->read(input, chunk.data(), static_cast<int>(chunk.size()));
        if (read == AVERROR_EOF || read == 0) break;
        if (read < 0) {
            fetch = withoutBytes(outcomeOfStop(WebFetchOutcome::Unreachable));
            break;
        }
        if (fetch.bytes.size() + read > limits.maxBytes) {
            fetch = withoutBytes(WebFetchOutcome::TooLarge);
            break;
        }
        fetch.bytes.append(reinterpret_cast<const char*>(chunk.data()), read);
    }
    api->close(&input);
    return fetch;
}

}  // namespace jexo::desktop
