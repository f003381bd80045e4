#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/audience/AudienceElements.h"
#include "platform/qt/media/WebResource.h"
#include "platform/qt/tests/TestSupport.h"
#include "platform/qt/tests/WindowTestSupport.h"

namespace jexo::desktop {
namespace {

using testing::TempFolder;

std::string pngOf(QColor color) {
    QImage image(16, 9, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A web server on the loopback address with a few fixed answers, one thread per connection:
//   /red.png, /blue.png  a picture
//   /page                a web page, no picture
//   /missing             404
//   /large               more bytes than any limit here, sent until the client goes
//   /silent              reads the request and never answers
//   /to-file             a redirect to a file on this computer
class PictureServer {
  public:
    PictureServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepting_ = std::thread([this] { accept(); });
    }

    ~PictureServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        accepting_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (std::thread& connection : connections_) connection.join();
    }

    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }

    // How many requests for `path` have come so far.
    int requests(const std::string& path) {
        std::lock_guard lock(countMutex_);
        return requests_[path];
    }

  private:
    void accept() {
        while (!stopping_) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, client] {
                answer(client);
                ::close(client);
            });
        }
    }

    void answer(int client) {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string path = request.substr(4, request.find(' ', 4) - 4);
        {
            std::lock_guard lock(countMutex_);
            ++requests_[path];
        }
        if (path == "/silent") {
            while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        if (path == "/large") {
            send(client, "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n");
            const std::string zeros(64 * 1024, '\0');
            while (!stopping_ && send(client, zeros)) {
            }
            return;
        }
        const std::map<std::string, std::string> bodies = {
            {"/red.png", pngOf(Qt::red)},
            {"/blue.png", pngOf(Qt::blue)},
            {"/page", "<html><body>Not a picture</body></html>"}};
        const auto found = bodies.find(path);
        if (path == "/to-file") {
            send(client,
                 "HTTP/1.1 302 Found\r\nLocation: file:///etc/hostname\r\n"
                 "Content-Length: 0\r\n\r\n");
        } else if (found == bodies.end()) {
            send(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        } else {
            send(client, "HTTP/1.1 200 OK\r\nContent-Length: " +
                             std::to_string(found->second.size()) + "\r\n\r\n" + found->second);
        }
    }

    static bool send(int client, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t wrote =
                ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            sent += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accepting_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
    std::mutex countMutex_;
    std::map<std::string, int> requests_;
};

// An https:// server on the loopback address, openssl's own, that answers /red.png with a
// picture under a certificate made for 127.0.0.1 and signed by nobody the system trusts.
class TlsPictureServer {
  public:
    TlsPictureServer() {
        const QString folder = QString::fromStdString(folder_.path());
        const QString key = folder + QStringLiteral("/key.pem");
        const QStringList makeCertificate =
            QStringLiteral(
                "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                "-days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1")
                .split(QLatin1Char(' ')) +
            QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate()};
        QProcess made;
        made.start(QStringLiteral("openssl"), makeCertificate);
        EXPECT_TRUE(made.waitForFinished(30000) && made.exitCode() == 0)
            << "openssl could not make a certificate: " << made.errorString().toStdString();
        // Each file holds the whole answer, headers included.
        const std::string red = pngOf(Qt::red);
        QFile picture(folder + QStringLiteral("/red.png"));
        EXPECT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray::fromStdString(
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(red.size()) + "\r\n\r\n" + red));
        picture.close();

        server_.setWorkingDirectory(folder);
        server_.start(QStringLiteral("openssl"),
                      {QStringLiteral("s_server"), QStringLiteral("-HTTP"),
                       QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                       QStringLiteral("-cert"), certificate(), QStringLiteral("-key"), key});
        // It names the port it took on a line of its own.
        const QRegularExpression accepting(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray said;
        while (port_ == 0 && server_.waitForReadyRead(30000)) {
            said += server_.readAllStandardOutput();
            const QRegularExpressionMatch found = accepting.match(QString::fromLatin1(said));
            if (found.hasMatch()) port_ = found.captured(1).toInt();
        }
        EXPECT_NE(port_, 0) << "openssl s_server did not start: " << said.toStdString();
    }

    ~TlsPictureServer() {
        server_.kill();
        server_.waitForFinished();
    }

    QString url(const char* path) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path));
    }
    // The server's certificate, as a PEM file.
    QString certificate() const { return QString::fromStdString(folder_.file("certificate.pem")); }

  private:
    TempFolder folder_;
    QProcess server_;
    int port_ = 0;
};

