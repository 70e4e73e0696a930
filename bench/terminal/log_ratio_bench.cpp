// The reader's two log lines per sample through CTerminal::Printf, against
// the floor of its guarantee (the same lines formatted beforehand, one
// write(2) each on a file opened for appending) and against spdlog's
// basic_logger_mt writing the same bytes with a flush after every line (the
// same crash guarantee as the log's); from one thread and from eight. The
// terminal's path taken apart (formatting and the write, then its mutex
// too) is shown beside the floor.

#include <fcntl.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_bench.h"
#include "kovra/terminal/terminal.h"
#include "platform/format.h"
#include "platform/textfile.h"
#include "platform/thread.h"

namespace {

namespace fs = std::filesystem;

// Samples such as an arm reports: coordinates in millimetres, angles in
// degrees, all different.
struct Sample {
    int status;
    double point[3];
    double angles[7];
    double corrected[3];
    double shank[3];
};

std::vector<Sample> MakeSamples() {
    std::vector<Sample> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = 0.01 * static_cast<double>(i);
        Sample& s = samples[i];
        // Status is 3 for samples 0, 97, 194 and so on up to 970, 11 of the 1024, and 1 for the
        // rest.
        s.status = i % 97 == 0 ? 3 : 1;
        for (int k = 0; k < 3; ++k) {
            // The sine gives changing signs and digit counts, so line lengths vary: sample 0 has
            // point[0] = 0 and point[1] = 400 * sin(1) + 37.12, about 373.71.
            s.point[k] = 400.0 * std::sin(t + k) + 37.123456789 * k;
            s.corrected[k] = s.point[k] + 0.0123456 * std::cos(t * k);
            s.shank[k] = std::cos(t + 2.0 * k);
        }
        for (int k = 0; k < 7; ++k) s.angles[k] = 180.0 * std::sin(0.7 * t + k);
    }
    return samples;
}

const std::vector<Sample>& Samples() {
    // Built once, by the first caller; other workers arriving meanwhile wait for it, and
    // afterwards all of them read the same table without a lock.
    static const std::vector<Sample> samples = MakeSamples();
    return samples;
}

// Wider than 32 bits, so both formats must print a full pointer-sized value: 55d0c0ffee10.
constexpr std::uintptr_t kCallBack = 0x55d0c0ffee10;

// The log's files, in a folder of the run's own, removed at the end.
struct Folder {
    // The process id in the name keeps runs going on at the same time out of each other's files.
    Folder() : path(fs::temp_directory_path() / ("kovra-log-ratio-" + std::to_string(getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The reader's two lines.
constexpr const wchar_t* kReadingLine =
    L"button=%d pnt=%lf,%lf,%lf angs=%lf,%lf,%lf,%lf,%lf,%lf,%lf clock=%d\n";
constexpr const wchar_t* kPointLine =
    L"point=%lf,%lf,%lf vector_shank=%lf,%lf,%lf current_command=%d,active_call_back=%Ix\n";

std::uint64_t KovraLines(CTerminal& terminal, const std::atomic<bool>& stop) {
    const std::vector<Sample>& samples = Samples();
    std::uint64_t lines = 0;
    for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        const Sample& s = samples[i % samples.size()];
        terminal.Printf(kReadingLine, s.status, s.point[0], s.point[1], s.point[2], s.angles[0],
                        s.angles[1], s.angles[2], s.angles[3], s.angles[4], s.angles[5],
                        s.angles[6], static_cast<int>(i));
        terminal.Printf(kPointLine, s.corrected[0], s.corrected[1], s.corrected[2], s.shank[0],
                        s.shank[1], s.shank[2], 0, kCallBack);
        lines += 2;
    }
    return lines;
}

// The bytes the log writes for each sample's two lines, made once.
const std::vector<std::string>& FormattedLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        wchar_t text[CTerminal::kBufferSize];
        std::string bytes(CTerminal::kBufferSize * platform::kEncodedBytesPerCharacter, '\0');
        auto keep = [&](int length) {
            made.emplace_back(
                bytes.data(),
                platform::EncodeText(text, static_cast<std::size_t>(length), bytes.data()));
        };
        int clock = 0;
        for (const Sample& s : Samples()) {
            keep(FormatWide(text, CTerminal::kBufferSize, kReadingLine, s.status, s.point[0],
                            s.point[1], s.point[2], s.angles[0], s.angles[1], s.angles[2],
                            s.angles[3], s.angles[4], s.angles[5], s.angles[6], clock++));
            keep(FormatWide(text, CTerminal::kBufferSize, kPointLine, s.corrected[0],
                            s.corrected[1], s.corrected[2], s.shank[0], s.shank[1], s.shank[2], 0,
                            kCallBack));
        }
        return made;
    }();
    return lines;
}

// The floor: those bytes, one write(2) a line on a file opened for appending.
double FloorRate(const fs::path& file, int threads, double seconds) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 0.0;
    const std::vector<std::string>& lines = FormattedLines();
    const double rate = ratio_bench::ItemsPerSecond(
        threads, seconds, [fd, &lines](int, const std::atomic<bool>& stop) {
            std::uint64_t written = 0;
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const std::string& line = lines[i % lines.size()];
                if (::write(fd, line.data(), line.size()) > 0) ++written;
            }
            return written;
        });
    ::close(fd);
    return rate;
}

