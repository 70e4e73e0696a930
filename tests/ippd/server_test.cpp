// kovra-ippd end to end over loopback: the real driver, the virtual arm, the
// virtual operator, and a client on the wire.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "outside/ippd/program.h"
#include "outside/qmxhost/host_control.h"
#include "outside/qmxhost/host_events.h"
#include "outside/qmxhost/journal.h"
#include "tests/ippd/server_run.h"
#include "tools/kovra-ipp/client.h"

namespace ippd_test {
namespace {

// Each server test calls Serve, which runs the server on the test's own thread while the lambda
// talks to it over a socket from a second thread, and SIGTERM ends the server once the lambda
// returns. With the arm in queue mode the lambda must feed samples with Push, so a command that
// waits for the arm is sent with Send and read line by line; with the virtual operator the hits
// come by themselves and Transact can wait for the closing "%". Checks on the wire belong inside
// the lambda. The exit status, the error text and the files are read after Serve, which fills
// serverErrors_ and serverOut_ only once the client thread has joined. The last two tests call the
// option reader and RunServer directly, with no client at all.
struct Report {
    double x = 0, y = 0, z = 0, i = 0, j = 0, k = 0, er = 0;
};

// X(..), Y(..), Z(..), IJK(.., .., ..), ER(..) of a PtMeas reply.
std::optional<Report> ReadReport(const std::string& line) {
    // The form is not tied to the start of the line, so regex_search passes over the tag in front
    // of the "#"; the "$" at the end makes a reply with further fields fail. Being static, it is
    // compiled once for all calls.
    static const std::regex form(
        R"(# X\((\S+)\), Y\((\S+)\), Z\((\S+)\), IJK\((\S+), (\S+), (\S+)\), ER\((\S+)\)$)");
    std::smatch m;
    if (!std::regex_search(line, m, form)) return std::nullopt;
    Report r;
    // The order of these pointers must be the order of the groups in the form. Group 0 is the
    // whole match, so field f takes group f + 1: f = 0 puts the text in X(..) into r.x, and f = 6
    // puts the text in ER(..) into r.er.
    double* fields[] = {&r.x, &r.y, &r.z, &r.i, &r.j, &r.k, &r.er};
    for (int f = 0; f < 7; ++f) *fields[f] = std::stod(m[f + 1]);
    return r;
}

// The client only connects and returns, so SIGTERM reaches a server that has just served a
// connection without a session. Status zero shows that the signal leads to an orderly end.
TEST_F(ServerTest, PrintsOneListeningLineAndEndsWithStatusZeroOnSigterm) {
    const int status = Serve({"--arm-mode", "queue"}, [](quint16 port) {
        Client client;
        EXPECT_TRUE(client.Connect(port));
    });
    EXPECT_EQ(status, 0) << serverErrors_;
    // Serve asks for port 0, which lets the system choose a free one, so the test can fix the
    // address but must accept whatever digits follow it.
    EXPECT_TRUE(std::regex_match(listening_, std::regex(R"(listening on 127\.0\.0\.1:\d+)")))
        << listening_;
    // Nothing else may appear on the output stream. A caller takes the port from the first line
    // there, as Serve does, and notes and warnings go to the error stream.
    EXPECT_EQ(serverOut_, Lines{listening_});
}

// An installed server's folder is often read-only; the driver would log
// nothing there, so the server says so as it starts.
TEST_F(ServerTest, WarnsAtStartNamingADebugLogThatCannotBeWritten) {
    // This folder is never created, so the log cannot be opened there whatever rights the test
    // runs with. The path must be set before Serve, and it replaces the one SetUp chose; TearDown
    // clears it again.
    const std::filesystem::path gone = folder_.Path() / "gone";
    platform::SetExecutablePathForTest((gone / "kovra-ippd").wstring());
    const int status = Serve({"--arm-mode", "queue"}, [](quint16 port) {
        Client client;
        EXPECT_TRUE(client.Connect(port));
    });
    EXPECT_EQ(status, 0) << serverErrors_;
    // The text is compared up to "cannot be written", with the full path, so that the operator
    // learns which file is meant.
    EXPECT_NE(serverErrors_.find("kovra-ippd: warning: the driver's debug log " +
                                 (gone / "debug.txt").string() + " cannot be written"),
              std::string::npos)
        << serverErrors_;
}

// The settings file is written before Serve starts the server. It has to stand where SetUp's
// KOVRA_REGISTRY_MACHINE points, or the compensation under test would not be loaded.
TEST_F(ServerTest, VirtualOperatorHitsNominalsWithCompensationAndProbeOffset) {
    // The ORV method corrects every point by micrometres that depend on the
    // probe vector; the operator must still land on the nominal point.
    std::ofstream(folder_.File("machine.ini"))
        << "[KOVRA]\nVolCompMethod=11\nCompensFileName=" << KOVRA_EXAMPLE_ORV << "\n";
    struct Case {
        const char* command;
        double x, y, z, i, j, k;
    };
    // The expected vector is a unit vector even where the command's is not. In the last case (0,
    // -2, 2) has length 2.828, so the reply should carry -2 / 2.828 = -0.70711 and 0.70711, the
    // values of M_SQRT1_2.
    const Case cases[] = {
        {"PtMeas(X(100), Y(20), Z(0), IJK(0, 0, 1))", 100, 20, 0, 0, 0, 1},
        {"PtMeas(X(30), Y(-20), Z(10), IJK(1, 0, 0))", 30, -20, 10, 1, 0, 0},
        {"PtMeas(X(-250), Y(300), Z(-40), IJK(0, -2, 2))", -250, 300, -40, 0, -M_SQRT1_2,
         M_SQRT1_2},
    };
    const int status = Serve({"--virtual-operator"}, [&](quint16 port) {
        Client c;
        // A failed ASSERT leaves only this lambda. The client thread then still raises SIGTERM, so
        // Serve returns and the test fails without hanging.
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        EXPECT_EQ(c.Transact("00002 EnumTools()").size(), 9u);  // & + 7 tools + %
        // Another probe: the operator mounts it and confirms.
        EXPECT_EQ(c.Transact("00003 ChangeTool(\"Ball10mm\")"), (Lines{"00003 &", "00003 %"}));
        // This chooses the fields of the later replies. Without it a PtMeas answers with X, Y and
        // Z alone, and ReadReport would find no IJK or ER to read.
        c.Transact("00004 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())");
        int tag = 10;
        for (const Case& k : cases) {
            // A tag must be five characters, because Transact takes the first five of the line as
            // the tag to wait for. The three cases use 00010 to 00012, which stays clear of 00020
            // below.
            const std::string t = "000" + std::to_string(tag++);
            const Lines lines = c.Transact(t + " " + k.command);
            // One "&", one "#" with the result and one "%". An error line or a missing result
            // changes the count or fails to parse in the next step.
            ASSERT_EQ(lines.size(), 3u) << k.command;
            const std::optional<Report> r = ReadReport(lines[1]);
            ASSERT_TRUE(r) << lines[1];
            // Ball10mm has a radius of 5, and the reply's "5.00000" reads back as exactly 5, so no
            // wider tolerance is needed here.
            EXPECT_DOUBLE_EQ(r->er, 5.0);
            // Replies carry five decimals, so rounding alone can move a component by 0.000005; the
            // tolerance leaves room for that.
            EXPECT_NEAR(r->i, k.i, 1e-5);
            EXPECT_NEAR(r->j, k.j, 1e-5);
            EXPECT_NEAR(r->k, k.k, 1e-5);
            // The surface point is the ball centre less the radius along IJK.
            const double dx = r->x - r->er * r->i - k.x;
            // For the first case the reply should be near X 100, Y 20, Z 5: with a radius of 5
            // along (0, 0, 1) the surface comes to 5 - 5 - 0 = 0 in Z, and the other two
            // differences stay near 0 as well.
            const double dy = r->y - r->er * r->j - k.y;
            const double dz = r->z - r->er * r->k - k.z;
            EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 0.01) << lines[1];
        }
        EXPECT_EQ(c.Transact("00020 EndSession()"), (Lines{"00020 &", "00020 %"}));
    });
    EXPECT_EQ(status, 0) << serverErrors_;
    // The raw point of a capture differs from the compensated one the
    // server reported: the compensation was at work.
    std::ifstream log(folder_.File("debug.txt"));
    // The log lies in the test's folder because SetUp gave the driver an executable path there. It
    // is read after Serve has returned, when the run is over.
    std::stringstream text;
    text << log.rdbuf();
    // The space after the number is part of the search, so that a button value merely beginning
    // with 3 does not count.
    EXPECT_NE(text.str().find("button=3 "), std::string::npos);
    EXPECT_NE(text.str().find("Orv"), std::string::npos) << "the ORV method did not load";
    // The active tool went with the PtMeas as the host's tip, whose offset
    // the driver hands the compensation.
    EXPECT_NE(text.str().find("driver_measure_point call_back="), std::string::npos);
    EXPECT_NE(text.str().find("tip=ippd-Ball10mm"), std::string::npos);
}

// In queue mode the only hits are those pushed here. Status 3 is taken as a hit, 9 followed by 1
// as a short press, and 1 alone as a plain position.
TEST_F(ServerTest, ManualHitsAndShortPressesAreEventsWhileTheUserIsEnabled) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        c.Transact("00002 EnableUser()");
        // The second point lies 1 below the first in Z, which gives the hit its direction of
        // travel. No command is waiting, so the hit comes back as an event under the tag E0000.
        Push(3, 10, 20, 30, 10, 20, 29);
        EXPECT_EQ(c.Line(), "E0000 # PtMeas(X(10.00000), Y(20.00000), Z(30.00000))");
        // A press needs both samples: 9 with the button down, then 1 with it released. The probe
        // stays in one place for the two.
        Push(9, 10, 20, 30, 10, 20, 30);
        Push(1, 10, 20, 30, 10, 20, 30);
        EXPECT_EQ(c.Line(), "E0000 # KeyPress(\"Done\")");
        // Transact returns only at the "%", so the user is surely disabled before the next hit is
        // pushed. With a bare Send the hit could overtake the command.
        c.Transact("00003 DisableUser()");
        // A hit while disabled is dropped, never kept for the next PtMeas.
        Push(3, 1, 2, 3, 1, 2, 2);
        // This sample follows the hit in the queue and gives the Get below a position to answer
        // with.
        Push(1, 1, 2, 3, 1, 2, 3);
        // A plain sample answers the Get once the hit has been seen.
        EXPECT_EQ(c.Transact("00004 Get(X())").size(), 3u);
        // This cannot be a Transact: it would block until the "%", while the hit that completes
        // the command has to be pushed from this same thread.
        c.Send("00005 PtMeas(X(4), Y(5), Z(6), IJK(0, 0, 1))");
        // The "&" must be read before the hit is pushed. It shows that the PtMeas has begun; a hit
        // that came earlier would be dropped, as the user is disabled.
        EXPECT_EQ(c.Line(), "00005 &");
        // The hit is at Z 6.5 although the nominal is 6, and the dropped hit was at Z 3. The
        // reply's 6.50000 thus proves that the measured point is reported, and that it is the new
        // one.
        Push(3, 4, 5, 6.5, 4, 5, 5.5);
        EXPECT_EQ(c.Line(), "00005 # X(4.00000), Y(5.00000), Z(6.50000)");
        EXPECT_EQ(c.Line(), "00005 %");
        c.Transact("00006 EndSession()");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

// The server hears the host's events as one subscriber among others: however
// many it handles, the host's journal keeps what other readers look for.
TEST_F(ServerTest, EventsTheServerHandlesLeaveTheHostsJournalToItsOtherReaders) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        // The later check on this kind means something only if the journal holds such an entry
        // before the readouts are recorded.
        ASSERT_FALSE(qmxhost::HostJournalOf(qmxhost::EventKind::kProbeFiles).empty());
        // The count is taken as a starting point, since readouts may already have been recorded
        // before the test adds its own.
        const std::uint64_t before = qmxhost::HostJournalCount(qmxhost::EventKind::kReadout);
        constexpr int kReadouts = 2000;
        // Recorded on the server's thread, as the driver's timer records its
        // readouts.
        std::promise<void> recorded;
        // The application object lives on the server's thread, so a call made from the client
        // thread is queued and runs in the server's event loop. Recording from here directly would
        // touch the journal from the wrong thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&recorded] {
            for (int i = 0; i < kReadouts; ++i) {
                qmxhost::HostEvent readout;
                readout.kind = qmxhost::EventKind::kReadout;
                readout.hasPoint = true;
                readout.point = CPoint3(1.0, 2.0, 3.0);
                qmxhost::RecordEvent(readout);
            }
            recorded.set_value();
        });
        // The wait does two things: the counts below are not read before all readouts are
        // recorded, and the promise, captured by reference, stays alive while the queued call
        // still uses it.
        recorded.get_future().wait();
        // The server has handled them all once it answers the next command.
        EXPECT_EQ(c.Transact("00002 Get(X())").size(), 3u);
        EXPECT_FALSE(qmxhost::HostJournalOf(qmxhost::EventKind::kProbeFiles).empty());
        // At least, not exactly, 2000 more: the driver may record readouts of its own in the
        // meantime.
        EXPECT_GE(qmxhost::HostJournalCount(qmxhost::EventKind::kReadout), before + kReadouts);
        // The entries themselves must still be there, not just their count: a journal that dropped
        // old readouts could still count them.
        EXPECT_GE(qmxhost::HostJournalOf(qmxhost::EventKind::kReadout).size(),
                  static_cast<std::size_t>(kReadouts));
        c.Transact("00003 EndSession()");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

