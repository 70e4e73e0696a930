// kovra-ippd's GetProp round trip against a floor: a minimal loopback
// server that answers each line with the same bytes kovra-ippd sends, on
// the same socket layer and event loop (Qt Network, the server's thread). One
// client on a thread of its own sends one transaction at a time, as a
// metrology client does, and waits for its "%". The rates are the median
// of interleaved rounds; the latencies of all rounds give p50 and p99.
//
// CPUs (run under taskset, at least three): the first for the client, the
// next two for the server's thread, which serves the floor too, and the
// driver's reader thread it starts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "bench/ippd/server_in_process.h"
#include "bench/support/ratio_bench.h"

namespace {

const std::string kRequest = "00002 GetProp(Tool.PtMeasPar.Approach())\r\n";
const std::string kAnswer = "00002 &\r\n00002 # Tool.PtMeasPar.Approach(2.00000)\r\n00002 %\r\n";

// Pins the calling thread to the allowed CPUs at indices first and first + 1.
void PinToPair(std::size_t first) {
    const std::vector<int> cpus = ratio_bench::AllowedCpus();
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[first % cpus.size()], &set);
    CPU_SET(cpus[(first + 1) % cpus.size()], &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The floor: reads lines, and for each complete one writes the answer. It
// lives beside the server, in the same thread's event loop, so that the two
// differ only in what the server does with a line.
class Floor {
public:
    quint16 Start() {
        quint16 port = 0;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                server_ = std::make_unique<QTcpServer>();
                server_->listen(QHostAddress::LocalHost, 0);
                QTcpServer* server = server_.get();
                QObject::connect(server, &QTcpServer::newConnection, server, [server] {
                    while (QTcpSocket* socket = server->nextPendingConnection()) {
                        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                            while (socket->canReadLine()) {
                                socket->readLine();
                                socket->write(kAnswer.data(), static_cast<qint64>(kAnswer.size()));
                            }
                            // Written now, as the server writes its gathered lines.
                            socket->flush();
                        });
                    }
                });
                port = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return port;
    }
    void Stop() {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { server_.reset(); }, Qt::BlockingQueuedConnection);
    }

private:
    std::unique_ptr<QTcpServer> server_;
};

// A blocking client of one connection.
class Client {
public:
    bool Connect(quint16 port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Sends line and reads up to and with the line end.
    bool Transact(const std::string& line, const std::string& end) {
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(line.size())) {
            return false;
        }
        for (;;) {
            if (const std::size_t at = buffer_.find(end); at != std::string::npos) {
                buffer_.erase(0, at + end.size());
                return true;
            }
            char bytes[4096];
            const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
            if (n <= 0) return false;
            buffer_.append(bytes, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// One round: transactions a second over the connection, each latency kept.
double Round(Client& client, double seconds, std::vector<double>& latencies) {
    return ratio_bench::ItemsPerSecond(1, seconds, [&](int, const std::atomic<bool>& stop) {
        std::uint64_t done = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const auto start = std::chrono::steady_clock::now();
            if (!client.Transact(kRequest, "00002 %\r\n")) break;
            latencies.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ++done;
        }
        return done;
    });
}

double Percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    const ratio_bench::Options options = ratio_bench::ParseOptions(
        argc, argv, "kovra-ippd's GetProp round trip against a minimal server's");
    int result = 0;
    // The server's thread, and the driver's reader thread it starts, share
    // two CPUs beside the client's.
    PinToPair(1);
    const int status =
        ippd_bench::ServeWhile("ippd_getprop_ratio_bench", {"--quiet"}, [&](quint16 serverPort) {
            ratio_bench::PinCurrentThread(0);
            Floor floor;
            const quint16 floorPort = floor.Start();
            Client server;
            Client minimal;
            if (!server.Connect(serverPort) || !minimal.Connect(floorPort) ||
                !server.Transact("00001 StartSession()\r\n", "00001 %\r\n")) {
                result = 1;
            } else {
                std::vector<double> serverLatencies;
                std::vector<double> floorLatencies;
                const std::vector<ratio_bench::Case> cases = {
                    {"GetProp through kovra-ippd", "transactions",
                     [&] { return Round(server, options.seconds, serverLatencies); }},
                    {"GetProp through the minimal server (floor)", "transactions",
                     [&] { return Round(minimal, options.seconds, floorLatencies); }},
                };
                ratio_bench::Run(cases, {{"kovra-ippd / floor, transactions a second", 0, 1, 0.9}},
                                 options);
                const double p50 = Percentile(serverLatencies, 0.50);
                const double p99 = Percentile(serverLatencies, 0.99);
                const double floor50 = Percentile(floorLatencies, 0.50);
                const double floor99 = Percentile(floorLatencies, 0.99);
                std::printf("\n%-52s %9s %9s\n", "latency, microseconds", "p50", "p99");
                std::printf("%-52s %9.1f %9.1f\n", "kovra-ippd", p50 * 1e6, p99 * 1e6);
                std::printf("%-52s %9.1f %9.1f\n", "floor", floor50 * 1e6, floor99 * 1e6);
                if (options.only.empty() && floor99 > 0.0) {
                    const double ratio = p99 / floor99;
                    std::printf("%-52s %8.2f <=%6.2f  %s\n", "kovra-ippd p99 / floor p99", ratio,
                                1.2, ratio <= 1.2 ? "met" : "NOT met");
                }
            }
            floor.Stop();
        });
    return status != 0 ? status : result;
}
