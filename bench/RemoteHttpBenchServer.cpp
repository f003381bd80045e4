// The remote queue server as bench/compare-remote-http.sh drives it: loopback
// only, a fixed page at "/", a plain UI thread, and fixed answers from the
// routes. Prints "port N" once it listens and serves until SIGINT or SIGTERM.
//
//   RemoteHttpBenchServer PAGE_FILE [PORT] [DEADLINE_MS]

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/remote/RemoteHttpServer.h"
#include "core/testing/ThreadUiExecutor.h"

namespace {

using namespace jexo::core;

class FixedBackend : public RouteBackend {
  public:
    RemoteJsonReply state() override { return {200, "{\"status\":\"ok\"}"}; }
    RemoteJsonReply operations() override { return {200, "[]"}; }
    RemoteJsonReply operation(const std::string&, const RemotePeer&) override {
        return {400, "{}"};
    }
    std::function<std::string()> search(const std::string&, std::int32_t) override {
        return [] { return std::string("{\"status\":\"ok\",\"count\":0}"); };
    }
    RemoteJsonReply queue(const std::string&) override { return {409, "{}"}; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PAGE_FILE [PORT] [DEADLINE_MS]\n", argv[0]);
        return 2;
    }
    std::ifstream pageFile(argv[1], std::ios::binary);
    std::ostringstream page;
    page << pageFile.rdbuf();
    if (!pageFile) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }

    // Every thread inherits the blocked signals, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    FixedBackend backend;
    testing::ThreadUiExecutor executor;
    RemoteHttpServerOptions options;
    options.bindAddress = "127.0.0.1";
    options.port = argc > 2 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : 0;
    if (argc > 3) options.connectionTimeout = std::chrono::milliseconds(std::atoi(argv[3]));
    options.page = page.str();
    // wrk's connections all come from one address.
    options.connectionsPerAddress = kMaxRemoteConnections;
    RemoteHttpServer server(backend, executor, options);
    const RemoteListenResult result = server.start();
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", result.call, std::strerror(result.error));
        return 1;
    }
    std::printf("port %u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
