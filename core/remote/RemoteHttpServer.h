#pragma once

// The remote queue server: an HTTP/1.1 listener that answers one request per
// connection, each connection on a thread of its own.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/remote/RemoteRoutes.h"

namespace jexo::core {

// Connections served at the same time; the next one is answered 503.
inline constexpr std::uint32_t kMaxRemoteConnections = 64;
// Connections one peer address may hold at the same time (loopback
// included), so that one device holding its connections open leaves the
// other phones most of the slots; its next one is answered 503. A phone's
// browser opens at most six at once.
inline constexpr std::uint32_t kMaxRemoteConnectionsPerAddress = 16;

struct RemoteHttpServerOptions {
    // 0 lets the system choose; `RemoteHttpServer::port` tells which.
    std::uint16_t port = 8090;
    // An IPv4 or IPv6 literal to listen on; empty listens on every address,
    // IPv6 and IPv4 on one socket where the system has IPv6, IPv4 otherwise.
    std::string bindAddress;
    // How long a connection may live from its accept to its reply. An idle or
    // stalled peer is closed at this deadline without a reply.
    std::chrono::milliseconds connectionTimeout = std::chrono::seconds(30);
    // How long a connection waits for the save its reply speaks of before it
    // answers that the change is not saved yet, freeing its slot.
    std::chrono::milliseconds saveWait = kRemoteSaveWait;
    // The bytes served at "/".
    std::string page;
    // This machine's name for the request guard; empty asks the system.
    std::string hostName;
    // Connections one address may hold at once. A load generator that
    // stands for many phones from one address (a benchmark) raises it.
    std::uint32_t connectionsPerAddress = kMaxRemoteConnectionsPerAddress;
};

// Why listening failed: the errno and the call that set it.
struct RemoteListenResult {
    int error = 0;
    const char* call = "";
    explicit operator bool() const { return error == 0; }
};

// The peer an accepted socket's address names.
RemotePeer remotePeerOf(const sockaddr_storage& address);

// The bytes of an accepted socket's peer address, by which its connections
// are counted: an IPv4 peer seen by a dual-stack listener has the key of the
// same peer seen by an IPv4 one.
std::string peerAddressKey(const sockaddr_storage& address);

// Serves connections from `start` until `stop`. `backend` and `executor` must
// outlive the server. Once `stop` has returned, no connection is left and no
// route will call the backend again: UI work that has not started by then is
// dropped when it runs.
class RemoteHttpServer {
  public:
    RemoteHttpServer(RouteBackend& backend, UiExecutor& executor, RemoteHttpServerOptions options);
    ~RemoteHttpServer();
    RemoteHttpServer(const RemoteHttpServer&) = delete;
    RemoteHttpServer& operator=(const RemoteHttpServer&) = delete;

    // Opens the listening socket and starts accepting. Call once.
    RemoteListenResult start();

    // Stops accepting, ends every connection without waiting for its
    // deadline, and joins all threads. Safe to call more than once, and from
    // the UI thread: waiting connections give up their UI work and their
    // saves instead of waiting for them.
    void stop();

    // The port being listened on; 0 before `start` succeeded.
    std::uint16_t port() const { return port_; }

    // The connections currently holding a slot.
    std::uint32_t activeConnections() const;

    struct Shared;
    class ClosingSockets;

  private:
    void acceptLoop();
    // Gives `fd`, accepted from `peer` at the address `addressKey`, a slot
    // and a thread, or answers it busy.
    void admit(int fd, RemotePeer peer, std::string addressKey, std::uint64_t id,
               ClosingSockets& closing);

    RouteBackend& backend_;
    UiExecutor& executor_;
    RemoteHttpServerOptions options_;
    std::shared_ptr<Shared> shared_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
};

}  // namespace jexo::core
