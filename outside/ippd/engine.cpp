/*
 * Runs the server side of a tagged, line-based measuring protocol: a client's lines come in
 * through Receive, and events from the arm through Readout, PositionRead, HitTaken, KeyPressed and
 * Fault. Normal lines are acknowledged at once, queued, and executed one at a time by Pump and
 * Execute; lines with an event tag are run straight away by RunFast, even while a normal command
 * waits. A command that needs the machine or the operator sets wait_, Pump then parks it in
 * current_, and the later machine event replies and calls Finish, which completes it and resumes
 * the queue. Error both sends and records, and for a severe enough code it puts the engine into a
 * state that refuses most commands until ClearAllErrors or a new session. The single daemon
 * reports on its own, from readouts and from Tick, and shares lastReadout_ with Get.
 */
#include "outside/ippd/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "outside/ippd/commands.h"
#include "outside/ippd/encode.h"
#include "outside/ippd/engine_csy.h"
#include "outside/ippd/engine_properties.h"
#include "outside/ippd/errors.h"

namespace ippd {
namespace {

// Tag for lines that answer no client line: operator events, machine faults outside a command, and
// refusals of a line whose own tag cannot be used.
constexpr std::string_view kEventTag = "E0000";
// Codes below this are the protocol's, from 0500 the machine's.
constexpr int kFirstDmeError = 500;
// The daemon sends at most ten lines a second.
constexpr double kMinReportInterval = 0.1;
// Slots a whole number of periods apart may differ from it by rounding.
constexpr double kSlotSlack = 1e-9;
// The longest Time a daemon takes, s: a day is far beyond any use.
constexpr double kMaxReportTime = 86400.0;

// Guards what goes out after a frame conversion, where finite input can still overflow to
// infinity.
bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// Stored errors replayed by GetXtdErrStatus; older ones are dropped so a
// client that never clears cannot grow the server without bound.
constexpr std::size_t kMaxStoredErrors = 1000;

// Names the culprit in an error line. A line so malformed that no command name was read still
// needs some text there, hence "Line". The view points into the parsed line, so it must not
// outlive it.
std::string_view F3(const ParsedLine& line) {
    return line.nameLen != 0 ? line.Name() : std::string_view("Line");
}

}  // namespace

// tools_ is built from machine and options_, so options_ has to stay declared before tools_ in the
// class. The machine is not told of the active tool here; that first happens when SelectTool runs,
// for example at StartSession.
Engine::Engine(Machine& machine, Send send, Clock clock, EngineOptions options)
    : machine_(machine),
      send_(std::move(send)),
      clock_(std::move(clock)),
      options_(options),
      tools_(MakeToolTable(machine.Probes(), options_.siteTools)),
      ptmeasFormat_{Item::kX, Item::kY, Item::kZ},
      scanFormat_{Item::kX, Item::kY, Item::kZ, Item::kQ} {
    // found_ starts at the undefined tool. active_ falls back to the same index when the table
    // holds no probe, and Get, GoTo and PtMeas then refuse with kToolNotDefined.
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (tools_[i].kind == Tool::Kind::kUnDef) found_ = static_cast<int>(i);
    }
    // Until a stored state says otherwise the first probe is mounted.
    active_ = found_;
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (tools_[i].kind == Tool::Kind::kProbe) {
            active_ = static_cast<int>(i);
            break;
        }
    }
}

// --- Lines -------------------------------------------------------------------

void Engine::SendLine(std::string line) {
    // With no client the line is dropped without a sign to the caller, so state changes around a
    // send still take place.
    if (connected_) send_(line);
}

void Engine::Ack(std::string_view tag) {
    SendLine(AckLine(tag));
}

void Engine::Complete(std::string_view tag) {
    SendLine(CompleteLine(tag));
}

void Engine::Data(std::string_view tag, std::string_view data) {
    SendLine(DataLine(tag, data));
}

void Engine::Error(std::string_view tag, int code, std::string_view f3) {
    // The line goes out before anything is recorded, so the client sees this error ahead of
    // whatever the error state causes.
    SendLine(ErrorLine(tag, code, f3));
    // The protocol's own errors (tags, characters, lines) say that the
    // client and the server do not understand each other.
    if (code < kFirstDmeError && notice_) {
        // The lookup may find no entry, so the text falls back to "?". Codes are padded to four
        // digits: 6 is logged as 0006.
        const ErrorInfo* info = FindError(code);
        char number[16];
        std::snprintf(number, sizeof number, "%04d", code);
        notice_(true, "protocol error " + std::string(number) + " (" +
                          (info != nullptr ? info->text : "?") + ") on " + std::string(tag) + " " +
                          std::string(f3));
    }
    // Makes room before adding, so the list never exceeds its limit and the newest errors are the
    // ones kept.
    if (errors_.size() == kMaxStoredErrors) errors_.erase(errors_.begin());
    errors_.push_back({code, std::string(f3)});
    const ErrorInfo* info = FindError(code);
    // Only the severity in the table decides whether the state changes; a milder error, or a code
    // without an entry, is sent and stored but leaves the session usable.
    if (info != nullptr && IsErrorSeverity(info->severity)) EnterErrorState();
}

