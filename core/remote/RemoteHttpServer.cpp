#include "core/remote/RemoteHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/ThreadSlice.h"
#include "core/remote/HttpMessage.h"
#include "core/remote/HttpRequestFramer.h"

namespace jexo::core {

using Clock = std::chrono::steady_clock;

// One piece of UI work a connection waits for. Guarded by the shared mutex;
// each call has a condition of its own so that a finished call wakes only its
// connection.
struct UiCall {
    std::condition_variable done;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
};

// What the server, its connection threads and the UI work they post share.
// UI work may run after the server is gone, so it holds this by shared_ptr.
struct RemoteHttpServer::Shared {
    std::mutex mutex;
    bool stopping = false;
    // Asked once the server stops; ends the connections' waits for saves.
    std::stop_source stopSaveWaits;
    std::chrono::steady_clock::duration saveWait{};
    // The UI calls connections wait for, so that a stop can wake them.
    std::unordered_set<UiCall*> waitingCalls;
    // Readable once the server stops; never drained, so every poll sees it.
    int stopFd = -1;
    // Readable when connection threads have ended and wait to be joined, or
    // replied sockets wait to be closed.
    int reapFd = -1;
    std::atomic<std::uint32_t> activeConnections{0};
    // The slots each peer address holds; addresses holding none are left out.
    std::unordered_map<std::string, std::uint32_t> slotsByAddress;
    // Connection threads that have ended and wait to be joined.
    std::vector<std::uint64_t> finished;
    // Sockets whose reply is written, handed to the accepting thread to close.
    std::vector<int> replied;
    // Accepted connections that wait for a thread, and the threads that wait
    // for a connection. A thread serves one connection at a time, and after
    // it, another that is waiting; it ends when none comes for a moment.
    struct Pending {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        RemotePeer peer;
        std::string addressKey;
    };
    std::deque<Pending> pending;
    std::condition_variable pendingAdded;
    std::uint32_t idleThreads = 0;
    std::unordered_map<std::uint64_t, std::thread> threads;
    RemoteSite site;

    ~Shared() {
        if (stopFd >= 0) ::close(stopFd);
        if (reapFd >= 0) ::close(reapFd);
    }

    // Gives back the slot of a connection from `addressKey`. Called with the
    // mutex held.
    void releaseSlot(const std::string& addressKey) {
        activeConnections.fetch_sub(1);
        const auto held = slotsByAddress.find(addressKey);
        if (held != slotsByAddress.end() && --held->second == 0) slotsByAddress.erase(held);
    }
};

namespace {

// After the reply, how long the peer may take to finish sending before the
// socket closes: closing with unread octets would reset the connection and
// could destroy the reply before the peer read it. The accepting thread drains
// these sockets, at most kMaxClosingSockets of them; beyond that the oldest
// is closed at once.
constexpr std::chrono::milliseconds kDrainTime{250};
constexpr std::size_t kMaxClosingSockets = 256;
constexpr std::size_t kDrainReads = 16;

enum class Wait { Ready, TimedOut, Stopped };

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Waits until `fd` has `events`, the server stops, or `deadline` passes.
Wait waitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int timeout = millisecondsUntil(deadline);
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return Wait::Stopped;
        if (fds[1].revents != 0) return Wait::Stopped;
        if (ready > 0 && fds[0].revents != 0) return Wait::Ready;
        if (Clock::now() >= deadline) return Wait::TimedOut;
    }
}

bool sendAll(int fd, std::string_view octets, int stopFd, Clock::time_point deadline) {
    while (!octets.empty()) {
        const ssize_t sent = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            octets.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd, POLLOUT, stopFd, deadline) != Wait::Ready) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads and drops what has arrived; true while the peer may send more.
bool dropArrived(int fd) {
    char discard[kRemoteReadChunkBytes];
    for (std::size_t reads = 0; reads < kDrainReads; ++reads) {
        const ssize_t got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
        if (got > 0) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

}  // namespace

// Sockets whose reply has been written, closed once the peer has finished
// sending or their drain time is over. Owned by the accepting thread.
class RemoteHttpServer::ClosingSockets {
  public:
    ~ClosingSockets() {
        for (const Closing& closing : sockets_) ::close(closing.fd);
    }

    // Takes `fd`, already shut down for writing.
    void add(int fd) {
        if (!dropArrived(fd)) {
            ::close(fd);
            return;
        }
        if (sockets_.size() >= kMaxClosingSockets) {
            ::close(sockets_.front().fd);
            sockets_.erase(sockets_.begin());
        }
        sockets_.push_back({fd, Clock::now() + kDrainTime});
    }

    void appendPollEntries(std::vector<pollfd>& fds) const {
        for (const Closing& closing : sockets_) fds.push_back({closing.fd, POLLIN, 0});
    }

    // Drains the sockets `ready` marks and closes those that are finished or
    // out of time. `ready` holds one entry per socket, in order.
    void service(const pollfd* ready) {
        const auto now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < sockets_.size(); ++i) {
            const bool open =
                (ready[i].revents == 0 || dropArrived(sockets_[i].fd)) && now < sockets_[i].until;
            if (open) {
                sockets_[kept++] = sockets_[i];
            } else {
                ::close(sockets_[i].fd);
            }
        }
        sockets_.resize(kept);
    }

    // Milliseconds until the next socket runs out of time; -1 with none.
    int pollTimeout() const {
        if (sockets_.empty()) return -1;
        return millisecondsUntil(sockets_.front().until);
    }

  private:
    struct Closing {
        int fd;
        Clock::time_point until;
    };
    // Oldest first; all have the same drain time, so also soonest first.
    std::vector<Closing> sockets_;
};

