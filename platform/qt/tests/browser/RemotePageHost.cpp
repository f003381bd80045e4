// The phone page's counterpart for the browser test: the remote queue server
// on 127.0.0.1 at a port the system picks, serving the page compiled into
// Jexo, with a small fixed library behind the search route and a queue route
// that accepts every request but one (the song without title or artist,
// which meets a full disk). It prints "port N" once it listens, then one
// JSON line per request that reaches a route:
//   {"route":"search","q":TEXT,"limit":N}   the decoded query and limit
//   {"route":"queue","body":TEXT}           the POST body as received
// and serves until its standard input ends.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/remote/RemoteHttpServer.h"
#include "core/testing/ThreadUiExecutor.h"
#include "platform/qt/library/LibrarySearch.h"
#include "platform/qt/remote/RemoteLibrarySource.h"
#include "platform/qt/remote/RemotePage.h"
#include "platform/qt/remote/RemoteQueueController.h"
#include "platform/qt/remote/RemoteSearch.h"

namespace {

using jexo::core::RemoteJsonReply;
using jexo::core::Song;
using namespace jexo::desktop;

Song song(std::uint32_t id, const char* path, const char* title, const char* artist) {
    Song made;
    made.id = id;
    made.path = path;
    made.title = title;
    made.artist = artist;
    made.format = made.path.substr(made.path.rfind('.') + 1);
    return made;
}

// Searches match file names: "love" finds the plain song, "markup" the two
// titles written as markup, "fallback" the song without title or artist.
std::vector<Song> fixedLibrary() {
    return {
        song(7, "/media/Ann Lee - Love Again.mp3", "Love Again", "Ann Lee"),
        song(8, "/media/markup bold.mp4", "<b>x</b>", "Tom & \"Jerry\" O'Neil"),
        song(9, "/media/markup image.mp4", "<img src=x onerror=window.p=1>", "Script Kid"),
        song(10, "/media/Nameless Fallback.mp4", "", ""),
    };
}

void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Every member runs on the executor's one thread, so the log lines never mix.
class ScriptedBackend : public jexo::core::RouteBackend {
  public:
    ScriptedBackend()
        : library_(fixedLibrary()), snapshot_(std::make_shared<const LibrarySongs>(library_)) {}

    RemoteJsonReply state() override { return {200, "{\"status\":\"ok\"}"}; }
    RemoteJsonReply operations() override { return {200, "[]"}; }
    RemoteJsonReply operation(const std::string&, const jexo::core::RemotePeer&) override {
        return {400, "{\"status\":\"error\",\"message\":\"Missing operation\"}"};
    }

    std::function<std::string()> search(const std::string& text, std::int32_t limit) override {
        std::string line = "{\"route\":\"search\",\"q\":\"";
        appendRemoteJsonText(line, text);
        line += "\",\"limit\":" + std::to_string(limit) + "}";
        printLine(line);
        const std::string query = remoteSearchText(QString::fromStdString(text)).toStdString();
        return [snapshot = snapshot_, query, limit = clampRemoteSearchLimit(limit)] {
            return remoteSearchJson(remoteSearchLibrary(snapshot), query, limit, remoteRequestId());
        };
    }

    RemoteJsonReply queue(const std::string& body) override {
        std::string line = "{\"route\":\"queue\",\"body\":\"";
        appendRemoteJsonText(line, body);
        line += "\"}";
        printLine(line);
        const std::string requestId = remoteRequestId();
        RemoteJsonReply reply{200, "{\"status\":\"queued\",\"requestId\":\"" + requestId +
                                       "\",\"message\":\"Song queued\"}"};
        // The song without title or artist finds the disk full, as Jexo
        // answers a request it could not save.
        if (body.find("\"songId\":10") != std::string::npos) {
            reply.waitUntilSaved = [](const jexo::core::SaveWait&) {
                return jexo::core::SaveOutcome::NotKept;
            };
            reply.notKeptBody = "{\"status\":\"not_saved\",\"requestId\":\"" + requestId +
                                "\",\"message\":\"" + std::string(kRemoteNotSavedMessage) + "\"}";
        }
        return reply;
    }

  private:
    std::vector<Song> library_;
    LibrarySnapshot snapshot_;
};

}  // namespace

int main() {
    ScriptedBackend backend;
    jexo::core::testing::ThreadUiExecutor executor;
    jexo::core::RemoteHttpServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = 0;
    options.page = std::string(remotePageHtml());
    jexo::core::RemoteHttpServer server(backend, executor, options);
    const jexo::core::RemoteListenResult result = server.start();
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", result.call, std::strerror(result.error));
        return 1;
    }
    printLine("port " + std::to_string(server.port()));

    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    server.stop();
    return 0;
}