// An aborted engine stays aborted: only kReady turns into kError.
void Engine::EnterErrorState() {
    if (readiness_ == Readiness::kReady) readiness_ = Readiness::kError;
    // An error hands the arm back to the operator.
    userEnabled_ = true;
    // These commands were acknowledged before the error, so they must not run after it. They are
    // only marked here, and Execute refuses them when their turn comes, which keeps replies in
    // queue order. Lines received later are not marked, so a ClearAllErrors sent after the error
    // still works.
    for (Transaction& tx : queue_) tx.aborted = true;
}

// --- Queues ------------------------------------------------------------------

bool Engine::TagInUse(std::string_view tag) const {
    // A tag is taken while its command waits or is queued, and a daemon holds its tag for as long
    // as it lives, since its reports carry it.
    if (current_ && current_->line.Tag() == tag) return true;
    if (daemon_ && daemon_->tag == tag) return true;
    for (const Transaction& tx : queue_) {
        if (tx.line.Tag() == tag) return true;
    }
    return false;
}

void Engine::Receive(const FramedLine& in) {
    // The parsed line lives in scratch_. A fast line is run from there, while a normal one is
    // moved out into its transaction, so neither p nor f3 may be used after that move.
    ParsedLine& p = scratch_;
    ParseLine(in, p);
    const std::string_view f3 = F3(p);
    if (p.tagKind == TagKind::kInvalid) {
        // A line too long to read at all is a protocol error rather than a
        // question of its tag.
        Error(kEventTag, p.tooLong ? kProtocolError : kIllegalTag, f3);
        return;
    }
    // A refusal here or just below goes out under the event tag and without an acknowledgement,
    // because a reply under a tag already in use would look like part of the other command's
    // answer.
    if (TagInUse(p.Tag())) return Error(kEventTag, kIllegalTag, f3);
    if (!p.spaceAtSix) return Error(kEventTag, kNoSpaceAtSix, f3);
    if (p.tagKind == TagKind::kEvent) return RunFast(p, f3);
    // Syntax errors in p.error are not reported yet. The acknowledgement goes out at once, and the
    // error follows when the command reaches the front of the queue, after the replies of those
    // before it.
    Ack(p.Tag());
    Transaction tx;
    tx.line = std::move(p);
    queue_.push_back(std::move(tx));
    Pump();
}

void Engine::Pump() {
    // Commands that finish at once are run in a loop; one that sets wait_ stops it until Finish
    // calls back in.
    while (wait_ == Wait::kNone && !queue_.empty()) {
        // The transaction leaves the queue before it runs, so an error of its own marks only the
        // commands behind it as aborted.
        Transaction tx = std::move(queue_.front());
        queue_.pop_front();
        Execute(tx);
        // current_ is set only after Execute returns. The machine must therefore answer a request
        // later and not from within the call: PositionRead and HitTaken find no current_ until
        // then and would leave the command waiting.
        if (wait_ != Wait::kNone) current_ = std::move(tx);
    }
}

void Engine::Finish() {
    // The tag is read from current_, so the completion goes out before the reset. All waiting
    // state is cleared before Pump, which would otherwise refuse to run and could pass one
    // command's IJK on to the next.
    if (current_) Complete(current_->line.Tag());
    current_.reset();
    wait_ = Wait::kNone;
    ptmeasIjk_.reset();
    pendingTool_ = -1;
    Pump();
}

// Works through the refusals in a fixed order, which decides the code the client sees when several
// apply: aborted, syntax, unknown name, fast-only, arguments, session, error state, then context.
// Each refusal sends the error and the completion, so a queued command is closed whichever way it
// ends.
void Engine::Execute(Transaction& tx) {
    const ParsedLine& p = tx.line;
    const std::string tag = tx.Tag();
    const std::string_view f3 = F3(p);
    auto fail = [&](int code) {
        Error(tag, code, f3);
        Complete(tag);
    };
    if (tx.aborted) return fail(kTransactionAborted);
    if (p.error != 0) return fail(p.error);
    const std::optional<Cmd> cmd = Lookup(p.Name());
    if (!cmd) return fail(kUnsupportedCommand);
    if (IsFast(*cmd)) return fail(kIllegalTag);
    // Arguments come before the session test: a GetErrorInfo without arguments outside a session
    // gets kIncorrectArguments, not kIllegalCommand.
    if (const int code = CheckArguments(p, p.Name()); code != 0) return fail(code);
    // EndSession is accepted without a session too, and then simply completes.
    const bool sessionFree = *cmd == Cmd::kStartSession || *cmd == Cmd::kEndSession;
    if (!session_ && !sessionFree) return fail(kIllegalCommand);
    // StartSession gets through only when no session is open. With one open and an error pending
    // it is answered with kUseClearAllErrors; with one open and no error it gets kProtocolError
    // further down.
    if (InErrorState()) {
        const bool allowed = *cmd == Cmd::kClearAllErrors || *cmd == Cmd::kGetXtdErrStatus ||
                             *cmd == Cmd::kEndSession || (*cmd == Cmd::kStartSession && !session_);
        if (!allowed) return fail(kUseClearAllErrors);
    }
    if (*cmd == Cmd::kStartSession && session_) return fail(kProtocolError);
    if (*cmd == Cmd::kUnsupported) return fail(kUnsupportedCommand);
    if ((*cmd == Cmd::kGoTo || *cmd == Cmd::kPtMeas) && !machine_.Homed()) {
        return fail(kIllegalCommand);
    }
    if (*cmd == Cmd::kArgumentOnly) return fail(kBadContext);
    Run(tx, p.Name());
    // A command that set wait_ is completed by Finish instead. Completing here as well would send
    // its closing line twice.
    if (wait_ == Wait::kNone) Complete(tag);
    // An arm that does not answer is news to every new session, and the
    // cause is still there after ClearAllErrors.
    if ((*cmd == Cmd::kStartSession || *cmd == Cmd::kClearAllErrors) && session_ &&
        !machine_.Connected()) {
        // Sent after the completion and under the event tag, so the command itself still counts as
        // successful.
        Error(kEventTag, kControllerFailure, "ArmLink");
    }
}

