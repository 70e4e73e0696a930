#pragma once
// Runs kovra-ippd inside the test process, as the host's program runs: the
// server on this thread's event loop, the test's client on a thread of its
// own. The virtual arm is the process's own, so the client thread can feed
// it samples. The server ends with SIGTERM, as an operator would end it.

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "outside/cms/cms_control.h"
#include "outside/ippd/program.h"
#include "platform/module.h"
#include "tests/support/line_sink.h"
#include "tests/support/temp_folder.h"

namespace ippd_test {

using Lines = std::vector<std::string>;

// A bound on every wait of the tests, so a fault fails the test instead of
// hanging it. Far longer than any answer takes.
constexpr int kWaitMs = 20000;

using kovra_test::LineSink;

// A blocking client of the test thread.
class Client {
public:
    bool Connect(quint16 port) {
        socket_.connectToHost("127.0.0.1", port);
        return socket_.waitForConnected(kWaitMs);
    }
    void Close() { socket_.disconnectFromHost(); }
    void SendRaw(const std::string& bytes) {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket_.waitForBytesWritten(kWaitMs);
    }
    void Send(const std::string& line) { SendRaw(line + "\r\n"); }
    // The next line without its CR LF; nothing when none comes in time or
    // the connection ends.
    std::optional<std::string> Line(int timeoutMs = kWaitMs) {
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(timeoutMs)) return std::nullopt;
        }
        std::string line = socket_.readLine().toStdString();
        EXPECT_TRUE(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) << line;
        for (char c : line.substr(0, line.size() - 2)) {
            EXPECT_TRUE(c >= 32 && c <= 126) << line;
        }
        if (line.size() >= 2) line.resize(line.size() - 2);
        return line;
    }
    // Lines until (and with) the first for which done holds.
    Lines Until(const std::function<bool(const std::string&)>& done) {
        Lines lines;
        while (std::optional<std::string> line = Line()) {
            lines.push_back(*line);
            if (done(*line)) break;
        }
        return lines;
    }
    // Sends a line and reads until its "%"; lines of other tags (events,
    // daemon reports) are left out unless keepOthers.
    Lines Transact(const std::string& line, bool keepOthers = false) {
        Send(line);
        const std::string tag = line.substr(0, 5);
        Lines mine;
        for (const std::string& got :
             Until([&](const std::string& l) { return l == tag + " %"; })) {
            if (keepOthers || got.compare(0, 5, tag) == 0) mine.push_back(got);
        }
        return mine;
    }
    bool Connected() { return socket_.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& Socket() { return socket_; }

private:
    QTcpSocket socket_;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KOVRA_REGISTRY_MACHINE", folder_.File("machine.ini").c_str(), 1);
        ::setenv("KOVRA_REGISTRY_USER", folder_.File("user.ini").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", folder_.Path().c_str(), 1);
        ::unsetenv("KOVRA_ARM_SESSION");
        // The driver's log goes beside the "executable": the test's folder.
        platform::SetExecutablePathForTest((folder_.Path() / "kovra-ippd").wstring());
    }
    void TearDown() override { platform::SetExecutablePathForTest(L""); }

    // Runs the server with args (plus a free port and the test's data
    // folder) until client(port) returns; the server's exit status.
    int Serve(std::vector<std::string> args, const std::function<void(quint16)>& client) {
        args.insert(args.begin(), {"kovra-ippd", "--listen", "127.0.0.1:0", "--data-dir",
                                   folder_.Path().string()});
        LineSink sink;
        std::ostream out(&sink);
        std::ostringstream err;
        std::thread clientThread([&] {
            if (std::optional<std::string> line =
                    sink.WaitLine(std::chrono::milliseconds(kWaitMs))) {
                listening_ = *line;
                const std::size_t colon = line->rfind(':');
                client(static_cast<quint16>(std::stoi(line->substr(colon + 1))));
            }
            std::raise(SIGTERM);
        });
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int status = ippd::RunServer(static_cast<int>(args.size()), argv.data(), out, err);
        clientThread.join();
        serverErrors_ = err.str();
        serverOut_ = sink.All();
        return status;
    }

    // A sample for the virtual arm: the probe at p, travelling towards ext.
    static void Push(int status, double x, double y, double z, double ex, double ey, double ez) {
        const double six[6] = {x, y, z, ex, ey, ez};
        cms_push_sample(status, six, nullptr, 0);
    }

    kovra_test::TempFolder folder_{"ippd"};
    std::string listening_;
    std::string serverErrors_;
    Lines serverOut_;
};

}  // namespace ippd_test