// The terminal's path taken apart: the same lines formatted for the file
// (FormatEncodedV into a buffer on the stack) and written, without a lock
// or with the terminal's kind of mutex around the write; shown beside the
// floor for what each layer costs.
int writtenTo = -1;
CMutex* writeLock = nullptr;

int FormatAndWrite(const wchar_t* format, ...) {
    char bytes[CTerminal::kBufferSize * platform::kEncodedBytesPerCharacter];
    std::size_t size = 0;
    va_list args;
    va_start(args, format);
    const int length = FormatEncodedV(bytes, CTerminal::kBufferSize, &size, format, args);
    va_end(args);
    if (writeLock != nullptr) writeLock->Lock(5000);
    const bool written = ::write(writtenTo, bytes, size) > 0;
    if (writeLock != nullptr) writeLock->Unlock();
    return written ? length : -1;
}

double LayerRate(const fs::path& file, bool locked, double seconds) {
    writtenTo = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (writtenTo < 0) return 0.0;
    static CMutex mutex;
    writeLock = locked ? &mutex : nullptr;
    const double rate =
        ratio_bench::ItemsPerSecond(1, seconds, [](int, const std::atomic<bool>& stop) {
            const std::vector<Sample>& samples = Samples();
            std::uint64_t lines = 0;
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                const Sample& s = samples[i % samples.size()];
                FormatAndWrite(kReadingLine, s.status, s.point[0], s.point[1], s.point[2],
                               s.angles[0], s.angles[1], s.angles[2], s.angles[3], s.angles[4],
                               s.angles[5], s.angles[6], static_cast<int>(i));
                FormatAndWrite(kPointLine, s.corrected[0], s.corrected[1], s.corrected[2],
                               s.shank[0], s.shank[1], s.shank[2], 0, kCallBack);
                lines += 2;
            }
            return lines;
        });
    ::close(writtenTo);
    return rate;
}

// Counterpart of KovraLines: the texts must stay the same in both, or the two sides no longer
// write equal bytes. {:f} prints six decimals as %lf does, and the line end is left to the
// formatter set in SpdlogRate.
std::uint64_t SpdlogLines(spdlog::logger& logger, const std::atomic<bool>& stop) {
    const std::vector<Sample>& samples = Samples();
    std::uint64_t lines = 0;
    for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        const Sample& s = samples[i % samples.size()];
        logger.info("button={} pnt={:f},{:f},{:f} angs={:f},{:f},{:f},{:f},{:f},{:f},{:f} clock={}",
                    s.status, s.point[0], s.point[1], s.point[2], s.angles[0], s.angles[1],
                    s.angles[2], s.angles[3], s.angles[4], s.angles[5], s.angles[6],
                    static_cast<int>(i));
        logger.info(
            "point={:f},{:f},{:f} vector_shank={:f},{:f},{:f} current_command={},"
            "active_call_back={:x}",
            s.corrected[0], s.corrected[1], s.corrected[2], s.shank[0], s.shank[1], s.shank[2], 0,
            kCallBack);
        lines += 2;
    }
    return lines;
}