// Argument counts, structure and types; the codes 0502 and 0509 that come
// before the session and error-state rules.
int Engine::CheckArguments(const ParsedLine& p, std::string_view name) const {
    // Dereferenced below without a test: callers must have found the name with Lookup first.
    // Returns 0 when the arguments fit.
    const std::optional<Cmd> cmd = Lookup(name);
    const std::uint32_t n = p.argCount;
    auto kindOf = [&](std::uint32_t i) { return p.nodes[i].kind; };
    auto allProperties = [&](bool noChildren) {
        // NextSibling steps over an argument's children, so only the top-level arguments are
        // looked at.
        for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
            if (kindOf(i) != NodeKind::kProperty) return false;
            if (noChildren && p.ChildCount(i) != 0) return false;
        }
        return true;
    };
    auto oneOf = [&](NodeKind kind) {
        // The count is judged before the type: two strings for FindTool give kIncorrectArguments,
        // one number gives kBadArgument.
        if (n != 1) return kIncorrectArguments;
        return kindOf(0) == kind ? 0 : kBadArgument;
    };
    switch (*cmd) {
        case Cmd::kStopDaemon:
            return oneOf(NodeKind::kEventTag);
        case Cmd::kGetErrorInfo:
            return oneOf(NodeKind::kNumber);
        case Cmd::kFindTool:
        case Cmd::kChangeTool:
        case Cmd::kSetTool:
        case Cmd::kGetChangeToolAction:
            return oneOf(NodeKind::kString);
        case Cmd::kSetCoordSystem:
        case Cmd::kGetCsyTransformation:
            return oneOf(NodeKind::kName);
        case Cmd::kSetCsyTransformation: {
            if (n != 7) return kIncorrectArguments;
            if (kindOf(0) != NodeKind::kName) return kBadArgument;
            // Runs over all nodes rather than the top-level arguments, so anything nested inside
            // one of the six values has to be a number too.
            for (std::uint32_t i = 1; i < p.nodes.size(); ++i) {
                if (kindOf(i) != NodeKind::kNumber) return kBadArgument;
            }
            return 0;
        }
        case Cmd::kGet:
        case Cmd::kOnPtMeasReport:
        case Cmd::kOnScanReport:
        case Cmd::kGetProp:
        case Cmd::kGetPropE:
            return n >= 1 && allProperties(true) ? 0 : kIncorrectArguments;
        case Cmd::kEnumProp:
        case Cmd::kEnumAllProp:
            return n == 1 && allProperties(true) ? 0 : kIncorrectArguments;
        case Cmd::kGoTo:
        case Cmd::kPtMeas:
        case Cmd::kOnMoveReportE:
            return n >= 1 && allProperties(false) ? 0 : kIncorrectArguments;
        case Cmd::kSetProp: {
            if (n == 0 || !allProperties(false)) return kIncorrectArguments;
            // Each property to set carries exactly one value.
            for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
                if (p.ChildCount(i) != 1) return kIncorrectArguments;
            }
            return 0;
        }
        case Cmd::kHint:
        case Cmd::kUnsupported:
        case Cmd::kArgumentOnly:
            return 0;
        // Every command without a case of its own takes no arguments.
        default:
            return n == 0 ? 0 : kIncorrectArguments;
    }
}

// Runs a line with an event tag at once, ahead of the queue and without touching a waiting
// command, except for AbortE. The tag is copied first because it goes on being used after the
// command has run.
void Engine::RunFast(const ParsedLine& p, std::string_view f3) {
    const std::string tag(p.Tag());
    Ack(tag);
    auto fail = [&](int code) {
        Error(tag, code, f3);
        Complete(tag);
    };
    if (p.error != 0) return fail(p.error);
    const std::optional<Cmd> cmd = Lookup(p.Name());
    if (!cmd) return fail(kUnsupportedCommand);
    if (!IsFast(*cmd)) return fail(kIllegalTag);
    if (const int code = CheckArguments(p, p.Name()); code != 0) return fail(code);
    if (!session_) return fail(kIllegalCommand);
    // AbortE and GetErrStatusE stay usable in the error state, so a client can still stop the
    // queue and ask what state the engine is in.
    if (InErrorState() && *cmd != Cmd::kAbortE && *cmd != Cmd::kGetErrStatusE) {
        return fail(kUseClearAllErrors);
    }
    switch (*cmd) {
        case Cmd::kAbortE:
            CmdAbort(tag);
            break;
        case Cmd::kGetErrStatusE:
            Data(tag, InErrorState() ? "ErrStatus(1)" : "ErrStatus(0)");
            break;
        case Cmd::kGetPropE:
            CmdGetProp(p, f3);
            break;
        default:
            CmdOnMoveReport(p);
            break;
    }
    Complete(tag);
    // A new daemon reports where the probe is now.
    if (*cmd == Cmd::kOnMoveReportE && daemon_ && daemon_->tag == tag && lastReadout_) {
        const double now = clock_();
        DaemonReport(now, now);
    }
}

