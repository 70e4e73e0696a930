// The program on a real X server (CI runs the suite under Xvfb), run as a
// process of its own and operated from outside, as a window manager and a
// shell do: the close request of a window's close button, and signals. Runs
// only where DISPLAY is set.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(30);

fs::path ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// A window of another test's program may go between the listing and the
// questions about it: that answer is "no such window", not the end of the test
// (Xlib's own handler exits the process).
int IgnoreXError(Display* /*display*/, XErrorEvent* /*error*/) {
    return 0;
}

// The display's top-level windows, through a connection of the test's own.
class Display11 {
public:
    Display11() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreXError); }
    ~Display11() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Display11(const Display11&) = delete;
    Display11& operator=(const Display11&) = delete;

    bool Open() const { return display_ != nullptr; }

    // A shown window of the process whose title contains the text (is the
    // text: exact). Other tests may have windows on the same display.
    std::optional<Window> Find(pid_t pid, const std::string& title, bool exact = false) const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        std::optional<Window> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            if (Pid(children[i]) != pid) continue;
            const std::string shown = Title(children[i]);
            if (exact ? shown == title : shown.find(title) != std::string::npos) {
                found = children[i];
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    // What a window manager sends when the close button is pressed.
    void RequestClose(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    long Pid(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        const Atom name = XInternAtom(display_, "_NET_WM_PID", False);
        if (XGetWindowProperty(display_, window, name, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data != nullptr && items == 1 && format == 32) {
            pid = *reinterpret_cast<const long*>(data);
        }
        if (data != nullptr) XFree(data);
        return pid;
    }

    std::string Title(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string title;
        const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            title.assign(reinterpret_cast<const char*>(data), items);
        }
        if (data != nullptr) XFree(data);
        return title;
    }

    Display* display_;
};

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class ProgramOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
        ASSERT_TRUE(x_.Open());
        // The driver shows its terminal window at its start.
        std::ofstream(folder_.File("user.ini")) << "[USER_KOVRA]\nDebugWindow=TRUE\n";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    void Start() {
        const std::string program = (ProgramFolder() / "qmxhost").string();
        const std::string out = folder_.File("out.txt").string();
        std::vector<std::string> environment = {
            "KOVRA_REGISTRY_MACHINE=" + folder_.File("machine.ini").string(),
            "KOVRA_REGISTRY_USER=" + folder_.File("user.ini").string(),
            "QMXHOST_DATA_DIR=" + folder_.File("data").string(),
            "XDG_CONFIG_HOME=" + folder_.File("config").string(),
            "XDG_RUNTIME_DIR=" + folder_.Path().string(),
            std::string("DISPLAY=") + std::getenv("DISPLAY"),
            "HOME=" + folder_.Path().string(),
        };
        // The display's key and the sanitizers' settings go on; Qt's
        // platform is the display's (xcb), whatever the test runs on.
        for (const char* name :
             {"XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            std::vector<char*> env;
            for (std::string& entry : environment) env.push_back(entry.data());
            env.push_back(nullptr);
            std::FILE* file = std::fopen(out.c_str(), "w");
            if (file != nullptr) {
                ::dup2(fileno(file), 1);
                ::dup2(fileno(file), 2);
            }
            const char* argv[] = {program.c_str(), "--gui", "--arm-mode", "queue", nullptr};
            ::execve(program.c_str(), const_cast<char**>(argv), env.data());
            ::_exit(127);
        }
    }

    // The exit status, or -1 when the program is still running at the end of
    // the patience (or ended by a signal).
    int WaitForExit() {
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool Running() {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

    std::string Output() const {
        std::ifstream in(folder_.File("out.txt"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    kovra_test::TempFolder folder_{"program-display"};
    Display11 x_;
    pid_t pid_ = 0;
};

TEST_F(ProgramOnDisplayTest, CloseButtonEndsTheProgramWhileTheTerminalIsShown) {
    Start();
    std::optional<Window> main;
    ASSERT_TRUE(WaitFor([&] {
        main = x_.Find(pid_, "QMXHOST");
        return main && x_.Find(pid_, "Interface");
    })) << Output();
    x_.RequestClose(*main);
    EXPECT_EQ(WaitForExit(), 0) << Output();
}

TEST_F(ProgramOnDisplayTest, StopSignalsEndTheProgramWhileTheTerminalIsShown) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Start();
        ASSERT_TRUE(WaitFor([&] { return x_.Find(pid_, "QMXHOST") && x_.Find(pid_, "Interface"); }))
            << Output();
        ::kill(pid_, signal);
        EXPECT_EQ(WaitForExit(), 0) << Output();
    }
}

TEST_F(ProgramOnDisplayTest, StopSignalDuringTheStartUpBoxEndsTheProgramOnceItIsAnswered) {
    // No method 5: the driver's start puts up box 44342, captioned QMXHOST.
    std::ofstream(folder_.File("machine.ini")) << "[KOVRA]\nVolCompMethod=5\n";
    Start();
    std::optional<Window> box;
    ASSERT_TRUE(WaitFor([&] {
        box = x_.Find(pid_, "QMXHOST", true);
        return box.has_value();
    })) << Output();
    ::kill(pid_, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The box waits for the operator, and the main window with it.
    EXPECT_TRUE(Running());
    EXPECT_TRUE(x_.Find(pid_, "QMXHOST \u2014 KOVRA arm").has_value());
    // Closed as its close button does: the box's only answer, OK.
    x_.RequestClose(*box);
    EXPECT_EQ(WaitForExit(), 0) << Output();
    EXPECT_NE(Output().find("msgbox 44342"), std::string::npos) << Output();
}

}  // namespace
