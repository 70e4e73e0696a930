#include "outside/ippd/server.h"

#include <QMetaObject>

#include <sys/socket.h>

#include <cstdio>

#include "outside/ippd/encode.h"
#include "outside/ippd/errors.h"

namespace ippd {
namespace {

// Whether the peer has closed a socket whose close the event loop has not
// seen yet: a client that reconnects at once must not be turned away by
// its own old connection.
bool PeerClosed(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState) return true;
    char byte = 0;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The daemon's time-based reports are looked at this often: well under
// the 0.1 s between two reports.
constexpr int kTickMs = 20;

// 127.0.0.1:40000, [::1]:40000.
std::string PeerOf(const QTcpSocket* socket) {
    QHostAddress address = socket->peerAddress();
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
    const std::string host = address.toString().toStdString();
    const std::string port = std::to_string(socket->peerPort());
    return address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + host + "]:" + port
                                                               : host + ":" + port;
}

}  // namespace

Server::Server() {
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    QObject::connect(&tick_, &QTimer::timeout, this, [this] {
        if (engine_ != nullptr) engine_->Tick();
        // Input held back while the queue was full or answers piled up.
        ReadClient();
    });
    // Precise, so that a report due at its deadline goes out at it.
    tick_.setTimerType(Qt::PreciseTimer);
    tick_.start(kTickMs);
    idle_.setSingleShot(true);
    QObject::connect(&idle_, &QTimer::timeout, this, [this] {
        if (client_ != nullptr) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", idle_.interval() / 1000.0);
            Drop(std::string("silent for ") + seconds + " s (--idle-timeout)");
        }
    });
}

void Server::SetIdleTimeout(double seconds) {
    idle_.setInterval(static_cast<int>(seconds * 1000.0));
    if (seconds <= 0.0) idle_.stop();
}

void Server::Drop(const std::string& why) {
    LogError("client " + peer_ + " dropped: " + why);
    QTcpSocket* client = client_;
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    ClientGone();
}

Server::~Server() {
    Close();
}

bool Server::Listen(const QHostAddress& address, quint16 port, QString& error) {
    if (!server_.listen(address, port)) {
        error = server_.errorString();
        return false;
    }
    return true;
}

void Server::Close() {
    if (client_ != nullptr) {
        QTcpSocket* client = client_;
        client->disconnect(this);
        client->abort();
        client->deleteLater();
        ClientGone();
    }
    server_.close();
}

void Server::Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (client_ != nullptr && PeerClosed(client_) && client_->bytesAvailable() == 0) {
            Info("client " + peer_ + " disconnected");
            QTcpSocket* old = client_;
            old->disconnect(this);
            old->abort();
            old->deleteLater();
            ClientGone();
        }
        if (client_ != nullptr) {
            Info("client " + PeerOf(socket) + " refused: " + peer_ + " is connected");
            // One client at a time: the newcomer hears why and is closed.
            const std::string line = ErrorLine("E0000", kProtocolError, "Connect") + "\r\n";
            socket->write(line.data(), static_cast<qint64>(line.size()));
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            continue;
        }
        client_ = socket;
        peer_ = PeerOf(socket);
        heldBack_ = false;
        Info("client " + peer_ + " connected");
        if (idle_.interval() > 0) idle_.start();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kReadBuffer);
        framer_.Clear();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { ReadClient(); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] { ReadClient(); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == client_) {
                Info("client " + peer_ + " disconnected");
                ClientGone();
            }
            socket->deleteLater();
        });
        if (engine_ != nullptr) engine_->Connected();
        ReadClient();
    }
}

void Server::ClientGone() {
    client_ = nullptr;
    outBuffer_.clear();
    idle_.stop();
    framer_.Clear();
    if (engine_ != nullptr) engine_->Disconnected();
}

void Server::ReadClient() {
    reading_ = true;
    ReadAvailable();
    reading_ = false;
    Flush();
}

void Server::ReadAvailable() {
    char buffer[kReadBuffer];
    while (client_ != nullptr && engine_ != nullptr && client_->bytesAvailable() > 0) {
        const bool full = !engine_->CanAccept();
        if (full || client_->bytesToWrite() >= kPauseOutput) {
            if (!heldBack_) {
                // Once a connection: a flood of 100 000 lines fills and drains
                // the queue many times.
                heldBack_ = true;
                Info("client " + peer_ +
                     (full ? " floods: its input waits until the queue drains"
                           : " reads slowly: its input waits until its "
                             "answers drain"));
            }
            return;
        }
        const qint64 n = client_->read(buffer, sizeof buffer);
        if (n <= 0) break;
        if (idle_.interval() > 0) idle_.start();
        // A client dropped halfway through the bytes has no more say.
        framer_.Feed(
            std::string_view(buffer, static_cast<std::size_t>(n)), [this](const FramedLine& line) {
                if (client_ == nullptr) return;
                if (line.tooLong) {
                    LogError("client " + peer_ + ": a line over " + std::to_string(kMaxLineLength) +
                             " bytes was discarded (0008)");
                }
                engine_->Receive(line);
            });
        // Written as each chunk is served, so that answers piling up pause
        // the reading.
        Flush();
    }
}

void Server::Send(std::string_view line) {
    if (client_ == nullptr) return;
    // Lines are gathered and written together once the engine is done with
    // what set them off: a transaction's "&", data and "%" reach the client
    // in one segment, one wake-up, instead of one each.
    outBuffer_.append(line);
    outBuffer_.append("\r\n");
    if (outBuffer_.size() >= static_cast<std::size_t>(kReadBuffer)) return Flush();
    // Within a read the read's end writes them; a line the engine sends of
    // its own accord (a hit, a daemon's report) goes once the loop is back.
    if (!flushQueued_ && !reading_) {
        flushQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                flushQueued_ = false;
                Flush();
            },
            Qt::QueuedConnection);
    }
}

void Server::Flush() {
    if (client_ == nullptr) {
        outBuffer_.clear();
        return;
    }
    if (outBuffer_.empty()) return;
    client_->write(outBuffer_.data(), static_cast<qint64>(outBuffer_.size()));
    outBuffer_.clear();
    client_->flush();
    if (client_->bytesToWrite() > kMaxPendingOutput) {
        // A client that reads nothing of what it asked for: let it go
        // rather than hold its answers without bound.
        Drop("it reads none of its answers (" + std::to_string(kMaxPendingOutput >> 20) +
             " MiB waiting)");
    }
}

}  // namespace ippd