// One round of the terminal: a fresh log (its open pauses 400 ms by design,
// outside the measured time).
double KovraRate(const fs::path& file, int threads, double seconds) {
    static CTerminal* terminal = new CTerminal();  // lives to the end, as the host's
    terminal->OpenLogFile(file.wstring().c_str(), nullptr, nullptr);
    // Workers are joined before this returns, so no Printf is still running when the log is
    // closed.
    const double rate = ratio_bench::ItemsPerSecond(
        threads, seconds,
        [](int, const std::atomic<bool>& stop) { return KovraLines(*terminal, stop); });
    terminal->CloseLogFile();
    return rate;
}

double SpdlogRate(const fs::path& file, int threads, double seconds, bool flushEveryLine) {
    // The final true truncates the file, so each round starts from an empty one.
    auto logger = spdlog::basic_logger_mt("bench", file.string(), true);
    // The message alone, with the log's line end: the same bytes as the
    // terminal writes.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%v", spdlog::pattern_time_type::local, "\r\n"));
    // Both lines are logged at info, so this level makes each of them flush; otherwise they gather
    // in the file's buffer.
    if (flushEveryLine) logger->flush_on(spdlog::level::info);
    const double rate = ratio_bench::ItemsPerSecond(
        threads, seconds,
        [&logger](int, const std::atomic<bool>& stop) { return SpdlogLines(*logger, stop); });
    // The name must leave spdlog's registry, since creating a second logger called "bench" in the
    // next round would throw.
    spdlog::drop("bench");
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const ratio_bench::Options options = ratio_bench::ParseOptions(
        argc, argv,
        "The reader's two log lines per sample through CTerminal::Printf against the same\n"
        "lines preformatted and written one write(2) each (the floor), and against spdlog's\n"
        "basic_logger_mt with and without a flush per line, from 1 and 8 threads.");
    const Folder folder;
    const fs::path kovra = folder.path / "kovra.txt";
    const fs::path spdlogFile = folder.path / "spdlog.txt";
    const fs::path floorFile = folder.path / "floor.txt";
    const double s = options.seconds;
    std::vector<ratio_bench::Case> cases;
    for (const int threads : {1, 8}) {
        const std::string t = std::to_string(threads) + (threads == 1 ? " thread" : " threads");
        cases.push_back(
            {"CTerminal::Printf, " + t, "lines", [=] { return KovraRate(kovra, threads, s); }});
        cases.push_back({"floor: preformatted, a write(2) a line, " + t, "lines",
                         [=] { return FloorRate(floorFile, threads, s); }});
        cases.push_back({"spdlog basic_logger_mt, flush_on(info), " + t, "lines",
                         [=] { return SpdlogRate(spdlogFile, threads, s, true); }});
        cases.push_back({"spdlog basic_logger_mt, no flush, " + t, "lines",
                         [=] { return SpdlogRate(spdlogFile, threads, s, false); }});
    }
    const fs::path layerFile = folder.path / "layer.txt";
    cases.push_back({"FormatEncodedV and write(2), no lock, 1 thread", "lines",
                     [=] { return LayerRate(layerFile, false, s); }});
    cases.push_back({"FormatEncodedV, a CMutex and write(2), 1 thread", "lines",
                     [=] { return LayerRate(layerFile, true, s); }});
    // Unflushed spdlog keeps lines in its buffer, which a crash loses: shown
    // for what the guarantee costs, with no goal; so are the layers.
    const std::vector<ratio_bench::Ratio> ratios = {
        {"Printf / floor, 1 thread", 0, 1, 0.8},
        {"Printf / spdlog flushed, 1 thread", 0, 2, 1.5},
        {"Printf / spdlog flushed, 8 threads", 4, 6, 1.5},
        {"Printf / floor, 8 threads", 4, 5, 0.8},
        {"formatted and written, no lock / floor, 1 thread", 8, 1, ratio_bench::kShown},
        {"formatted, locked, written / floor, 1 thread", 9, 1, ratio_bench::kShown},
    };
    ratio_bench::Run(cases, ratios, options);
    return 0;
}
