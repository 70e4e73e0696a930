// The recording arm library: it forwards to the arm library it is given and
// writes a session the virtual arm replays. The virtual arm stands in for
// the real arm; its control calls feed it through the same loaded copy.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kovra/host/probe_info.h"
#include "outside/cms/session_file.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kRecorder = KOVRA_RECORDER_LIBRARY;
const fs::path kVirtualArm = KOVRA_VIRTUAL_ARM_LIBRARY;
const fs::path kHost = KOVRA_HOST_PROGRAM;
const fs::path kExampleSession = KOVRA_EXAMPLE_SESSION;

// The recorder's five exports, loaded as the driver would reach them.
struct ArmCalls {
    int (*open)(void*) = nullptr;
    int (*probeInfo)(ProbeInfo*) = nullptr;
    double (*select)(int*, int*) = nullptr;
    int (*read)(double*, double*) = nullptr;
    int (*close)(void*) = nullptr;
};

ArmCalls LoadRecorder() {
    ArmCalls calls;
    void* handle = dlopen(kRecorder.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return calls;
    calls.open = reinterpret_cast<int (*)(void*)>(dlsym(handle, "ArmOpen"));
    calls.probeInfo = reinterpret_cast<int (*)(ProbeInfo*)>(dlsym(handle, "ArmProbeInfo"));
    calls.select = reinterpret_cast<double (*)(int*, int*)>(dlsym(handle, "ArmSelect"));
    calls.read = reinterpret_cast<int (*)(double*, double*)>(dlsym(handle, "ArmRead"));
    calls.close = reinterpret_cast<int (*)(void*)>(dlsym(handle, "ArmClose"));
    return calls;
}

template <class Function>
Function VirtualArmCall(const char* name) {
    // The same path gives the copy the recorder loaded.
    void* handle = dlopen(kVirtualArm.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the host program with extra environment; its standard output (the
// journal) and error land in files of folder.
struct HostRun {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

HostRun StartHost(const kovra_test::TempFolder& folder, const std::string& tag,
                  const std::vector<std::string>& args, const std::vector<std::string>& env) {
    HostRun run;
    run.out = folder.File(tag + ".out");
    run.err = folder.File(tag + ".err");
    std::vector<std::string> argvText{kHost.string(), "--data-dir", folder.File("data").string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = {
        "KOVRA_REGISTRY_MACHINE=" + folder.File(tag + "-machine.ini").string(),
        "KOVRA_REGISTRY_USER=" + folder.File(tag + "-user.ini").string(),
        "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder.Path().string()};
    envText.insert(envText.end(), env.begin(), env.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("KOVRA_", 0) == 0 || name == "LD_LIBRARY_PATH" ||
            name == "QT_QPA_PLATFORM" || name == "XDG_RUNTIME_DIR") {
            continue;
        }
        envText.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        run.pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

int Wait(const HostRun& run) {
    int status = 0;
    if (run.pid < 0 || waitpid(run.pid, &status, 0) != run.pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The journal lines that do not depend on when the 200 ms timer happened to
// tick: everything but the live readouts.
std::vector<std::string> TimingFreeLines(const std::string& journal) {
    std::vector<std::string> lines;
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("readout ", 0) != 0) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Recording(const kovra_test::TempFolder& folder) {
    return {"LD_LIBRARY_PATH=" + kRecorder.parent_path().string(),
            "KOVRA_RECORDER_ARM_LIBRARY=" + kVirtualArm.string(),
            "KOVRA_RECORDER_SESSION=" + folder.File("recorded.session").string()};
}

TEST(RecordingArm, ForwardsEverySampleAndRecordsItExactly) {
    kovra_test::TempFolder folder;
    const fs::path session = folder.File("queue.session");
    setenv("KOVRA_RECORDER_ARM_LIBRARY", kVirtualArm.c_str(), 1);
    setenv("KOVRA_RECORDER_SESSION", session.c_str(), 1);
    setenv("KOVRA_ARM_MODE", "queue", 1);
    const ArmCalls arm = LoadRecorder();
    ASSERT_NE(arm.read, nullptr);
    const auto push =
        VirtualArmCall<void (*)(int, const double*, const double*, int)>("cms_push_sample");
    ASSERT_NE(push, nullptr);

    // Values that a fixed number of decimals would round, a not-a-number
    // angle, a status word of -1 (an arm library's failure), and a sample
    // after the host chose arm 2.
    const double six[6] = {100.123456789012, -0.1, 1e-9, 3.0, 4.5, -187.30000000000001};
    const double seven[7] = {10.0, 20.25, NAN, 40.0, 0.0, 180.0, -1.0 / 3.0};
    ASSERT_EQ(arm.open(nullptr), 1);
    push(0x03, six, seven, 0);
    push(-1, six, seven, 0);
    push(0x09, six, seven, 0);
    double point[6];
    double angles[7];
    EXPECT_EQ(arm.read(point, angles), 0x03);
    EXPECT_EQ(point[0], six[0]);
    EXPECT_EQ(arm.read(point, angles), -1);
    int armNumber = 2;
    int spare = 0;
    arm.select(&armNumber, &spare);
    EXPECT_EQ(arm.read(point, angles), 0x09);
    ProbeInfo probes[kProbeCount];
    EXPECT_EQ(arm.probeInfo(probes), 1);
    arm.close(nullptr);

    const cms::SessionParse parsed = cms::ReadSessionFile(session.string());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.samples.size(), 3u);
    const int statuses[3] = {0x03, -1, 0x09};
    const int arms[3] = {0, 0, 2};
    for (std::size_t k = 0; k < 3; ++k) {
        const cms::Sample& s = parsed.samples[k];
        EXPECT_EQ(s.status, statuses[k]);
        EXPECT_EQ(s.arm, arms[k]);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(s.point[i], six[i]) << i;
        for (int i = 0; i < 7; ++i) {
            if (std::isnan(seven[i])) {
                EXPECT_TRUE(std::isnan(s.angles[i]));
            } else {
                EXPECT_EQ(s.angles[i], seven[i]) << i;
            }
        }
    }
    EXPECT_LE(parsed.samples[0].timeMs, parsed.samples[1].timeMs);
    EXPECT_LE(parsed.samples[1].timeMs, parsed.samples[2].timeMs);
    // The probe records, in the form KOVRA_ARM_PROBES reads.
    EXPECT_NE(ReadWhole(session).find("# probes 0,150,3;0,100,1.5;1,50,1;0,200,5;0,75,0.5\n"),
              std::string::npos);
}

struct NoArmCase {
    const char* name;
    const char* library;  // null: the variable is not set
    const char* says;
};

// Printed by its name, not as raw bytes.
void PrintTo(const NoArmCase& c, std::ostream* out) {
    *out << c.name;
}

class RecordingArmWithoutArm : public testing::TestWithParam<NoArmCase> {};

TEST_P(RecordingArmWithoutArm, AnswersNotConnectedAndSaysWhy) {
    const NoArmCase& c = GetParam();
    unsetenv("KOVRA_RECORDER_ARM_LIBRARY");
    if (c.library != nullptr) {
        // A library without the arm's calls: the replacement compensation
        // library beside the virtual arm.
        const std::string path = std::string(c.library) == "compensation"
                                     ? (kVirtualArm.parent_path() / "libwcompens32.so").string()
                                     : c.library;
        setenv("KOVRA_RECORDER_ARM_LIBRARY", path.c_str(), 1);
    }
    testing::internal::CaptureStderr();
    const ArmCalls arm = LoadRecorder();
    ASSERT_NE(arm.open, nullptr);
    EXPECT_EQ(arm.open(nullptr), 0);
    double point[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(arm.read(point, nullptr), 0);
    EXPECT_EQ(point[0], 0.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, RecordingArmWithoutArm,
    testing::Values(NoArmCase{"NotSet", nullptr, "KOVRA_RECORDER_ARM_LIBRARY is not set"},
                    NoArmCase{"Missing", "/nonexistent/libcms.so", "cannot load the arm library"},
                    NoArmCase{"WithoutTheArmCalls", "compensation", "lacks one of ArmOpen"}),
    [](const auto& param) { return std::string(param.param.name); });

// Ten hits and two presses of the command button, recorded from the virtual
// arm replaying the example at its pace, then replayed from the recording.
// The example lasts 17.75 s; the wait leaves a busy machine two seconds more
// for the last press to end before the host closes.
TEST(RecordingArm, RecordingOfAReplayReplaysToTheSameJournal) {
    kovra_test::TempFolder folder;
    const std::string script = folder.Write("sphere.qmx",
                                            "initialize\n"
                                            "expect init-complete 1\n"
                                            "wait 20000\n"
                                            "fit sphere\n"
                                            "close\n"
                                            "quit\n");
    const HostRun recording =
        StartHost(folder, "record", {"--arm-session", kExampleSession.string(), "--script", script},
                  Recording(folder));
    ASSERT_EQ(Wait(recording), 0) << ReadWhole(recording.err);
    const HostRun replay = StartHost(
        folder, "replay",
        {"--arm-session", folder.File("recorded.session").string(), "--script", script}, {});
    ASSERT_EQ(Wait(replay), 0) << ReadWhole(replay.err);

    const std::vector<std::string> recorded = TimingFreeLines(ReadWhole(recording.out));
    const std::vector<std::string> replayed = TimingFreeLines(ReadWhole(replay.out));
    EXPECT_EQ(replayed, recorded);
    int hits = 0;
    for (const std::string& line : recorded) hits += line.rfind("hit ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(hits, 10);
}

TEST(RecordingArm, AHostKilledMidSessionLeavesAReadableRecording) {
    kovra_test::TempFolder folder;
    const std::string script = folder.Write("long.qmx", "initialize\nwait 60000\n");
    const HostRun run =
        StartHost(folder, "killed", {"--arm-session", kExampleSession.string(), "--script", script},
                  Recording(folder));
    ASSERT_GT(run.pid, 0);
    // Until the first hundred samples are in the file; the example hands out
    // one every 10 ms.
    const fs::path session = folder.File("recorded.session");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t samples = 0;
    while (samples < 100 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const cms::SessionParse parsed = cms::ReadSessionFile(session.string());
        samples = parsed.ok ? parsed.samples.size() : 0;
    }
    kill(run.pid, SIGKILL);
    Wait(run);
    ASSERT_GE(samples, 100u) << ReadWhole(run.err);

    const cms::SessionParse parsed = cms::ReadSessionFile(session.string());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_GE(parsed.samples.size(), samples);
    // The recording ends with a whole line.
    const std::string text = ReadWhole(session);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