// Closes the waiting command, if asked to, and then the whole queue, each with kTransactionAborted
// and a completion. It does not go through Pump, so nothing queued is run.
void Engine::AbortPending(bool includingCurrent) {
    if (includingCurrent && current_) {
        if (wait_ == Wait::kHit || wait_ == Wait::kPosition) CancelMachineWait();
        if (wait_ == Wait::kToolChange) {
            // The operator may have taken the old probe off: nobody knows
            // which one is mounted now.
            active_ = UnDefIndex();
            SelectTool(active_);
            StateHasChanged();
        }
        // Taken out and the waiting state cleared before any line is sent, so nothing treats the
        // command as still waiting.
        Transaction tx = std::move(*current_);
        current_.reset();
        wait_ = Wait::kNone;
        ptmeasIjk_.reset();
        pendingTool_ = -1;
        Error(tx.Tag(), kTransactionAborted, F3(tx.line));
        Complete(tx.Tag());
    }
    while (!queue_.empty()) {
        Transaction tx = std::move(queue_.front());
        queue_.pop_front();
        Error(tx.Tag(), kTransactionAborted, F3(tx.line));
        Complete(tx.Tag());
    }
}

void Engine::CmdAbort(std::string_view) {
    // The aborted commands are answered before AbortE gets its own completion, which RunFast sends
    // afterwards.
    AbortPending(true);
    // Set last, so it replaces the kError the aborted commands may have caused. It also applies
    // when nothing was pending: after AbortE the client needs ClearAllErrors in any case.
    readiness_ = Readiness::kAborted;
}

// --- Normal commands -----------------------------------------------------------

void Engine::Run(Transaction& tx, std::string_view name) {
    const ParsedLine& p = tx.line;
    const std::string tag = tx.Tag();
    // The name was found by Execute, so Lookup has a value here. A command reports failure through
    // Error and a wait through wait_; Execute looks at wait_ to decide about the completion.
    switch (*Lookup(name)) {
        case Cmd::kStartSession:
            return CmdStartSession(tag);
        case Cmd::kEndSession:
            return CmdEndSession(tag);
        case Cmd::kStopDaemon:
            return CmdStopDaemon(p, false);
        case Cmd::kStopAllDaemons:
            return CmdStopDaemon(p, true);
        case Cmd::kClearAllErrors:
            // The only way back to kReady within a session. Stored errors go with it, so
            // GetXtdErrStatus replays nothing afterwards.
            readiness_ = Readiness::kReady;
            errors_.clear();
            return;
        case Cmd::kGetErrorInfo:
            return CmdErrorInfo(p);
        case Cmd::kGetDMEVersion:
            return Data(tag, StringItem("DMEVersion", "1.4"));
        case Cmd::kGetProp:
            return CmdGetProp(p, name);
        case Cmd::kSetProp:
            return CmdSetProp(p);
        case Cmd::kEnumProp:
            return CmdEnumProp(p, false);
        case Cmd::kEnumAllProp:
            return CmdEnumProp(p, true);
        case Cmd::kHome:
            userEnabled_ = false;
            return;
        case Cmd::kIsHomed:
            return Data(tag, machine_.Homed() ? "IsHomed(1)" : "IsHomed(0)");
        case Cmd::kEnableUser:
            userEnabled_ = true;
            return;
        case Cmd::kDisableUser:
            userEnabled_ = false;
            return;
        case Cmd::kIsUserEnabled:
            return Data(tag, userEnabled_ ? "IsUserEnabled(1)" : "IsUserEnabled(0)");
        case Cmd::kOnPtMeasReport:
            return CmdReportFormat(p, false);
        case Cmd::kOnScanReport:
            return CmdReportFormat(p, true);
        case Cmd::kGetMachineClass:
            return Data(tag, options_.quotedMachineClass ? "GetMachineClass(\"CartCMM\")"
                                                         : "GetMachineClass(CartCMM)");
        case Cmd::kGetXtdErrStatus:
            return CmdXtdErrStatus(tag);
        case Cmd::kGet:
            return CmdGet(p);
        case Cmd::kGoTo:
            return CmdGoTo(p);
        case Cmd::kPtMeas:
            return CmdPtMeas(p);
        case Cmd::kEnumTools:
        case Cmd::kFindTool:
        case Cmd::kChangeTool:
        case Cmd::kSetTool:
        case Cmd::kGetChangeToolAction:
            return CmdTool(p, name);
        case Cmd::kSetCoordSystem:
        case Cmd::kGetCoordSystem:
        case Cmd::kGetCsyTransformation:
        case Cmd::kSetCsyTransformation:
            return CmdCsy(p, name);
        default:
            return;  // hints
    }
}

