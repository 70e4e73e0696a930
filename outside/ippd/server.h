#pragma once
// The network front: a TCP server in the host's event loop, one client at a
// time. Memory per connection is bounded: the socket buffers at most
// kReadBuffer bytes, the framer one line, the engine a bounded queue; a
// client that stops reading gets no more input read until its answers
// drain, and is dropped when they pile up past kMaxPendingOutput.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

#include "outside/ippd/engine.h"
#include "outside/ippd/framer.h"
#include "outside/ippd/server_log.h"

namespace ippd {

class Server : public QObject {
public:
    // Bytes read from the socket at a time, and the socket's read buffer.
    static constexpr qint64 kReadBuffer = 64 * 1024;
    // Answers waiting to be sent beyond which no more input is read.
    static constexpr qint64 kPauseOutput = 1 << 20;
    // Beyond this the client is not reading at all: it is disconnected.
    static constexpr qint64 kMaxPendingOutput = 16 << 20;

    Server();
    ~Server() override;

    // The engine the client's lines go to; its lines come back through Send.
    void SetEngine(Engine* engine) { engine_ = engine; }
    // Where connects, refusals and drops are told; none: not told.
    void SetLog(ServerLog* log) { log_ = log; }
    // A client that sends nothing for this long is dropped, so that a
    // silent one does not hold the only session for ever; 0: never.
    void SetIdleTimeout(double seconds);
    // Starts listening; false with the reason. Port 0 takes a free port.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    QHostAddress Address() const { return server_.serverAddress(); }
    quint16 Port() const { return server_.serverPort(); }
    bool HasClient() const { return client_ != nullptr; }
    // One line to the client, CR LF added; nothing without a client.
    void Send(std::string_view line);
    // Drops the client (an implicit EndSession) and stops listening.
    void Close();

private:
    void Accept();
    void ReadClient();
    void ReadAvailable();
    void ClientGone();
    // Writes the lines gathered since the last time.
    void Flush();
    // Drops the client for why, which goes to the log.
    void Drop(const std::string& why);
    void Info(const std::string& text) {
        if (log_ != nullptr) log_->Info(text);
    }
    void LogError(const std::string& text) {
        if (log_ != nullptr) log_->Error(text);
    }

    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    Engine* engine_ = nullptr;
    LineFramer framer_;
    QTimer tick_;
    QTimer idle_;
    std::string outBuffer_;  // lines not yet handed to the socket
    bool flushQueued_ = false;
    bool reading_ = false;  // in ReadClient, which writes what it set off
    ServerLog* log_ = nullptr;
    std::string peer_;       // the client's address and port, for the log
    bool heldBack_ = false;  // the client's input was held back once
};

}  // namespace ippd