namespace {

UiCallOutcome runOnUiThread(const std::shared_ptr<RemoteHttpServer::Shared>& shared,
                            UiExecutor& executor, Clock::time_point deadline,
                            const std::function<void()>& work) {
    auto call = std::make_shared<UiCall>();
    // The work lives on the connection's stack; the connection waits for it
    // once it has started and cancels it otherwise, so the pointer never
    // dangles when it is used.
    const std::function<void()>* workOnStack = &work;
    const bool posted = executor.post([shared, call, workOnStack] {
        {
            std::lock_guard lock(shared->mutex);
            if (call->cancelled) return;
            call->started = true;
        }
        try {
            (*workOnStack)();
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            std::lock_guard lock(shared->mutex);
            call->finished = true;
        }
        call->done.notify_one();
    });
    if (!posted) throw std::runtime_error("The UI dispatcher is unavailable.");

    std::unique_lock lock(shared->mutex);
    shared->waitingCalls.insert(call.get());
    call->done.wait_until(lock, deadline, [&] { return call->finished || shared->stopping; });
    if (!call->started) {
        call->cancelled = true;
        shared->waitingCalls.erase(call.get());
        return UiCallOutcome::Abandoned;
    }
    call->done.wait(lock, [&] { return call->finished; });
    shared->waitingCalls.erase(call.get());
    if (shared->stopping || Clock::now() >= deadline) return UiCallOutcome::Abandoned;
    if (call->error) std::rethrow_exception(call->error);
    return UiCallOutcome::Ran;
}

// Reads, frames and routes one request; nullopt when the connection ends
// without a reply (deadline or stop). Throws when a read fails.
std::optional<std::string> readAndRoute(int fd, const RemotePeer& peer,
                                        const std::shared_ptr<RemoteHttpServer::Shared>& shared,
                                        RouteBackend& backend, UiExecutor& executor,
                                        Clock::time_point deadline) {
    HttpRequestFramer framer;
    char buffer[kRemoteReadChunkBytes];
    while (!framer.finished()) {
        if (waitFor(fd, POLLIN, shared->stopFd, deadline) != Wait::Ready) return std::nullopt;
        const ssize_t got = ::recv(fd, buffer, framer.nextReadSize(), 0);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw std::system_error(errno, std::generic_category(), "recv");
        }
        framer.append(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    const RunOnUi runOnUi = [&](const std::function<void()>& work) {
        return runOnUiThread(shared, executor, deadline, work);
    };
    return remoteReply(framer, shared->site, peer, backend, runOnUi,
                       {shared->saveWait, deadline, shared->stopSaveWaits.get_token()});
}

// How long a connection thread waits for another connection before it ends.
// Starting a thread costs more than serving a request, so under load threads
// are reused; when the load stops they all end shortly after.
constexpr std::chrono::milliseconds kThreadIdleTime{100};

void serveConnection(const RemoteHttpServer::Shared::Pending& connection,
                     const std::shared_ptr<RemoteHttpServer::Shared>& sharedOwner,
                     RouteBackend& backend, UiExecutor& executor) {
    RemoteHttpServer::Shared& shared = *sharedOwner;
    const int fd = connection.fd;
    const Clock::time_point deadline = connection.deadline;
    std::optional<std::string> reply;
    try {
        reply = readAndRoute(fd, connection.peer, sharedOwner, backend, executor, deadline);
    } catch (...) {
        reply = buildJsonResponse(
            500, "{\"status\":\"error\",\"message\":\"Remote queue request failed\"}");
    }
    const bool replied = reply && sendAll(fd, *reply, shared.stopFd, deadline);
    if (replied) ::shutdown(fd, SHUT_WR);
    bool wake = false;
    {
        std::lock_guard lock(shared.mutex);
        // The slot is free once the reply is out; the drain before the close
        // needs no connection thread.
        shared.releaseSlot(connection.addressKey);
        if (replied && !shared.stopping) {
            wake = shared.replied.empty();
            shared.replied.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    if (wake) ::eventfd_write(shared.reapFd, 1);
}

void connectionThread(std::uint64_t id, RemoteHttpServer::Shared::Pending first,
                      std::shared_ptr<RemoteHttpServer::Shared> shared, RouteBackend& backend,
                      UiExecutor& executor) {
    // A request passes through the accepting thread and this one, each woken
    // for a few tens of microseconds of work: on a busy machine (the file
    // writer's burst, another program) the default slice would leave each
    // queued behind the running thread for milliseconds.
    askShortTimeSlice();
    RemoteHttpServer::Shared::Pending next = first;
    for (;;) {
        serveConnection(next, shared, backend, executor);
        std::unique_lock lock(shared->mutex);
        ++shared->idleThreads;
        shared->pendingAdded.wait_for(lock, kThreadIdleTime,
                                      [&] { return !shared->pending.empty() || shared->stopping; });
        --shared->idleThreads;
        if (shared->pending.empty()) {
            shared->finished.push_back(id);
            break;
        }
        next = shared->pending.front();
        shared->pending.pop_front();
    }
    ::eventfd_write(shared->reapFd, 1);
}

void joinFinished(RemoteHttpServer::Shared& shared, RemoteHttpServer::ClosingSockets& closing) {
    std::vector<std::uint64_t> finished;
    std::vector<int> replied;
    {
        std::lock_guard lock(shared.mutex);
        finished.swap(shared.finished);
        replied.swap(shared.replied);
    }
    for (const int fd : replied) closing.add(fd);
    for (const std::uint64_t id : finished) {
        const auto found = shared.threads.find(id);
        if (found == shared.threads.end()) continue;
        found->second.join();
        shared.threads.erase(found);
    }
}

RemoteListenResult failure(const char* call) { return {errno != 0 ? errno : EINVAL, call}; }

// Opens a listening socket on `address`; -1 with `result` set on failure.
int listenOn(const sockaddr* address, socklen_t length, RemoteListenResult& result) {
    const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        result = failure("socket");
        return -1;
    }
    const int on = 1;
    const int off = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        result = failure("setsockopt(SO_REUSEADDR)");
    } else if (address->sa_family == AF_INET6 &&
               ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
        result = failure("setsockopt(IPV6_V6ONLY)");
    } else if (::bind(fd, address, length) != 0) {
        result = failure("bind");
    } else if (::listen(fd, SOMAXCONN) != 0) {
        result = failure("listen");
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

int openListener(const std::string& bindAddress, std::uint16_t port, RemoteListenResult& result) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    if (!bindAddress.empty()) {
        if (::inet_pton(AF_INET, bindAddress.c_str(), &v4.sin_addr) == 1) {
            return listenOn(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, result);
        }
        if (::inet_pton(AF_INET6, bindAddress.c_str(), &v6.sin6_addr) == 1) {
            return listenOn(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, result);
        }
        result = {EINVAL, "inet_pton"};
        return -1;
    }
    v6.sin6_addr = in6addr_any;
    const int fd = listenOn(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, result);
    if (fd >= 0) return fd;
    // A system without IPv6 still serves IPv4 phones.
    if (result.error != EAFNOSUPPORT && result.error != EADDRNOTAVAIL) return -1;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    result = {};
    return listenOn(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, result);
}

std::string systemHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::string peerAddressKey(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    if (address.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            return std::string(reinterpret_cast<const char*>(v6.s6_addr + 12), 4);
        }
        return std::string(reinterpret_cast<const char*>(v6.s6_addr), sizeof v6.s6_addr);
    }
    return {};
}

RemotePeer remotePeerOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return {(ntohl(v4.sin_addr.s_addr) >> 24) == 127};
    }
    if (address.ss_family == AF_INET6) {
        // A dual-stack listener sees IPv4 peers as ::ffff:a.b.c.d.
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
        return {IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127)};
    }
    return {};
}