void Engine::CmdStartSession(std::string_view) {
    if (notice_) notice_(false, "session started");
    // A session starts with default report formats, no daemon, no found tool and no errors. The
    // active tool and the selected coordinate system carry over from before.
    session_ = true;
    readiness_ = Readiness::kReady;
    errors_.clear();
    ptmeasFormat_ = {Item::kX, Item::kY, Item::kZ};
    scanFormat_ = {Item::kX, Item::kY, Item::kZ, Item::kQ};
    daemon_.reset();
    found_ = UnDefIndex();
    // Selecting the tool that is already active tells the machine about it and marks the last
    // readout as stale, so the first Get waits for a new one.
    SelectTool(active_);
}

void Engine::CmdEndSession(std::string_view) {
    // Also reached without a session, where there is nothing to announce.
    if (session_ && notice_) notice_(false, "session ended");
    daemon_.reset();
    session_ = false;
}

void Engine::CmdStopDaemon(const ParsedLine& p, bool all) {
    const std::string tag(p.Tag());
    if (all) {
        // Stopping all daemons when none runs is an error, not an empty success.
        if (!daemon_) return Error(tag, kNoDaemonsActive, "StopAllDaemons");
        daemon_.reset();
        return;
    }
    // The argument must be the tag under which the daemon was started. Once it is stopped, that
    // tag can be used again.
    if (!daemon_ || daemon_->tag != p.Text(p.nodes[0])) {
        return Error(tag, kDaemonDoesNotExist, "StopDaemon");
    }
    daemon_.reset();
}

void Engine::CmdErrorInfo(const ParsedLine& p) {
    // The range is tested before the conversion, because casting a double that does not fit an int
    // is undefined. 1006 is looked up; 1006.5, -1 and 10000 give kArgumentOutOfRange.
    const double n = p.nodes[0].number;
    const ErrorInfo* info =
        n >= 0.0 && n < 10000.0 && n == std::floor(n) ? FindError(static_cast<int>(n)) : nullptr;
    if (info == nullptr) return Error(p.Tag(), kArgumentOutOfRange, "GetErrorInfo");
    Data(p.Tag(), Quoted(info->text));
}

void Engine::CmdXtdErrStatus(std::string_view tag) {
    Data(tag, machine_.Homed() ? "IsHomed(1)" : "IsHomed(0)");
    Data(tag, userEnabled_ ? "IsUserEnabled(1)" : "IsUserEnabled(0)");
    // Replayed, not raised again: the state stays as it is.
    for (const StoredError& e : errors_) SendLine(ErrorLine(tag, e.code, e.f3));
}

int Engine::ReadItems(const ParsedLine& p, std::uint32_t first, bool report,
                      std::vector<Item>& items) const {
    // Turns argument names into report items in the order requested. The report flag stands for
    // the measuring report formats, which allow IJK, ER and Q; a Get or a daemon passes false. The
    // return value is 0 or an error code, and on an error items may be partly filled.
    struct Entry {
        std::string_view name;
        Item item;
    };
    static constexpr Entry kItems[] = {
        {"X", Item::kX},          {"Y", Item::kY},          {"Z", Item::kZ},
        {"IJK", Item::kIJK},      {"ER", Item::kER},        {"Q", Item::kQ},
        {"R", Item::kR},          {"Tool.A", Item::kToolA}, {"Tool.B", Item::kToolB},
        {"Tool.C", Item::kToolC},
    };
    items.clear();
    std::vector<std::string_view> names;
    for (std::uint32_t i = first; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
        const std::string_view name = p.Text(p.nodes[i]);
        if (report || (name != "Time" && name != "Dis")) {
            // A repeated name is refused, as in X, Y, X. This and the empty list are checked
            // before any name is looked up, so a duplicate outranks an unknown item.
            for (std::string_view seen : names) {
                if (seen == name) return kIncorrectArguments;
            }
            names.push_back(name);
        }
    }
    // Time and Dis do not count as items, so a daemon asked for with Time(1) alone is refused.
    if (names.empty()) return kIncorrectArguments;
    for (std::string_view name : names) {
        std::optional<Item> item;
        for (const Entry& e : kItems) {
            if (e.name == name) item = e.item;
        }
        if (!item) return report ? kBadProperty : kBadArgument;
        // A plain position has no surface normal to report, hence a code of its own for IJK.
        if (!report && *item == Item::kIJK) return kBadContext;
        if (!report && (*item == Item::kER || *item == Item::kQ)) return kBadArgument;
        items.push_back(*item);
    }
    return 0;
}

std::string Engine::FormatItems(const std::vector<Item>& items, const Vec3& c,
                                const Vec3& ijk) const {
    // Writes the items separated by a comma and a space. For X and Z at 1 and 2.5 the result is
    // X(1.00000), Z(2.50000). ijk matters only if the list holds kIJK, so Get and the daemon pass
    // a zero vector.
    std::string out;
    for (Item item : items) {
        if (!out.empty()) out.append(", ");
        switch (item) {
            case Item::kX:
                out += NumberItem("X", c.x);
                break;
            case Item::kY:
                out += NumberItem("Y", c.y);
                break;
            case Item::kZ:
                out += NumberItem("Z", c.z);
                break;
            case Item::kIJK: {
                const double v[] = {ijk.x, ijk.y, ijk.z};
                out += NumberItem("IJK", v, 3);
                break;
            }
            case Item::kER:
                // The radius comes from the tool active now, not from one kept with the
                // measurement.
                out += NumberItem("ER", tools_[active_].radius);
                break;
            case Item::kQ:
                out += "Q(0)";
                break;
            case Item::kR:
                out += NumberItem("R", 0.0);
                break;
            case Item::kToolA:
                out += NumberItem("Tool.A", 0.0);
                break;
            case Item::kToolB:
                out += NumberItem("Tool.B", 0.0);
                break;
            case Item::kToolC:
                out += NumberItem("Tool.C", 0.0);
                break;
        }
    }
    return out;
}