TEST(WebPictureTest, FetchesWithinItsLimits) {
    PictureServer server;
    WebFetchLimits limits;
    limits.maxBytes = 1024 * 1024;
    limits.timeout = std::chrono::milliseconds(500);
    const struct {
        const char* name;
        QString url;
        WebFetchOutcome outcome;
    } cases[] = {
        {"a picture", server.url("/red.png"), WebFetchOutcome::Read},
        {"an error status", server.url("/missing"), WebFetchOutcome::Unreachable},
        {"larger than the limit", server.url("/large"), WebFetchOutcome::TooLarge},
        {"no answer", server.url("/silent"), WebFetchOutcome::TimedOut},
        {"a redirect to a file (the http protocol follows none)", server.url("/to-file"),
         WebFetchOutcome::Unreachable},
        {"nobody listening", QStringLiteral("http://127.0.0.1:1/x.png"),
         WebFetchOutcome::Unreachable},
        {"a file address", QStringLiteral("file:///etc/hostname"), WebFetchOutcome::NotWebAddress},
    };
    const std::atomic<bool> going{false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WebFetch fetch = fetchWebResource(c.url, limits, going);
        EXPECT_EQ(fetch.outcome, c.outcome);
        EXPECT_EQ(fetch.bytes.isEmpty(), c.outcome != WebFetchOutcome::Read);
    }
    EXPECT_EQ(fetchWebResource(server.url("/red.png"), limits, going).bytes.toStdString(),
              pngOf(Qt::red));

    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(fetchWebResource(server.url("/silent"), limits, cancelled).outcome,
              WebFetchOutcome::Cancelled);
}

// An https:// picture is read only from a server whose certificate the fetch can check: the
// system's certificate authorities know nothing of one made for the test alone.
TEST(WebPictureTest, ReadsHttpsOnlyFromAServerItTrusts) {
    TlsPictureServer server;
    WebFetchLimits limits;
    const std::atomic<bool> going{false};
    const WebFetch untrusted = fetchWebResource(server.url("/red.png"), limits, going);
    EXPECT_EQ(untrusted.outcome, WebFetchOutcome::Unreachable);
    EXPECT_TRUE(untrusted.bytes.isEmpty());

    limits.caFile = server.certificate().toStdString();
    const WebFetch trusted = fetchWebResource(server.url("/red.png"), limits, going);
    EXPECT_EQ(trusted.outcome, WebFetchOutcome::Read);
    EXPECT_EQ(trusted.bytes.toStdString(), pngOf(Qt::red));
}

// A web picture shows once it has arrived; one that cannot be fetched, or is no picture, leaves
// the last picture shown.
TEST(WebPictureTest, TheBackgroundKeepsItsLastGoodPicture) {
    PictureServer server;
    TempFolder folder;
    const QString local = QString::fromStdString(folder.file("green.png"));
    QImage green(16, 9, QImage::Format_RGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(local));

    BackgroundImage background;
    WebFetchLimits limits;
    limits.timeout = std::chrono::milliseconds(500);
    background.setWebFetchLimits(limits);
    background.setSource(QStringLiteral("file://") + local);
    ASSERT_TRUE(background.hasPicture());

    const auto shows = [&](QColor color) {
        return background.hasPicture() && background.picture().pixelColor(0, 0) == color;
    };
    background.setSource(server.url("/red.png"));
    EXPECT_TRUE(shows(Qt::green));  // until the new one has arrived
    ASSERT_TRUE(testing::pumpUntil([&] { return !background.fetching(); }));
    EXPECT_TRUE(shows(Qt::red));

    for (const char* failing : {"/missing", "/page", "/silent"}) {
        SCOPED_TRACE(failing);
        background.setSource(server.url(failing));
        ASSERT_TRUE(testing::pumpUntil([&] { return !background.fetching(); }));
        EXPECT_TRUE(shows(Qt::red));
    }

    // A newer address wins over one still on its way.
    background.setSource(server.url("/silent"));
    background.setSource(server.url("/blue.png"));
    ASSERT_TRUE(testing::pumpUntil([&] { return !background.fetching(); }));
    EXPECT_TRUE(shows(Qt::blue));
}

// Every edit of the audience settings sets the picture's address again. One that cannot be
// fetched is fetched again only after a pause that doubles with each failure, up to ten minutes;
// another address is fetched at once.
TEST(WebPictureTest, AFailingAddressIsAskedAgainOnlyAfterAGrowingPause) {
    PictureServer server;
    BackgroundImage background;
    std::chrono::steady_clock::time_point now{};
    background.setClock([&now] { return now; });
    // Whether setting `uri` started a fetch; it has ended when this returns.
    const auto fetchedOnEdit = [&](const QString& uri) {
        background.setSource(uri);
        if (!background.fetching()) return false;
        EXPECT_TRUE(testing::pumpUntil([&] { return !background.fetching(); }));
        return true;
    };
    const QString missing = server.url("/missing");
    ASSERT_TRUE(fetchedOnEdit(missing));
    using std::chrono::seconds;
    for (const seconds pause : {seconds(10), seconds(20), seconds(40), seconds(80), seconds(160),
                                seconds(320), seconds(600), seconds(600)}) {
        SCOPED_TRACE(pause.count());
        for (int edit = 0; edit < 3; ++edit) EXPECT_FALSE(fetchedOnEdit(missing));
        now += pause - std::chrono::milliseconds(1);
        EXPECT_FALSE(fetchedOnEdit(missing));
        now += std::chrono::milliseconds(1);
        EXPECT_TRUE(fetchedOnEdit(missing));
    }
    EXPECT_EQ(server.requests("/missing"), 9);

    EXPECT_TRUE(fetchedOnEdit(server.url("/red.png")));
    EXPECT_TRUE(background.hasPicture());
    // Back to the failing address: a change, fetched at once, with the first pause after it.
    EXPECT_TRUE(fetchedOnEdit(missing));
    now += seconds(10);
    EXPECT_TRUE(fetchedOnEdit(missing));
    EXPECT_EQ(server.requests("/missing"), 11);
}

}  // namespace
}  // namespace jexo::desktop