RemoteHttpServer::RemoteHttpServer(RouteBackend& backend, UiExecutor& executor,
                                   RemoteHttpServerOptions options)
    : backend_(backend),
      executor_(executor),
      options_(std::move(options)),
      shared_(std::make_shared<Shared>()) {
    shared_->site.hostName = options_.hostName.empty() ? systemHostName() : options_.hostName;
    shared_->site.page = options_.page;
    shared_->saveWait = options_.saveWait;
}

RemoteHttpServer::~RemoteHttpServer() { stop(); }

RemoteListenResult RemoteHttpServer::start() {
    shared_->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->stopFd < 0) return failure("eventfd");
    shared_->reapFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->reapFd < 0) return failure("eventfd");
    RemoteListenResult result;
    listenFd_ = openListener(options_.bindAddress, options_.port, result);
    if (listenFd_ < 0) return result;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        result = failure("getsockname");
        ::close(listenFd_);
        listenFd_ = -1;
        return result;
    }
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    shared_->site.port = port_;
    try {
        acceptor_ = std::thread([this] { acceptLoop(); });
    } catch (const std::system_error& error) {
        ::close(listenFd_);
        listenFd_ = -1;
        port_ = 0;
        return {error.code().value(), "std::thread"};
    }
    return result;
}

void RemoteHttpServer::stop() {
    if (!acceptor_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        for (UiCall* call : shared_->waitingCalls) call->done.notify_all();
    }
    shared_->stopSaveWaits.request_stop();
    shared_->pendingAdded.notify_all();
    ::eventfd_write(shared_->stopFd, 1);
    acceptor_.join();
    ::close(listenFd_);
    listenFd_ = -1;
}

