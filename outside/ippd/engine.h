#pragma once
// The session engine: sessions, the normal and fast queues, the error
// state, the OnMoveReportE daemon, tools and their properties, coordinate
// systems and the server's events, over an abstract machine.
//
// The members are defined by concern: sessions, queues, the error state,
// the daemon and the machine's news in engine.cpp; tools and properties in
// engine_properties.cpp; coordinate systems in engine_csy.cpp; the state
// file in engine_state.cpp.
//
// Single-threaded: every call comes on one thread (the host's
// user-interface thread in the server), and every line leaves through the
// send function on that thread, whole and in order.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/ippd/csy.h"
#include "outside/ippd/engine_state.h"
#include "outside/ippd/framer.h"
#include "outside/ippd/machine.h"
#include "outside/ippd/syntax.h"
#include "outside/ippd/tools.h"

namespace ippd {

struct EngineOptions {
    // Radius of the arm's measuring volume around the machine origin, mm;
    // GoTo and PtMeas targets outside it get 1008. 0: no volume.
    double volumeRadius = 1800.0;
    // Quoted, as clients expect; false writes the bare enumerator.
    bool quotedMachineClass = true;
    // A long press of the command button while a PtMeas waits ends it with
    // 1006 (Surface not found).
    bool longPressEndsPtMeas = true;
    // Normal commands held before the network stops reading from the
    // client, which delays their "&".
    std::size_t maxQueued = 256;
    // The site's names for the arm's probes (checked with CheckSiteTools).
    std::vector<SiteTool> siteTools;
};

class Engine {
public:
    using Send = std::function<void(std::string_view line)>;  // a line without CR LF
    using Clock = std::function<double()>;                    // seconds, steady
    using StateChanged = std::function<void()>;
    // A line for the server's log: sessions starting and ending, protocol
    // errors (error set).
    using Notice = std::function<void(bool error, const std::string& text)>;

    Engine(Machine& machine, Send send, Clock clock, EngineOptions options = {});

    // --- From the client ------------------------------------------------
    void Receive(const FramedLine& line);
    // The connection ended: an implicit EndSession; nothing more is sent.
    void Disconnected();
    // A client connected: lines go out again.
    void Connected();
    // False while the normal queue is full: stop reading from the client.
    bool CanAccept() const { return queue_.size() < options_.maxQueued; }

    // --- From the machine -----------------------------------------------
    void PositionRead(const Vec3& centre);
    // A capture: the ball centre and the direction the probe travelled.
    void HitTaken(const Vec3& centre, const Vec3& travel);
    // A live readout of the ball centre.
    void Readout(const Vec3& centre);
    enum class Key { kShort, kLong };
    void KeyPressed(Key key);
    // A fault of the machine (0503, 2503, ...) raised by a subsystem.
    void Fault(int code, std::string_view subsystem);
    // Time passes: the daemon's time-based reports. Call every few tens of ms.
    void Tick();

    // --- State --------------------------------------------------------------
    bool InSession() const { return session_; }
    bool UserEnabled() const { return userEnabled_; }
    bool InErrorState() const { return readiness_ != Readiness::kReady; }
    const Tool& ActiveTool() const { return tools_[active_]; }
    Csy SelectedCsy() const { return csy_; }
    const CsyChain& Chain() const { return chain_; }
    const std::vector<Tool>& Tools() const { return tools_; }
    // Restores what SaveState wrote; false, with the line and the reason in
    // why, and nothing changed, when the text does not read: a value that
    // is not finite or out of its range, an unknown tool, csy or parameter,
    // a thing stated twice, or no line at all.
    bool LoadState(std::string_view text, std::string* why = nullptr);
    // Called after each change of what SaveState writes.
    void OnStateChanged(StateChanged callback) { stateChanged_ = std::move(callback); }
    void OnNotice(Notice callback) { notice_ = std::move(callback); }

private:
    enum class Readiness { kReady, kError, kAborted };
    enum class Wait { kNone, kPosition, kHit, kToolChange };
    // Report items, in the order of a request.
    enum class Item { kX, kY, kZ, kIJK, kER, kQ, kR, kToolA, kToolB, kToolC };

    struct Transaction {
        ParsedLine line;
        bool aborted = false;  // acknowledged before an error: gets 0006
        std::string Tag() const { return std::string(line.Tag()); }
    };
    struct Daemon {
        std::string tag;
        std::vector<Item> items;
        double time = -1.0;        // s; < 0: none
        double dis = -1.0;         // mm; < 0: none
        double nextDue = 0.0;      // s: the next time-based report's deadline
        double lastSlot = -1e300;  // s: when the last report was due
        std::optional<Vec3> lastPosition;
        bool pending = false;  // a report is due once the rate allows it
    };
    struct StoredError {
        int code;
        std::string f3;
    };