void Engine::CmdReportFormat(const ParsedLine& p, bool scan) {
    // Read into a local list, so a refused request leaves the earlier format in force.
    std::vector<Item> items;
    if (const int code = ReadItems(p, 0, true, items); code != 0) {
        return Error(p.Tag(), code, scan ? "OnScanReport" : "OnPtMeasReport");
    }
    (scan ? scanFormat_ : ptmeasFormat_) = std::move(items);
}

void Engine::CmdGet(const ParsedLine& p) {
    std::vector<Item> items;
    if (const int code = ReadItems(p, 0, false, items); code != 0) {
        return Error(p.Tag(), code, "Get");
    }
    if (tools_[active_].kind == Tool::Kind::kUnDef) return Error(p.Tag(), kToolNotDefined, "Get");
    // Kept in a member because the answer may come long after this call, from Readout or
    // PositionRead.
    getItems_ = std::move(items);
    // The latest readout answers, so that no position request waits in the
    // driver, where it would swallow the operator's next capture. Only
    // after a change of tip is there none to trust until the next comes.
    if (readoutFresh_ && lastReadout_) return AnswerGet(p.Tag(), *lastReadout_);
    // wait_ makes Pump park this command; whichever of Readout or PositionRead comes first answers
    // it.
    wait_ = Wait::kPosition;
    machine_.RequestPosition();
}

// Sends the data or an error but no completion. That comes from Execute when the readout was at
// hand, or from Finish after a wait.
void Engine::AnswerGet(std::string_view tag, const Vec3& centre) {
    const Vec3 c = chain_.ToFrame(csy_, centre);
    if (!Finite(c)) return Error(tag, kErrorProcessingMethod, "Get");
    Data(tag, FormatItems(getItems_, c, Vec3{}));
}

// The flag is cleared before the machine is told, so a readout arriving from within that call
// would count for the new tip.
void Engine::SelectTool(int index) {
    active_ = index;
    // Readouts taken with the old tip are no answer for the new one.
    readoutFresh_ = false;
    machine_.ToolSelected(tools_[index]);
}

// Leaves wait_ and current_ alone; each caller clears them itself or through Finish.
void Engine::CancelMachineWait() {
    // The driver forgets the tip with the wait; the readouts that come
    // before the machine hands it back are not to be trusted.
    readoutFresh_ = false;
    machine_.CancelWait();
}

void Engine::CmdGoTo(const ParsedLine& p) {
    Vec3 target;
    std::optional<Vec3> ijk;
    if (const int code = ReadTarget(p, false, target, ijk); code != 0) {
        return Error(p.Tag(), code, "GoTo");
    }
    if (tools_[active_].kind == Tool::Kind::kUnDef) {
        return Error(p.Tag(), kToolNotDefined, "GoTo");
    }
    // The volume is a sphere about the machine origin, so the target is converted before it is
    // measured. With a radius of 1800, a target at (1500, 1000, 0) has a norm of about 1803 and is
    // refused.
    const Vec3 machine = chain_.FromFrame(csy_, target);
    if (options_.volumeRadius > 0.0 && machine.Norm() > options_.volumeRadius) {
        return Error(p.Tag(), kOutOfMachineVolume, "GoTo");
    }
    // From here on nothing fails, so a refused GoTo leaves the operator's access and the last
    // nominal point as they were. No wait is set: GoTo completes once MoveTo returns, not on
    // arrival.
    userEnabled_ = false;
    lastNominal_ = target;
    machine_.MoveTo(machine);
}

void Engine::CmdPtMeas(const ParsedLine& p) {
    Vec3 target;
    std::optional<Vec3> ijk;
    if (const int code = ReadTarget(p, true, target, ijk); code != 0) {
        return Error(p.Tag(), code, "PtMeas");
    }
    // The undefined tool and the absence of a tool give different codes; GoTo refuses only the
    // first, since a move needs no probe.
    const Tool& tool = tools_[active_];
    if (tool.kind == Tool::Kind::kUnDef) return Error(p.Tag(), kToolNotDefined, "PtMeas");
    if (tool.kind == Tool::Kind::kNone) return Error(p.Tag(), kIllegalCommand, "PtMeas");
    const Vec3 nominal = chain_.FromFrame(csy_, target);
    if (options_.volumeRadius > 0.0 && nominal.Norm() > options_.volumeRadius) {
        return Error(p.Tag(), kOutOfMachineVolume, "PtMeas");
    }
    userEnabled_ = false;
    lastNominal_ = target;
    // Picks the direction handed to the machine. A commanded IJK is the surface normal, so the
    // approach runs against it: (0, 0, 1) in the machine's frame gives (0, 0, -1). Without one it
    // is the line from the current position to the target, and if the two coincide, the downward
    // default stays.
    Vec3 approach{0.0, 0.0, -1.0};
    if (ijk) {
        // Kept in the selected frame, because HitTaken sends it back without converting it.
        ptmeasIjk_ = ijk->Unit();
        approach = -chain_.VectorFromFrame(csy_, *ptmeasIjk_);
    } else if (const Vec3 towards = (nominal - CurrentPosition()).Unit(); towards.Norm() > 0.0) {
        approach = towards;
    }
    wait_ = Wait::kHit;
    machine_.AwaitHit(nominal, approach);
}