std::uint32_t RemoteHttpServer::activeConnections() const {
    return shared_->activeConnections.load();
}

void RemoteHttpServer::admit(int fd, RemotePeer peer, std::string addressKey, std::uint64_t id,
                             ClosingSockets& closing) {
    Shared& shared = *shared_;
    const auto deadline = Clock::now() + options_.connectionTimeout;
    const auto refuseBusy = [&] {
        // Written without waiting: this thread must not be held up by a peer
        // that does not read.
        static const std::string busy = remoteBusyReply();
        ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(fd, SHUT_WR);
        closing.add(fd);
    };
    if (shared.activeConnections.fetch_add(1) >= kMaxRemoteConnections) {
        shared.activeConnections.fetch_sub(1);
        refuseBusy();
        return;
    }
    const Shared::Pending connection{fd, deadline, peer, std::move(addressKey)};
    {
        std::lock_guard lock(shared.mutex);
        std::uint32_t& held = shared.slotsByAddress[connection.addressKey];
        if (held >= options_.connectionsPerAddress) {
            if (held == 0) shared.slotsByAddress.erase(connection.addressKey);
            shared.activeConnections.fetch_sub(1);
            refuseBusy();
            return;
        }
        ++held;
        // A waiting thread takes it; otherwise it gets a thread of its own.
        if (shared.idleThreads > shared.pending.size()) {
            shared.pending.push_back(connection);
            shared.pendingAdded.notify_one();
            return;
        }
    }
    try {
        // The slot comes first, so that a started thread always has one.
        std::thread& slot = shared.threads[id];
        try {
            slot = std::thread(connectionThread, id, connection, shared_, std::ref(backend_),
                               std::ref(executor_));
        } catch (...) {
            shared.threads.erase(id);
            throw;
        }
    } catch (...) {
        // No thread for it: end the connection without a reply.
        ::close(fd);
        std::lock_guard lock(shared.mutex);
        shared.releaseSlot(connection.addressKey);
    }
}

void RemoteHttpServer::acceptLoop() {
    askShortTimeSlice();  // as the connection threads do
    Shared& shared = *shared_;
    RemoteHttpServer::ClosingSockets closing;
    std::vector<pollfd> fds;
    std::uint64_t nextId = 1;
    for (;;) {
        fds.assign(
            {{listenFd_, POLLIN, 0}, {shared.stopFd, POLLIN, 0}, {shared.reapFd, POLLIN, 0}});
        closing.appendPollEntries(fds);
        if (::poll(fds.data(), fds.size(), closing.pollTimeout()) < 0) continue;
        if (fds[1].revents != 0) break;
        closing.service(fds.data() + 3);
        if (fds[2].revents != 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(shared.reapFd, &ignored);
            joinFinished(shared, closing);
        }
        if (fds[0].revents == 0) continue;
        // Take every waiting connection, up to a bound so the closing sockets
        // and the stop are still looked at under a flood.
        for (std::uint32_t accepted = 0; accepted < kMaxRemoteConnections; ++accepted) {
            sockaddr_storage peer{};
            socklen_t peerLength = sizeof peer;
            const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                admit(fd, remotePeerOf(peer), peerAddressKey(peer), nextId++, closing);
                continue;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: let connections end before
                // trying again instead of spinning on the pending one.
                pollfd stopOnly = {shared.stopFd, POLLIN, 0};
                ::poll(&stopOnly, 1, 50);
            }
            if (errno != EINTR && errno != ECONNABORTED) break;
        }
    }
    for (auto& [id, thread] : shared.threads) thread.join();
    shared.threads.clear();
    std::lock_guard lock(shared.mutex);
    shared.finished.clear();
    for (const int fd : shared.replied) ::close(fd);
    shared.replied.clear();
    for (const Shared::Pending& connection : shared.pending) {
        ::close(connection.fd);
        shared.releaseSlot(connection.addressKey);
    }
    shared.pending.clear();
}

}  // namespace jexo::core
