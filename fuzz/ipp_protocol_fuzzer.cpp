// The I++ DME server's reader: a client's byte stream, cut into segments as
// TCP may cut it, framed into lines, each read into its syntax tree and
// then served by the session engine over a machine that answers at once.
// Every tree must stay inside its line, and every line the server sends
// back must be a whole response line of printable bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "outside/ippd/engine.h"
#include "outside/ippd/framer.h"
#include "outside/ippd/syntax.h"

namespace {

// Answers every wait at once, so the queue drains and every command runs.
class PromptMachine : public ippd::Machine {
public:
    ippd::Engine* engine = nullptr;
    bool positionWanted = false;
    bool hitWanted = false;

    std::vector<ippd::Probe> Probes() override { return {{"Ball6mm", "P1", 3.0, 150.0}}; }
    bool Homed() override { return true; }
    void RequestPosition() override { positionWanted = true; }
    void AwaitHit(const ippd::Vec3&, const ippd::Vec3&) override { hitWanted = true; }
    void CancelWait() override { positionWanted = hitWanted = false; }
    void MoveTo(const ippd::Vec3&) override {}
    void RequestToolChange(const ippd::Tool&) override {}
    void ToolSelected(const ippd::Tool&) override {}
    std::optional<ippd::Vec3> ShankDirection() override { return ippd::Vec3{0.0, 0.0, 1.0}; }

    void Answer() {
        if (positionWanted) {
            positionWanted = false;
            engine->PositionRead({1.0, 2.0, 3.0});
        }
        if (hitWanted) {
            hitWanted = false;
            engine->HitTaken({1.0, 2.0, 3.0}, {0.0, 0.0, -1.0});
        }
        engine->KeyPressed(ippd::Engine::Key::kShort);  // confirms a tool change
    }
};

void CheckTree(const ippd::ParsedLine& p) {
    KOVRA_FUZZ_CHECK(p.namePos + p.nameLen <= p.line.size());
    for (std::uint32_t i = 0; i < p.nodes.size(); ++i) {
        const ippd::Node& n = p.nodes[i];
        KOVRA_FUZZ_CHECK(n.pos + n.len <= p.line.size());
        KOVRA_FUZZ_CHECK(n.end > i && n.end <= p.nodes.size());
        for (std::uint32_t c = p.FirstChild(i); c < n.end; c = p.NextSibling(c)) {
            KOVRA_FUZZ_CHECK(p.nodes[c].end <= n.end);
        }
    }
    if (p.error == 0) KOVRA_FUZZ_CHECK(p.argCount == p.ChildCount(ippd::ParsedLine::kTop));
}

void CheckResponse(std::string_view line) {
    KOVRA_FUZZ_CHECK(line.size() >= 7 && line.size() + 2 <= ippd::kMaxLineLength);
    for (char c : line) KOVRA_FUZZ_CHECK(c >= 32 && c <= 126);
    const std::string_view tag = line.substr(0, 5);
    KOVRA_FUZZ_CHECK(tag == "E0000" || ippd::ClassifyTag(tag) != ippd::TagKind::kInvalid);
    KOVRA_FUZZ_CHECK(line[5] == ' ');
    const char mark = line[6];
    KOVRA_FUZZ_CHECK(mark == '&' || mark == '%' || mark == '#' || mark == '!');
    if (mark == '&' || mark == '%') KOVRA_FUZZ_CHECK(line.size() == 7 && tag != "E0000");
    if (mark == '#' || mark == '!') KOVRA_FUZZ_CHECK(line.size() > 8 && line[7] == ' ');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = kovra_fuzz::Bytes(data, size);
    // The first byte picks the segment size TCP hands the reader.
    std::size_t segment = 1;
    if (!input.empty()) {
        segment = 1 + static_cast<unsigned char>(input.front());
        input.remove_prefix(1);
    }
    PromptMachine machine;
    double now = 0.0;
    ippd::Engine engine(
        machine, [](std::string_view line) { CheckResponse(line); }, [&] { return now; });
    machine.engine = &engine;
    ippd::LineFramer framer;
    ippd::ParsedLine parsed;
    for (std::size_t at = 0; at < input.size(); at += segment) {
        framer.Feed(input.substr(at, segment), [&](const ippd::FramedLine& line) {
            KOVRA_FUZZ_CHECK(line.text.size() + 1 <= ippd::kMaxLineLength);
            KOVRA_FUZZ_CHECK(line.tooLong || line.text.size() + 2 <= ippd::kMaxLineLength);
            ippd::ParseLine(line, parsed);
            CheckTree(parsed);
            engine.Receive(line);
            machine.Answer();
            now += 0.05;
            engine.Readout({now, 0.0, 0.0});
            engine.Tick();
        });
        KOVRA_FUZZ_CHECK(framer.Buffered() <= ippd::kMaxLineLength);
    }
    KOVRA_FUZZ_CHECK(engine.CanAccept());
    engine.Disconnected();
    return 0;
}