// --- The daemon ------------------------------------------------------------------

void Engine::CmdOnMoveReport(const ParsedLine& p) {
    const std::string tag(p.Tag());
    const std::string_view f3 = "OnMoveReportE";
    // One daemon at a time; a second request is refused and the first keeps running.
    if (daemon_) return Error(tag, kDaemonAlreadyExists, f3);
    // Built up in a local and stored only at the end, so no error on the way leaves a half-made
    // daemon behind.
    Daemon d;
    d.tag = tag;
    bool time = false;
    bool dis = false;
    for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
        const std::string_view name = p.Text(p.nodes[i]);
        if (name != "Time" && name != "Dis") continue;
        bool& seen = name == "Time" ? time : dis;
        if (seen) return Error(tag, kIncorrectArguments, f3);
        seen = true;
        if (p.ChildCount(i) != 1) return Error(tag, kIncorrectArguments, f3);
        // An argument's children follow it directly in nodes, so with exactly one child i + 1 is
        // that child.
        if (p.nodes[i + 1].kind != NodeKind::kNumber) return Error(tag, kBadArgument, f3);
        const double value = p.nodes[i + 1].number;
        if (name == "Time") {
            // Written as a negated comparison so that a NaN fails as well. Time(0.05) is refused
            // as faster than the rate limit.
            if (!(value >= kMinReportInterval)) return Error(tag, kBadProperty, f3);
            if (!(value <= kMaxReportTime)) return Error(tag, kBadArgument, f3);
            d.time = value;
        } else {
            if (!(value > 0.0)) return Error(tag, kBadProperty, f3);
            if (!WithinLimit(value, kMaxLength)) return Error(tag, kBadArgument, f3);
            d.dis = value;
        }
    }
    if (const int code = ReadItems(p, 0, false, d.items); code != 0) {
        return Error(tag, code, f3);
    }
    // Only Time and Dis take a value. This comes after ReadItems, so an unknown name is reported
    // as such even if it carries one.
    for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
        const std::string_view name = p.Text(p.nodes[i]);
        if (name != "Time" && name != "Dis" && p.ChildCount(i) != 0) {
            return Error(tag, kIncorrectArguments, f3);
        }
    }
    // The first timed report is due one full period from now.
    if (d.time > 0.0) d.nextDue = clock_() + d.time;
    daemon_ = std::move(d);
}

// Requires a daemon. For a move slot equals now; for a timed report it is the deadline, which may
// lie a little earlier. If slot is 10.0 but now is 10.25, lastSlot becomes 10.15, so the next
// report is due at 10.25 at the earliest.
void Engine::DaemonReport(double now, double slot) {
    Daemon& d = *daemon_;
    // A report that comes too early is remembered, not dropped. After one at 10.00, a move at
    // 10.04 sets pending, and the first Tick from 10.10 on sends the readout that is latest by
    // then. Several early moves thus merge into one report.
    if (slot < d.lastSlot + kMinReportInterval - kSlotSlack) {
        d.pending = true;
        return;
    }
    d.pending = false;
    if (!lastReadout_) return;
    const Vec3 c = chain_.ToFrame(csy_, *lastReadout_);
    if (!Finite(c)) return;  // no reply carries a value the grammar cannot write
    // A late slot counts from when it was sent, so that no two reports come
    // closer than the rate allows.
    d.lastSlot = std::max(slot, now - kMinReportInterval);
    // Stored in machine coordinates and only when a report is sent, so Dis is measured from the
    // last position reported.
    d.lastPosition = *lastReadout_;
    Data(d.tag, FormatItems(d.items, c, Vec3{}));
}

// Sends the current position without testing for distance; the rate limit still applies.
void Engine::ReportMove() {
    if (daemon_ && session_) {
        const double now = clock_();
        DaemonReport(now, now);
    }
}

void Engine::Tick() {
    if (!daemon_ || !session_) return;
    const double now = clock_();
    Daemon& d = *daemon_;
    // With Time(1) and a deadline of 10.0, a tick at 10.03 uses slot 10.0 and sets the next
    // deadline to 11.0, not 11.03. After a stall until 13.5 the next one is 14.5.
    if (d.time > 0.0 && now >= d.nextDue) {
        // Scheduled from the deadline, not from when the tick came, so the
        // period holds however coarse the ticks are.
        const double slot = d.nextDue;
        d.nextDue += d.time;
        // A loop that stalled for several periods sends one report, not a burst.
        if (d.nextDue <= now) d.nextDue = now + d.time;
        return DaemonReport(now, slot);
    }
    // Sends a report that was held back by the rate limit, even if the arm has not moved since.
    if (d.pending && now >= d.lastSlot + kMinReportInterval - kSlotSlack) DaemonReport(now, now);
}

// --- From the machine ---------------------------------------------------------------

