// kovra-ipp's readers: options, error severities and the surface points of
// PtMeas replies that its fits use.

#include "tools/kovra-ipp/client.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The severity is the first argument of Error, so Error(1, 0504, ...) gives 1. The answer is -1
// for a line without "!", even if it contains Error(3, and for one cut off before the number.
TEST(KovraIpp, ErrorSeverityReadsOnlyErrorLines) {
    struct Case {
        const char* line;
        int severity;
    };
    const Case cases[] = {
        {"00008 ! Error(1, 0504, \"SetProp\", \"Argument out of range\")", 1},
        {"E0000 ! Error(9, 0503, \"ArmLink\", \"Controller communications failure\")", 9},
        {"00001 %", -1},
        {"00002 # Error(3, 0501, \"x\", \"y\")", -1},
        {"00002 ! Error(", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(kovra_ipp::ErrorSeverity(c.line), c.severity) << c.line;
}

// With Z 3, radius 3 and direction (0, 0, 1) the surface lies at Z 3 - 3 * 1 = 0. The items may
// come in another order, and without IJK and ER the point is taken as it stands. X, Y and Z are
// all required: Tool.X does not count as X, nor do coordinates quoted in an error line.
TEST(KovraIpp, SurfacePointIsTheCentreLessTheRadiusAlongIjk) {
    struct Case {
        const char* line;
        bool ok;
        double x, y, z;
    };
    const Case cases[] = {
        {"00012 # X(150.00000), Y(40.00000), Z(3.00000), IJK(0.00000, 0.00000, 1.00000), "
         "ER(3.00000)",
         true, 150.0, 40.0, 0.0},
        {"00012 # ER(2.00000), IJK(1.00000, 0.00000, 0.00000), Z(3.00000), Y(4.00000), "
         "X(5.00000)",
         true, 3.0, 4.0, 3.0},
        {"00012 # X(1.5E1), Y(-2), Z(0)", true, 15.0, -2.0, 0.0},
        {"00012 # Tool.X(1), Y(2), Z(3)", false, 0, 0, 0},
        {"00012 # X(1), Y(2)", false, 0, 0, 0},
        {"00012 ! Error(3, 0501, \"X(1), Y(2), Z(3)\", \"Unsupported command\")", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        double p[3] = {};
        // ASSERT ends the whole test at the first wrong answer, so p is compared only after a
        // result that matched.
        ASSERT_EQ(kovra_ipp::SurfacePoint(c.line, p), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(p[0], c.x) << c.line;
        EXPECT_DOUBLE_EQ(p[1], c.y) << c.line;
        EXPECT_DOUBLE_EQ(p[2], c.z) << c.line;
    }
}

// An empty status means the options were read and the client may go on; a value is the exit status
// to stop with.
TEST(KovraIpp, OptionsThatDoNotReadAreRefused) {
    struct Case {
        QStringList args;
        bool ok;
    };
    // Exactly one program is needed, so none and two are both refused, while a lone "-" is
    // accepted as one. Ports 0 and 70000 fall outside 1 to 65535.
    const Case cases[] = {
        {{"prog.txt"}, true},
        {{"--host", "::1", "--port", "1294", "--fit", "--keep-going", "-"}, true},
        {{}, false},
        {{"a", "b"}, false},
        {{"--port", "0", "a"}, false},
        {{"--port", "70000", "a"}, false},
        {{"--timeout", "-5", "a"}, false},
        {{"--verbose", "a"}, false},
    };
    for (const Case& c : cases) {
        kovra_ipp::ClientOptions options;
        std::ostringstream out, err;
        QStringList args = c.args;
        // The reader expects the command's own name first, as in argv.
        args.prepend(QStringLiteral("kovra-ipp"));
        const std::optional<int> status = kovra_ipp::ReadClientOptions(args, options, out, err);
        EXPECT_EQ(!status.has_value(), c.ok) << args.join(' ').toStdString() << ": " << err.str();
        if (!c.ok) {
            EXPECT_EQ(status, kovra_ipp::kExitUsage);
        }
    }
}

// Help is asked for, so it goes to out with kExitOk; the other cases explain themselves on err
// with kExitUsage.
TEST(KovraIpp, HelpPrintsUsageAndAMissingProgramIsAUsageError) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{"--help"}, kovra_ipp::kExitOk, "Usage: kovra-ipp", ""},
        {{"no-such-program.prg"}, kovra_ipp::kExitUsage, "", "cannot open no-such-program.prg"},
        // A folder opens for reading on Linux and reads as nothing.
        {{"."}, kovra_ipp::kExitUsage, "", "cannot open ."},
        {{}, kovra_ipp::kExitUsage, "", "no program given"},
    };
    for (const Case& c : cases) {
        // A copy, because the cases are const and argv needs writable characters.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "kovra-ipp");
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so the name is inserted before this loop and
        // args must stay unchanged until RunClient returns.
        for (std::string& arg : args) argv.push_back(arg.data());
        // argv ends with a null pointer as main's does; the count passed below leaves it out.
        argv.push_back(nullptr);
        std::ostringstream out, err;
        EXPECT_EQ(kovra_ipp::RunClient(static_cast<int>(args.size()), argv.data(), out, err),
                  c.status);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
}

}  // namespace
