// The I++ DME server's state file (ippd-state.txt) as the server reads it
// at start: the engine's LoadState. A text that does not read changes
// nothing and names its line; one that reads leaves only finite values
// within their limits, is written back by SaveState into a text that reads
// to the same state, and serves a session whose every answer stays within
// the grammar (printable, at most 16 digits a number).

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "outside/ippd/engine.h"
#include "outside/ippd/engine_csy.h"
#include "outside/ippd/framer.h"

namespace {

class StillMachine : public ippd::Machine {
public:
    std::vector<ippd::Probe> Probes() override {
        return {{"Ball6mm", "P1", 3.0, 150.0}, {"Ball3mm", "P2", 1.5, 100.0}};
    }
    bool Homed() override { return true; }
    void RequestPosition() override {}
    void AwaitHit(const ippd::Vec3&, const ippd::Vec3&) override {}
    void CancelWait() override {}
    void MoveTo(const ippd::Vec3&) override {}
    void RequestToolChange(const ippd::Tool&) override {}
    void ToolSelected(const ippd::Tool&) override {}
    std::optional<ippd::Vec3> ShankDirection() override { return ippd::Vec3{0.0, 0.0, 1.0}; }
};

// Every number of a response line has at most 16 digits before any exponent.
void CheckAnswer(std::string_view line) {
    KOVRA_FUZZ_CHECK(line.size() >= 7 && line.size() + 2 <= ippd::kMaxLineLength);
    for (char c : line) KOVRA_FUZZ_CHECK(c >= 32 && c <= 126);
    bool quoted = false;
    int digits = 0;
    bool exponent = false;
    for (std::size_t i = 6; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // A digit right after a letter belongs to a name (Ball6mm).
            if (digits == 0 && !exponent && i > 0 &&
                std::isalpha(static_cast<unsigned char>(line[i - 1])) != 0) {
                continue;
            }
            if (!exponent) ++digits;
        } else if (c == 'e' || c == 'E') {
            exponent = digits > 0;
        } else if (c != '.' && !((c == '-' || c == '+') && exponent)) {
            digits = 0;
            exponent = false;
        }
        KOVRA_FUZZ_CHECK(digits <= 16);
    }
}

void CheckState(const ippd::Engine& engine) {
    KOVRA_FUZZ_CHECK(engine.ActiveTool().kind != ippd::Tool::Kind::kBase);
    for (int i = 0; i < ippd::kCsyCount; ++i) {
        const ippd::Transformation& t = engine.Chain().Of(static_cast<ippd::Csy>(i));
        for (double v : {t.origin.x, t.origin.y, t.origin.z}) {
            KOVRA_FUZZ_CHECK(ippd::WithinLimit(v, ippd::kMaxLength));
        }
        KOVRA_FUZZ_CHECK(t.theta >= 0.0 && t.theta <= 180.0);
        KOVRA_FUZZ_CHECK(t.psi >= 0.0 && t.psi < 360.0 && t.phi >= 0.0 && t.phi < 360.0);
    }
    for (const ippd::Tool& tool : engine.Tools()) {
        for (const ippd::ParamValues& v : tool.params) {
            KOVRA_FUZZ_CHECK(std::isfinite(v.act) && v.act >= v.min && v.act <= v.max);
        }
    }
}

// Feeds one client line.
void Send(ippd::Engine& engine, const std::string& line) {
    ippd::LineFramer framer;
    framer.Feed(line + "\r\n", [&](const ippd::FramedLine& l) { engine.Receive(l); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kovra_fuzz::Bytes(data, size);
    StillMachine machine;
    ippd::Engine engine(
        machine, [](std::string_view line) { CheckAnswer(line); }, [] { return 0.0; });
    const std::string before = ippd::SaveState(engine);
    std::string why;
    if (!engine.LoadState(text, &why)) {
        // Refused whole, and said where.
        KOVRA_FUZZ_CHECK(ippd::SaveState(engine) == before);
        KOVRA_FUZZ_CHECK(why.rfind("line ", 0) == 0 || why == "no line to read");
        return 0;
    }
    CheckState(engine);
    const std::string saved = ippd::SaveState(engine);
    ippd::Engine again(
        machine, [](std::string_view) {}, [] { return 0.0; });
    KOVRA_FUZZ_CHECK(again.LoadState(saved, &why));
    KOVRA_FUZZ_CHECK(ippd::SaveState(again) == saved);

    // A session in every frame the file chose, at the edge of the arm's
    // reach: each answer stays within the grammar.
    Send(engine, "00001 StartSession()");
    for (const char* csy : {"MachineCsy", "MultipleArmCsy", "MoveableMachineCsy", "PartCsy"}) {
        Send(engine, std::string("00002 SetCoordSystem(") + csy + ")");
        Send(engine, "00003 GetCsyTransformation(PartCsy)");
        engine.Readout({1800.0, -1800.0, 1800.0});
        Send(engine, "00004 Get(X(), Y(), Z())");
        Send(engine, "00005 GetProp(Tool.Name(), Tool.PtMeasPar.Speed(), Tool.GoToPar.Speed())");
        Send(engine, "00006 GetChangeToolAction(\"Ball3mm\")");
        Send(engine, "00007 OnPtMeasReport(X(), Y(), Z(), IJK(), ER())");
        Send(engine, "00008 PtMeas(X(1), Y(2), Z(3))");
        engine.HitTaken({1800.0, 1800.0, -1800.0}, {0.0, 0.0, -1.0});
        Send(engine, "00009 ClearAllErrors()");
    }
    engine.Disconnected();
    return 0;
}