// A server that changes tools all day defines no more host tips than it has
// tools: a tool taken again gets its tip again.
TEST_F(ServerTest, AToolTakenAgainGetsTheTipItHadBefore) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        int tag = 10;
        // Makes one complete tool change. The tags run from 00010 to 00016, one for the first
        // change and two for each of three rounds, so they keep five characters and do not meet
        // 00099.
        auto change = [&](const std::string& tool) {
            const std::string t = "000" + std::to_string(tag++);
            // Sent without waiting for the end, because the change is finished only by the press
            // pushed below. The "&" is read first so that the press confirms this change and not
            // an earlier state.
            c.Send(t + " ChangeTool(\"" + tool + "\")");
            EXPECT_EQ(c.Line(), t + " &");
            // The operator mounts the probe and confirms with the command button.
            Push(9, 300, 200, 100, 300, 200, 100);
            Push(1, 300, 200, 100, 300, 200, 100);
            EXPECT_EQ(c.Line(), t + " %");
        };
        change("Ball10mm");
        // The pointer serves only as the tip's identity and is never dereferenced. It is looked up
        // after the "%", when the change is complete.
        CQMXtip_data* const first = qmxhost::FindTip(L"ippd-Ball10mm");
        ASSERT_NE(first, nullptr);
        // Each round goes to another probe and back, so Ball10mm is taken three more times. A tool
        // change that made a new tip each time would have three chances to show it.
        for (int round = 0; round < 3; ++round) {
            change("Ball6mm");
            change("Ball10mm");
        }
        EXPECT_EQ(qmxhost::FindTip(L"ippd-Ball10mm"), first);
        c.Transact("00099 EndSession()");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, AbortEStopsAWaitingPtMeasAndClearAllErrorsResumesService) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        // No hit is pushed, so this command stays open, and the Get after it has to wait its turn.
        // The abort then has one running and one queued command to end.
        c.Send("00051 PtMeas(X(10), Y(0), Z(0), IJK(0, 0, 1))");
        c.Send("00052 Get(X())");
        EXPECT_EQ(c.Line(), "00051 &");
        EXPECT_EQ(c.Line(), "00052 &");
        const std::string aborted = "\"Transaction aborted (Use ClearAllErrors To Continue)\")";
        // The other tags must be kept here, as the errors of 00051 and 00052 arrive between the
        // abort's own "&" and "%". The two are ended in the order they were sent, each with its
        // error and its "%", and the abort finishes last.
        EXPECT_EQ(c.Transact("E0053 AbortE()", true),
                  (Lines{"E0053 &", "00051 ! Error(2, 0006, \"PtMeas\", " + aborted, "00051 %",
                         "00052 ! Error(2, 0006, \"Get\", " + aborted, "00052 %", "E0053 %"}));
        // A command sent before the errors are cleared is refused at once with 0514. It needs no
        // sample from the arm, so Transact can wait for it.
        EXPECT_EQ(
            c.Transact("00054 Get(X())"),
            (Lines{"00054 &", "00054 ! Error(2, 0514, \"Get\", \"Use ClearAllErrors to continue\")",
                   "00054 %"}));
        EXPECT_EQ(c.Transact("00055 ClearAllErrors()"), (Lines{"00055 &", "00055 %"}));
        // The driver no longer waits for a hit: a plain sample answers a Get.
        c.Send("00056 Get(X(), Y(), Z())");
        EXPECT_EQ(c.Line(), "00056 &");
        // Status 1 is no hit. If the driver still waited for the aborted PtMeas, this sample would
        // not complete it and the Get behind it would stay unanswered.
        Push(1, 7, 8, 9, 7, 8, 9);
        EXPECT_EQ(c.Line(), "00056 # X(7.00000), Y(8.00000), Z(9.00000)");
        EXPECT_EQ(c.Line(), "00056 %");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, PositionsCarryTheActiveTipAfterAToolChangeAndAfterAnAbort) {
    // The ORV method's correction depends on the probe vector, so a
    // position read with the wrong tip differs from the right one.
    std::ofstream(folder_.File("machine.ini"))
        << "[KOVRA]\nVolCompMethod=11\nCompensFileName=" << KOVRA_EXAMPLE_ORV << "\n";
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        c.Transact("00002 ChangeTool(\"NoTool\")");
        // Reads the position for one fixed arm pose and cuts off the five characters of the tag,
        // so replies to different commands can be compared as text. As the pose is the same each
        // time, a difference can come only from the tip in use.
        auto get = [&](const std::string& tag) {
            c.Send(tag + " Get(X(), Y(), Z())");
            EXPECT_EQ(c.Line(), tag + " &");
            Push(1, 300, 200, 100, 300, 200, 100);
            const std::optional<std::string> line = c.Line();
            EXPECT_EQ(c.Line(), tag + " %");
            return line.value_or("").substr(5);
        };
        // With NoTool mounted this is the reading without a probe, the value the later ones must
        // differ from.
        const std::string flange = get("00003");
        // The operator mounts the probe and confirms with the command button.
        c.Send("00004 ChangeTool(\"Ball10mm\")");
        EXPECT_EQ(c.Line(), "00004 &");
        Push(9, 300, 200, 100, 300, 200, 100);
        Push(1, 300, 200, 100, 300, 200, 100);
        EXPECT_EQ(c.Line(), "00004 %");
        // A move between the tool change and the reading must not lose the tip. In queue mode the
        // GoTo is answered without any sample being pushed.
        EXPECT_EQ(c.Transact("00005 GoTo(X(300), Y(200), Z(100))"), (Lines{"00005 &", "00005 %"}));
        const std::string probe = get("00006");
        EXPECT_NE(probe, flange);
        // A second reading guards against a tip that is handed over for the first sample only.
        EXPECT_EQ(get("00007"), probe);
        // An abort stops the driver's wait, which forgets the tip.
        c.Send("00008 PtMeas(X(300), Y(200), Z(0))");
        EXPECT_EQ(c.Line(), "00008 &");
        c.Transact("E0009 AbortE()", true);
        // Needed before the last reading: until the errors are cleared every Get would be answered
        // with an error instead of a position.
        c.Transact("00010 ClearAllErrors()");
        EXPECT_EQ(get("00011"), probe);
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, DaemonReportsTheVirtualProbeUntilItIsStopped) {
    const int status = Serve({"--virtual-operator"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        // The daemon's tag is the handle it is later stopped by, and each of its reports carries
        // that tag.
        c.Transact("E0002 OnMoveReportE(Time(0.2), X(), Y(), Z())");
        c.Transact("00003 GoTo(X(50), Y(-10), Z(200))");
        // Transact has thrown away the reports that came before the "%" of the GoTo, so this waits
        // for one that arrives afterwards with the probe at its target. Reports from the way there
        // are passed over.
        const Lines reports = c.Until([](const std::string& line) {
            return line == "E0002 # X(50.00000), Y(-10.00000), Z(200.00000)";
        });
        EXPECT_EQ(reports.back(), "E0002 # X(50.00000), Y(-10.00000), Z(200.00000)");
        // A report already under way may still arrive before the "%" and is left out by Transact.
        // Silence is required only once the stop has been confirmed.
        EXPECT_EQ(c.Transact("00004 StopDaemon(E0002)"), (Lines{"00004 &", "00004 %"}));
        // Nothing of the daemon after its stop.
        c.Send("00005 GoTo(X(60))");
        // The move sent just before gives a living daemon something to report, and its own reply
        // is deliberately not awaited. Keeping the other tags here lets a stray E0002 line reach
        // the check.
        for (const std::string& line : c.Transact("00006 Get(X())", true)) {
            EXPECT_NE(line.substr(0, 5), "E0002") << line;
        }
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, SecondClientIsTurnedAwayAndTheFirstCarriesOn) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client first;
        ASSERT_TRUE(first.Connect(port));
        first.Transact("00001 StartSession()");
        Client second;
        // The connection itself succeeds, since the refusal is sent over it: the second client
        // gets one error line and is then closed.
        ASSERT_TRUE(second.Connect(port));
        EXPECT_EQ(second.Line(), "E0000 ! Error(3, 0008, \"Connect\", \"Protocol error\")");
        EXPECT_EQ(second.Line(), std::nullopt);  // closed
        // The first client's session must still be open: the command is answered without a new
        // StartSession.
        EXPECT_EQ(first.Transact("00002 IsHomed()"),
                  (Lines{"00002 &", "00002 # IsHomed(1)", "00002 %"}));
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, DisconnectDuringAPtMeasKeepsTheServerAndDriverForTheNextClient) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            c.Transact("00001 StartSession()");
            // Four things are set up before the connection drops. The tool and the coordinate
            // system belong to the server and must survive; the daemon and the waiting PtMeas
            // belong to the connection and must go.
            c.Transact("00002 SetTool(\"Ball2mm\")");
            c.Transact("00003 SetCoordSystem(PartCsy)");
            c.Transact("E0004 OnMoveReportE(Time(0.1), X())");
            c.Send("00005 PtMeas(X(1), Y(2), Z(3))");
            EXPECT_EQ(c.Line().value_or("").substr(0, 7), "00005 &");
            // The close comes after the "&", so the PtMeas is surely running when its client
            // leaves.
            c.Close();
        }
        // The first round follows a dropped connection and the second an orderly EndSession, so
        // the state is shown to outlast both.
        for (int session = 0; session < 2; ++session) {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            // With the other tags kept, a late report of E0004 or an answer to the old PtMeas
            // would appear in this list and fail the comparison.
            EXPECT_EQ(c.Transact("00001 StartSession()", true), (Lines{"00001 &", "00001 %"}));
            EXPECT_EQ(c.Transact("00002 GetProp(Tool.Name())"),
                      (Lines{"00002 &", "00002 # Tool.Name(\"Ball2mm\")", "00002 %"}));
            EXPECT_EQ(c.Transact("00003 GetCoordSystem()"),
                      (Lines{"00003 &", "00003 # CoordSystem(PartCsy)", "00003 %"}));
            // The driver no longer waits for the dropped PtMeas.
            c.Send("00004 Get(X())");
            EXPECT_EQ(c.Line(), "00004 &");
            Push(1, 11, 0, 0, 11, 0, 0);
            EXPECT_EQ(c.Line(), "00004 # X(11.00000)");
            EXPECT_EQ(c.Line(), "00004 %");
            EXPECT_EQ(c.Transact("00005 EndSession()", true), (Lines{"00005 &", "00005 %"}));
        }
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, BadInputGetsClearErrorsAndTheConnectionCarriesOn) {
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        // A line over the limit, split over many segments.
        c.SendRaw("00002 GoTo(X(" + std::string(70000, '1'));
        // The end of the line comes in a separate write, so the server has to deal with 70000
        // digits before it sees any CR LF. It must still remember the tag and the command name
        // from the beginning, as the error below carries both.
        c.SendRaw(")))\r\n");
        EXPECT_EQ(
            c.Until([](const std::string& l) { return l == "00002 %"; }),
            (Lines{"00002 &", "00002 ! Error(3, 0008, \"GoTo\", \"Protocol error\")", "00002 %"}));
        // Several lines in one segment, one with a byte of the high half.
        c.SendRaw("00003 IsHomed(\xC3\xA4)\r\n00004 ClearAllErrors()\r\n00005 home()\r\n");
        // A fault in one line must not swallow the lines that came with it: all three are
        // answered, in the order sent, each under its own tag.
        EXPECT_EQ(c.Until([](const std::string& l) { return l == "00005 %"; }),
                  (Lines{"00003 &", "00003 ! Error(3, 0007, \"IsHomed\", \"Illegal character\")",
                         "00003 %", "00004 &", "00004 %", "00005 &",
                         "00005 ! Error(3, 0501, \"home\", \"Unsupported command\")", "00005 %"}));
        c.Transact("00006 ClearAllErrors()");
        EXPECT_EQ(c.Transact("00007 IsHomed()"),
                  (Lines{"00007 &", "00007 # IsHomed(1)", "00007 %"}));
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, FloodWithoutReadingIsHeldBackAndAnsweredInFull) {
    // One line with its CR LF is 23 bytes, so 200000 of them make 4.6 million. Each is answered
    // with three lines, "&", "#" and "%", which gives 600000 lines to read back.
    constexpr int kLines = 200000;  // about 4.6 MB in, 14 MB of answers
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        std::string flood;
        for (int i = 0; i < kLines; ++i) flood += "E0002 GetErrStatusE()\r\n";
        // Written without reading a byte: the server stops reading while its
        // answers wait, so the write backs up instead of the server growing.
        qint64 written = 0;
        int answers = 0;
        while (written < static_cast<qint64>(flood.size())) {
            // The write may take less than it is offered, so the offset moves on by what was
            // accepted. The short wait after it returns even when the server has stopped reading.
            const qint64 n = c.Socket().write(flood.data() + written,
                                              static_cast<qint64>(flood.size()) - written);
            ASSERT_GE(n, 0);
            written += n;
            c.Socket().waitForBytesWritten(100);
            if (c.Socket().bytesToWrite() > (8 << 20)) break;
        }
        c.Socket().waitForBytesWritten(kWaitMs);
        // From here the client reads, which makes room for the server to send its waiting answers
        // and take in more of the flood.
        while (c.Socket().bytesToWrite() > 0 || answers < 3 * kLines) {
            std::optional<std::string> line = c.Line();
            ASSERT_TRUE(line) << "after " << answers << " lines";
            ++answers;
            // Leaves before the next call of Line, which would otherwise wait for a line that
            // never comes.
            if (answers == 3 * kLines) break;
            // Line works on the socket only when no full line is buffered, and this thread has no
            // event loop to send for it. The flush keeps the rest of the flood moving while
            // answers are being read.
            c.Socket().flush();
        }
        EXPECT_EQ(answers, 3 * kLines);
        EXPECT_EQ(c.Transact("00003 IsHomed()"),
                  (Lines{"00003 &", "00003 # IsHomed(1)", "00003 %"}));
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, ClientStopsAtAnErrorUnlessToldToGoOnAndFitsWhatItMeasured) {
    // Lines with "#" are not sent: the first is a remark, while "#fit plane" and "#fit end"
    // enclose the points to be fitted. The home() after them is there to fail.
    const std::string program =
        "# three points on the plane z = 5\n"
        "00001 StartSession()\n"
        "00002 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())\n"
        "#fit plane\n"
        "00003 PtMeas(X(0), Y(0), Z(5), IJK(0, 0, 1))\n"
        "00004 PtMeas(X(50), Y(0), Z(5), IJK(0, 0, 1))\n"
        "00005 PtMeas(X(0), Y(50), Z(5), IJK(0, 0, 1))\n"
        "#fit end\n"
        "00006 home()\n"
        "00007 ClearAllErrors()\n"
        "00008 EndSession()\n";
    struct Case {
        bool keepGoing;
        int status;
        const char* last;
    };
    // Going on or not, a run with a failed command ends with status 1.
    const Case cases[] = {{false, kovra_ipp::kExitServerError, "00006 %"},
                          {true, kovra_ipp::kExitServerError, "00008 %"}};
    int status = Serve({"--virtual-operator"}, [&](quint16 port) {
        // Both runs use the same server. The first stops before its EndSession, so the second also
        // shows that a new StartSession is accepted after such a disconnect.
        for (const Case& c : cases) {
            kovra_ipp::ClientOptions options;
            options.port = port;
            options.fit = true;
            options.keepGoing = c.keepGoing;
            options.timeoutMs = kWaitMs;
            std::istringstream in(program);
            std::ostringstream out, err;
            EXPECT_EQ(kovra_ipp::RunProgram(options, in, out, err), c.status) << err.str();
            std::vector<std::string> lines;
            std::istringstream text(out.str());
            for (std::string line; std::getline(text, line);) lines.push_back(line);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), c.last);
            // The plane's point is the mean of the three: (0 + 50 + 0) / 3 = 16.666667 in X and
            // likewise in Y. The Z of 5 is that of the surface, so the client must have taken the
            // ball's radius off the reported centres.
            EXPECT_NE(out.str().find("fit plane point 16.666667 16.666667 5.000000 normal "
                                     "0.000000 0.000000 1.000000 rms 0.000000 count 3\n"),
                      std::string::npos)
                << out.str();
        }
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

// Every kind a program marks is fitted to its surface points (the virtual
// operator touches where asked): a cylinder of radius 10 about the Z axis,
// a circle and a line; an unknown kind is refused.
TEST_F(ServerTest, ClientFitsEveryKindTheProgramMarks) {
    std::string program =
        "00001 StartSession()\n"
        "00002 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())\n"
        "#fit cylinder\n";
    // Tags 00001 and 00002 are used above. The eleven points take 00003 to 00013, which leaves
    // 00020 free for the end.
    int tag = 3;
    auto ptMeas = [&](double x, double y, double z, double i, double j, double k) {
        char text[160];
        // "%g" writes six significant digits, so 47.91927 goes out as 47.9193. That error of
        // 0.00003 lies inside the tolerance of 0.0001 used below.
        std::snprintf(text, sizeof text, "%05d PtMeas(X(%g), Y(%g), Z(%g), IJK(%g, %g, %g))\n",
                      tag++, x, y, z, i, j, k);
        program += text;
    };
    // The angles run from 0 to 5.5 radians, less than a full turn, so no direction repeats. Z
    // alternates between 0 and -10 to give the axis a length, and the mean of three zeros and
    // three tens is the -5 expected below. The vector points outwards, so the ball's radius comes
    // off along the cylinder's own radius.
    for (int n = 0; n < 6; ++n) {
        const double a = n * 1.1;
        ptMeas(10 * std::cos(a), 10 * std::sin(a), n % 2 == 0 ? 0.0 : -10.0, std::cos(a),
               std::sin(a), 0);
    }
    program += "#fit circle\n";
    // Three points at 0, 2 and 4 radians on a radius of 5 about (50, 0, 2) determine the circle
    // exactly, so form and rms should be 0.
    for (int n = 0; n < 3; ++n) {
        const double a = n * 2.0;
        ptMeas(50 + 5 * std::cos(a), 5 * std::sin(a), 2, std::cos(a), std::sin(a), 0);
    }
    program += "#fit line\n";
    // Two points suffice for a line: the middle of X 0 and X 30 is 15, and the direction is along
    // X. The vector stands at right angles to it, so removing the radius does not shift the points
    // along the line.
    ptMeas(0, -20, 0, 0, -1, 0);
    ptMeas(30, -20, 0, 0, -1, 0);
    // A new "#fit" line also closes the group before it; only the last group needs this end.
    program += "#fit end\n";
    program += "00020 EndSession()\n";
    const int status = Serve({"--virtual-operator"}, [&](quint16 port) {
        kovra_ipp::ClientOptions options;
        options.port = port;
        options.fit = true;
        options.timeoutMs = kWaitMs;
        std::istringstream in(program);
        std::ostringstream out, err;
        ASSERT_EQ(kovra_ipp::RunProgram(options, in, out, err), kovra_ipp::kExitOk) << err.str();
        // Each fit's line: its words as expected, its numbers within the
        // replies' five decimals.
        const std::string text = out.str();
        for (const char* expected :
             {"fit cylinder point 0 0 -5 direction 0 0 1 diameter 20 form 0 rms 0 count 6",
              "fit circle centre 50 0 2 normal 0 0 1 diameter 10 form 0 rms 0 count 3",
              "fit line point 15 -20 0 direction 1 0 0 form 0 rms 0 count 2"}) {
            std::istringstream want(expected);
            std::vector<std::string> words;
            for (std::string w; want >> w;) words.push_back(w);
            // The first two words find the right result line, and the space after them keeps a
            // longer kind name from matching.
            const std::size_t at = text.find(words[0] + " " + words[1] + " ");
            ASSERT_NE(at, std::string::npos) << expected << "\n" << text;
            std::istringstream got(text.substr(at, text.find('\n', at) - at));
            for (const std::string& w : words) {
                std::string g;
                got >> g;
                // Words that start with a letter must match exactly. All others, "-5" included,
                // are compared as numbers, so "10.000000" passes for 10 and "-0.000000" for 0.
                if (std::isalpha(static_cast<unsigned char>(w[0]))) {
                    EXPECT_EQ(g, w) << expected;
                } else {
                    EXPECT_NEAR(std::stod(g), std::stod(w), 1e-4) << expected << ": " << g;
                }
            }
        }
        std::istringstream bad("#fit torus\n");
        std::ostringstream badOut, badErr;
        // An unknown kind is a fault of the program text, not of the server, so it ends with the
        // usage status and names the line.
        EXPECT_EQ(kovra_ipp::RunProgram(options, bad, badOut, badErr), kovra_ipp::kExitUsage);
        EXPECT_NE(badErr.str().find("line 1: '#fit torus' is not #fit KIND"), std::string::npos)
            << badErr.str();
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, ArmThatDoesNotConnectIsAControllerFailure) {
    const int status = Serve({"--arm-mode", "disconnected"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        // The session opens even though the arm does not connect: the failure is told separately
        // and is not an error of this command.
        EXPECT_EQ(c.Transact("00001 StartSession()"), (Lines{"00001 &", "00001 %"}));
        // The failure comes as an event under E0000. Transact would have discarded it before
        // "00001 %", so reading it here also shows that it follows the reply.
        EXPECT_EQ(c.Line(),
                  "E0000 ! Error(9, 0503, \"ArmLink\", \"Controller communications "
                  "failure\")");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, HostInInchesStillSpeaksMillimetres) {
    const int status = Serve({"--arm-mode", "queue", "--units", "inch"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        c.Send("00002 Get(X(), Y(), Z())");
        EXPECT_EQ(c.Line(), "00002 &");
        // The sample is 1, -2 and 5 inches written in millimetres. If the host's unit leaked onto
        // the wire, the reply would show 1.00000 in place of 25.40000.
        Push(1, 25.4, -50.8, 127.0, 25.4, -50.8, 127.0);
        EXPECT_EQ(c.Line(), "00002 # X(25.40000), Y(-50.80000), Z(127.00000)");
        EXPECT_EQ(c.Line(), "00002 %");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, StoredStateIsTakenUpAtStartAndKeptUpToDate) {
    // The file must exist before Serve, as the server reads it at the start from the data folder
    // it is given.
    std::ofstream(folder_.File("ippd-state.txt"))
        << "tool Ball3mm\ncsy PartCsy\ntransform PartCsy 1 2 3 0 0 0\n";
    const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
        Client c;
        ASSERT_TRUE(c.Connect(port));
        c.Transact("00001 StartSession()");
        EXPECT_EQ(c.Transact("00002 GetProp(Tool.Name())"),
                  (Lines{"00002 &", "00002 # Tool.Name(\"Ball3mm\")", "00002 %"}));
        EXPECT_EQ(c.Transact("00003 GetCoordSystem()"),
                  (Lines{"00003 &", "00003 # CoordSystem(PartCsy)", "00003 %"}));
        c.Transact("00004 SetTool(\"Ball10mm\")");
        // The value is stored for the tool that is active now, so the order of these two commands
        // decides that the saved line names Ball10mm and not Ball3mm.
        c.Transact("00005 SetProp(Tool.PtMeasPar.Approach(4.5))");
    });
    EXPECT_EQ(status, 0) << serverErrors_;
    std::ifstream in(folder_.File("ippd-state.txt"));
    std::stringstream text;
    text << in.rdbuf();
    // The three lines cover three ways of keeping state: the tool was replaced, the transformation
    // was only read from the old file and carried over, and the approach value is new.
    EXPECT_NE(text.str().find("tool Ball10mm\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("transform PartCsy 1 2 3 0 0 0\n"), std::string::npos);
    EXPECT_NE(text.str().find("act Ball10mm PtMeasPar.Approach 4.5\n"), std::string::npos);
}

TEST_F(ServerTest, StateFileThatDoesNotReadIsNamedWithItsLineAndTheDefaultsServe) {
    struct Case {
        const char* text;  // nullptr: a folder in the file's place
        const char* message;
    };
    const Case cases[] = {
        {"tool Ball3mm\ntransform PartCsy 0 0 nan 0 0 0\n", "ippd-state.txt: line 2: "},
        {"act Ball3mm PtMeasPar.Speed inf\n", "ippd-state.txt: line 1: \"inf\" is no number"},
        {"act Ball3mm PtMeasPar.Speed 1e9\n", "line 1: \"1e9\" is out of range"},
        {"tool Probe9\n", "line 1: no tool \"Probe9\""},
        {"csy PartCsy\ncsy MachineCsy\n", "line 2: \"csy\" a second time"},
        {"", "ippd-state.txt: no line to read"},
        {nullptr, "ippd-state.txt: a folder is in its place: the state cannot be kept"},
    };
    for (const Case& k : cases) {
        // The round before leaves a saved state behind, and a folder may stand there instead of a
        // file. remove_all clears either, and does nothing if the path is absent.
        std::filesystem::remove_all(folder_.File("ippd-state.txt"));
        if (k.text != nullptr) {
            std::ofstream(folder_.File("ippd-state.txt")) << k.text;
        } else {
            std::filesystem::create_directory(folder_.File("ippd-state.txt"));
        }
        const int status = Serve({"--arm-mode", "queue"}, [&](quint16 port) {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            c.Transact("00001 StartSession()");
            // The defaults: the first probe, the machine's frame, Speed at Def.
            EXPECT_EQ(
                c.Transact("00002 GetProp(Tool.Name(), Tool.PtMeasPar.Speed())"),
                (Lines{"00002 &", "00002 # Tool.Name(\"Ball6mm\"), Tool.PtMeasPar.Speed(5.00000)",
                       "00002 %"}));
            // Element 1 is the result line between "&" and "%". Six zeros mean that not even a
            // readable part of the damaged file was used.
            EXPECT_EQ(c.Transact("00003 GetCsyTransformation(PartCsy)")[1],
                      "00003 # GetCsyTransformation(0.00000, 0.00000, 0.00000, 0.00000, "
                      "0.00000, 0.00000)");
            // A change of state makes the server save, which gives the checks after the run
            // something to find: a new file, or the message that saving failed.
            c.Transact("00004 SetCoordSystem(PartCsy)");
        });
        EXPECT_EQ(status, 0) << serverErrors_;
        EXPECT_NE(serverErrors_.find(k.message), std::string::npos) << serverErrors_;
        if (k.text == nullptr) {
            // Each save that fails says so too.
            EXPECT_NE(serverErrors_.find("cannot save the state in "), std::string::npos)
                << serverErrors_;
        } else {
            // The next save replaces the damaged file with a sound one.
            std::ifstream in(folder_.File("ippd-state.txt"));
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_NE(text.str().find("csy PartCsy\n"), std::string::npos) << text.str();
            // The save must not leave its second file name behind once the state is in place.
            EXPECT_FALSE(std::filesystem::exists(folder_.File("ippd-state.txt.new")));
        }
    }
}

TEST_F(ServerTest, SiteToolNamesAreListedAndMeasureWithTheirProbe) {
    // Site names come from two places, this file in the data folder and the --tool option, and
    // both must end up in one list. Here the probe is given by its name; the option gives it by
    // its number in the arm's order.
    std::ofstream(folder_.File("ippd-tools.txt")) << "# the site's probes\nProbe1 = Ball10mm\n";
    const int status = Serve({"--virtual-operator", "--tool", "Stylus2=2"}, [&](quint16 port) {
        kovra_ipp::ClientOptions options;
        options.port = port;
        std::istringstream program(
            "00001 StartSession()\n"
            "00002 EnumTools()\n"
            "00003 FindTool(\"Probe1\")\n"
            "00004 GetProp(FoundTool.AvrRadius())\n"
            "00005 ChangeTool(\"Probe1\")\n"
            "00006 OnPtMeasReport(X(), Y(), Z(), ER())\n"
            "00007 PtMeas(X(100), Y(20), Z(0), IJK(0, 0, 1))\n"
            "00008 EndSession()\n");
        std::ostringstream out, err;
        EXPECT_EQ(kovra_ipp::RunProgram(options, program, out, err), 0) << err.str();
        const std::string text = out.str();
        // RefTool, NoTool, then the probes in the arm's order under the
        // site's names where it gave them.
        for (const char* part : {"00002 # \"RefTool\"\n00002 # \"NoTool\"\n00002 # \"Ball6mm\"\n"
                                 "00002 # \"Stylus2\"\n",
                                 "00002 # \"Probe1\"", "00004 # FoundTool.AvrRadius(5.00000)",
                                 "00007 # X(100.00000), Y(20.00000), Z(5.00000), ER(5.00000)"}) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        }
        // A site name replaces the built-in one, so the old name must appear nowhere in the
        // output.
        EXPECT_EQ(text.find("Ball10mm"), std::string::npos) << text;
    });
    EXPECT_EQ(status, 0) << serverErrors_;
}

TEST_F(ServerTest, LogTellsConnectsRefusalsDropsProtocolErrorsAndSessions) {
    const std::string logFile = folder_.File("server.log");
    const int status = Serve(
        {"--arm-mode", "queue", "--log", logFile, "--idle-timeout", "0.5"}, [&](quint16 port) {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            c.Transact("00001 StartSession()");
            Client second;
            ASSERT_TRUE(second.Connect(port));
            // Waiting for the refusal here makes sure that it has happened before the first client
            // falls silent.
            EXPECT_TRUE(second.Line());
            // The tag is neither five digits nor "E" with four, so the line is answered as a
            // protocol error. One line is read, without waiting for a "%" under that tag.
            c.Send("A0001 Home()");
            EXPECT_TRUE(c.Line());
            // Silent past the idle timeout: dropped.
            EXPECT_EQ(c.Until([](const std::string&) { return false; }), Lines{});
            // An empty list alone could also mean that the wait ran out; the closed socket shows
            // that the server dropped the client.
            EXPECT_FALSE(c.Connected());
        });
    EXPECT_EQ(status, 0) << serverErrors_;
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::regex peer(R"(client 127\.0\.0\.1:\d+ connected)");
    EXPECT_TRUE(std::regex_search(text.str(), peer)) << text.str();
    // Each event must be in the log file and on the error stream alike, so --log adds a place and
    // takes none away.
    for (const char* part :
         {"session started", " refused: 127.0.0.1:", "protocol error 0001 (Illegal tag)",
          " dropped: silent for 0.5 s (--idle-timeout)", "session ended by the disconnect"}) {
        EXPECT_NE(text.str().find(part), std::string::npos) << part << "\n" << text.str();
        EXPECT_NE(serverErrors_.find(part), std::string::npos) << part << "\n" << serverErrors_;
    }
    // Every line in the file starts with its time.
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(
            std::regex_search(line, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )")))
            << line;
    }
}

TEST_F(ServerTest, QuietKeepsOnlyErrorsAndAnOpenAddressIsWarnedOf) {
    const int status =
        Serve({"--arm-mode", "queue", "--quiet", "--listen", "0.0.0.0:0"}, [&](quint16 port) {
            Client c;
            ASSERT_TRUE(c.Connect(port));
            c.Transact("00001 StartSession()");
            c.Send("A0001 Home()");
            EXPECT_TRUE(c.Line());
        });
    EXPECT_EQ(status, 0) << serverErrors_;
    // Warnings stay under --quiet as well as errors: an address open to others must not go
    // unmentioned.
    for (const char* kept : {"warning: listening on 0.0.0.0, not loopback: anyone who reaches "
                             "it can drive the arm",
                             "protocol error 0001"}) {
        EXPECT_NE(serverErrors_.find(kept), std::string::npos) << kept << "\n" << serverErrors_;
    }
    for (const char* left : {"connected", "session started"}) {
        EXPECT_EQ(serverErrors_.find(left), std::string::npos) << left << "\n" << serverErrors_;
    }
}

TEST(ServerOptions, OptionsThatDoNotReadAreRefused) {
    struct Case {
        QStringList args;
        bool ok;
    };
    // The refused cases sit close to accepted ones: port 65535 is the last that passes, brackets
    // are for IPv6 addresses only, and localhost is taken while another host name is not. The
    // virtual operator and a replayed arm exclude each other. The idle time must be a real number
    // above 0, a tool name may hold no space, and an option without its value is refused like an
    // unknown one.
    const Case cases[] = {
        {{"--listen", "0.0.0.0:0"}, true},
        {{"--listen", "localhost:1294"}, true},
        {{"--listen", "[::1]:1294"}, true},
        {{"--listen", "127.0.0.1:65535", "--units", "inch", "--virtual-operator"}, true},
        {{"--tool", "Probe1=Ball6mm", "--tool", "P2=2", "--quiet", "--idle-timeout", "30"}, true},
        {{"--listen", "127.0.0.1"}, false},
        {{"--listen", "127.0.0.1:65536"}, false},
        {{"--listen", ":80"}, false},
        {{"--listen", "127.0.0.1:1x"}, false},
        {{"--listen", "[::1]1294"}, false},
        {{"--listen", "[127.0.0.1]:1294"}, false},
        {{"--listen", "host.example:1294"}, false},
        {{"--units", "cm"}, false},
        {{"--arm-mode", "fast"}, false},
        {{"--virtual-operator", "--arm-mode", "replay"}, false},
        {{"--operator-noise", "-1"}, false},
        {{"--tool", "Probe1"}, false},
        {{"--tool", "Pro be=1"}, false},
        {{"--idle-timeout", "0"}, false},
        {{"--idle-timeout", "nan"}, false},
        {{"--data-dir"}, false},
        {{"--frobnicate"}, false},
    };
    for (const Case& c : cases) {
        ippd::ServerOptions options;
        std::ostringstream out, err;
        QStringList args = c.args;
        // The reader expects the program's name in front, as in argv, so the first real option has
        // to be the second element.
        args.prepend(QStringLiteral("kovra-ippd"));
        // An empty result means that the server may start; a value is the status to end with.
        const std::optional<int> status = ippd::ReadServerOptions(args, options, out, err);
        EXPECT_EQ(!status.has_value(), c.ok) << args.join(' ').toStdString() << err.str();
        if (!c.ok) {
            EXPECT_EQ(status, ippd::kExitUsage);
            EXPECT_NE(err.str().find("Usage: kovra-ippd"), std::string::npos) << err.str();
        }
    }
    ippd::ServerOptions options;
    std::ostringstream out, err;
    // The brackets only separate the address from the port, so the stored address must come out
    // without them.
    ASSERT_FALSE(
        ippd::ReadServerOptions({"kovra-ippd", "--listen", "[::1]:80"}, options, out, err));
    EXPECT_EQ(options.listenAddress, "::1");
    EXPECT_EQ(options.listenPort, 80);
}

TEST(ServerProgram, HelpAndBadOptionsStartNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    // None of these may reach the event loop. There is no client thread here to raise SIGTERM, so
    // RunServer has to return by itself.
    const Case cases[] = {
        {{"--help"}, ippd::kExitOk, "Usage: kovra-ippd", ""},
        {{"--version"}, ippd::kExitOk, "kovra-ippd", ""},
        {{"--listen", "nowhere:1294"}, ippd::kExitUsage, "", "--listen takes ADDR:PORT"},
        {{"--units", "feet"}, ippd::kExitUsage, "", "--units takes mm or inch"},
        {{"--log", "/nonexistent-folder/x.log"}, ippd::kExitUsage, "", "cannot open the log"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "kovra-ippd");
        // The pointers lead into the strings of args, which must therefore not change until
        // RunServer has returned. The closing null pointer is not counted in the size passed on,
        // as with a real argv.
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::ostringstream out, err;
        EXPECT_EQ(ippd::RunServer(static_cast<int>(args.size()), argv.data(), out, err), c.status);
        EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace ippd_test