    // Lines.
    void SendLine(std::string line);
    void Ack(std::string_view tag);
    void Complete(std::string_view tag);
    void Data(std::string_view tag, std::string_view data);
    // Sends an error line, records it and applies its severity.
    void Error(std::string_view tag, int code, std::string_view f3);
    void EnterErrorState();

    // Queues.
    bool TagInUse(std::string_view tag) const;
    void Pump();
    void Execute(Transaction& tx);
    void Finish();  // the waiting command is done: % and the next
    void AbortPending(bool includingCurrent);

    // Commands; each returns after its reply, or with wait_ set.
    void Run(Transaction& tx, std::string_view name);
    void RunFast(const ParsedLine& line, std::string_view name);
    int CheckArguments(const ParsedLine& line, std::string_view name) const;

    void CmdStartSession(std::string_view tag);
    void CmdEndSession(std::string_view tag);
    void CmdGet(const ParsedLine& line);
    void CmdGoTo(const ParsedLine& line);
    void CmdPtMeas(const ParsedLine& line);
    void CmdReportFormat(const ParsedLine& line, bool scan);
    void CmdGetProp(const ParsedLine& line, std::string_view f3);
    void CmdSetProp(const ParsedLine& line);
    void CmdEnumProp(const ParsedLine& line, bool all);
    void CmdTool(const ParsedLine& line, std::string_view name);
    void CmdCsy(const ParsedLine& line, std::string_view name);
    void CmdStopDaemon(const ParsedLine& line, bool all);
    void CmdErrorInfo(const ParsedLine& line);
    void CmdXtdErrStatus(std::string_view tag);
    void CmdOnMoveReport(const ParsedLine& line);
    void CmdAbort(std::string_view tag);

    // Helpers.
    // The target of GoTo or PtMeas in the selected csy; 0 or the error code.
    int ReadTarget(const ParsedLine& line, bool ptmeas, Vec3& target, std::optional<Vec3>& ijk);
    int ReadItems(const ParsedLine& line, std::uint32_t first, bool report,
                  std::vector<Item>& items) const;
    std::string FormatItems(const std::vector<Item>& items, const Vec3& centre,
                            const Vec3& ijk) const;
    int ToolByName(const ParsedLine& line, int& index, bool allowBase) const;
    void ActivateTool(int index, bool reportMove);
    // Makes index the active tool and tells the machine.
    void SelectTool(int index);
    void CancelMachineWait();
    void AnswerGet(std::string_view tag, const Vec3& centre);
    void ReportMove();
    // A report due at slot (now for moves), sent once the rate allows it.
    void DaemonReport(double now, double slot);
    void StateHasChanged();
    Vec3 CurrentPosition() const;  // machine csy
    int UnDefIndex() const;
    int PropertyTool(const PropertyPath& path) const;
    int CheckPropertyTool(const PropertyPath& path, int tool) const;

    Machine& machine_;
    Send send_;
    Clock clock_;
    EngineOptions options_;
    StateChanged stateChanged_;
    Notice notice_;

    bool session_ = false;
    bool connected_ = true;
    Readiness readiness_ = Readiness::kReady;
    bool userEnabled_ = false;
    std::vector<StoredError> errors_;

    std::deque<Transaction> queue_;
    std::optional<Transaction> current_;  // the normal command waiting
    Wait wait_ = Wait::kNone;
    // The waiting PtMeas: its reply format and commanded IJK (selected csy).
    std::optional<Vec3> ptmeasIjk_;
    int pendingTool_ = -1;  // ChangeTool waiting for the operator

    std::vector<Tool> tools_;
    int active_ = 0;
    int found_ = 0;
    CsyChain chain_;
    Csy csy_ = Csy::kMachine;
    std::vector<Item> ptmeasFormat_;
    std::vector<Item> scanFormat_;
    std::optional<Vec3> lastReadout_;
    // Whether lastReadout_ was taken with the active tool's tip.
    bool readoutFresh_ = false;
    std::optional<Vec3> lastNominal_;
    std::optional<Daemon> daemon_;
    std::vector<Item> getItems_;  // of the Get waiting for a position

    ParsedLine scratch_;  // reused for fast lines and refused ones

    friend std::string SaveState(const Engine& engine);
};

}  // namespace ippd