void Engine::Readout(const Vec3& centre) {
    // Stored before anything else, since answering a Get or running the queue may already use it.
    lastReadout_ = centre;
    readoutFresh_ = true;
    if (wait_ == Wait::kPosition && current_) {
        AnswerGet(current_->line.Tag(), centre);
        Finish();
    }
    // Tested only after Finish, which runs queued commands: a StopDaemon or EndSession among them
    // may just have removed the daemon.
    if (!daemon_ || !session_) return;
    // A daemon that has not reported yet sends its first readout whatever its settings. With
    // Dis(5) and a last report at X 0, readouts at 3 and 5 send nothing and 5.1 does. With Time
    // alone, moves send nothing and Tick does the reporting.
    Daemon& d = *daemon_;
    bool moved = false;
    if (!d.lastPosition) {
        moved = true;
    } else if (d.dis > 0.0) {
        moved = (centre - *d.lastPosition).Norm() > d.dis;
    } else if (d.time < 0.0) {
        // Neither Time nor Dis: every move, at the full rate.
        moved = (centre - *d.lastPosition).Norm() > 0.0;
    }
    if (moved) {
        const double now = clock_();
        DaemonReport(now, now);
    }
}

// The answer to RequestPosition. Unlike Readout it does not drive the daemon. It may come after a
// Readout has already answered the Get, and then it only refreshes the stored position.
void Engine::PositionRead(const Vec3& centre) {
    lastReadout_ = centre;
    readoutFresh_ = true;
    if (wait_ != Wait::kPosition || !current_) return;
    AnswerGet(current_->line.Tag(), centre);
    Finish();
}

// A capture either answers the waiting PtMeas or, if the operator is enabled, goes out as an
// event. CmdPtMeas disables the operator, so later captures send nothing until EnableUser or an
// error turns this on again.
void Engine::HitTaken(const Vec3& centre, const Vec3& travel) {
    lastReadout_ = centre;
    readoutFresh_ = true;
    // The surface normal points out of the material, against the travel.
    Vec3 normal = (-travel).Unit();
    // Without a direction of travel the normal defaults to the machine's +Z. A travel of (0, 0,
    // -1) gives the same normal by calculation.
    if (normal.Norm() == 0.0) normal = {0.0, 0.0, 1.0};
    const Vec3 c = chain_.ToFrame(csy_, centre);
    if (wait_ == Wait::kHit && current_) {
        // A commanded IJK is returned as given, in preference to the measured direction.
        const Vec3 ijk = ptmeasIjk_ ? *ptmeasIjk_ : chain_.VectorToFrame(csy_, normal);
        if (Finite(c)) {
            Data(current_->line.Tag(), FormatItems(ptmeasFormat_, c, ijk));
        } else {
            // The error marks the queued commands as aborted, and Finish then answers each of
            // them.
            Error(current_->line.Tag(), kErrorProcessingMethod, "PtMeas");
        }
        return Finish();
    }
    if (session_ && userEnabled_ && Finite(c)) {
        Data(kEventTag,
             "PtMeas(" + FormatItems(ptmeasFormat_, c, chain_.VectorToFrame(csy_, normal)) + ")");
    }
}

void Engine::KeyPressed(Key key) {
    // A short press confirms that the operator has mounted the tool, and only then does it become
    // active. Keys used up here or by the long press below do not also go out as events.
    if (wait_ == Wait::kToolChange && key == Key::kShort && current_) {
        ActivateTool(pendingTool_, true);
        return Finish();
    }
    if (wait_ == Wait::kHit && key == Key::kLong && options_.longPressEndsPtMeas && current_) {
        // The machine is released before the error and Finish, because Finish may start the next
        // command, which could set up a wait of its own.
        CancelMachineWait();
        Error(current_->line.Tag(), kSurfaceNotFound, "PtMeas");
        return Finish();
    }
    if (session_ && userEnabled_) {
        Data(kEventTag, key == Key::kShort ? "KeyPress(\"Done\")" : "KeyPress(\"Del\")");
    }
}

void Engine::Fault(int code, std::string_view subsystem) {
    // Without a session a fault is neither sent nor stored; a broken link is raised again when the
    // next session starts.
    if (!session_) return;
    if (current_) {
        if (wait_ == Wait::kHit || wait_ == Wait::kPosition) CancelMachineWait();
        // A waiting command takes the blame under its own tag and name, and subsystem is not sent.
        // Without one the fault goes out as an event that names the subsystem.
        Error(current_->line.Tag(), code, F3(current_->line));
        return Finish();
    }
    Error(kEventTag, code, subsystem);
}

void Engine::Disconnected() {
    // Waiting and queued commands are discarded without replies, since nobody is left to read
    // them. readiness_ and the stored errors stay until the next StartSession resets them.
    if (current_ && (wait_ == Wait::kHit || wait_ == Wait::kPosition)) CancelMachineWait();
    current_.reset();
    wait_ = Wait::kNone;
    ptmeasIjk_.reset();
    pendingTool_ = -1;
    queue_.clear();
    daemon_.reset();
    if (session_ && notice_) notice_(false, "session ended by the disconnect");
    session_ = false;
    connected_ = false;
}

void Engine::Connected() {
    // Only lets lines out again; the client still has to send StartSession.
    connected_ = true;
}

void Engine::StateHasChanged() {
    // The callback is optional, so an engine without one simply does not announce changes.
    if (stateChanged_) stateChanged_();
}

}  // namespace ippd
