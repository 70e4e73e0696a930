/*
 * Builds the tool list from the probes and reads and lists the dotted property paths of a tool.
 * The kParams table is behind all of it: its rows give each new tool its parameter values, decide
 * which names ReadPropertyPath knows and drive what EnumerateProperties lists. A path read by the
 * one can be handed to the other.
 */
#include "outside/ippd/tools.h"

#include <map>

namespace ippd {
namespace {

struct ParamEntry {
    Param param;
    Block block;
    // Unique only within a block: "Speed" and "Accel" stand in both, so a lookup must compare the
    // block as well.
    const char* name;
    ParamValues limits;  // act = def
};

// Speeds in mm/s, accelerations in mm/s^2, distances in mm. The arm moves
// by hand, so speed and acceleration only need to be kept; the distances
// describe how the operator should approach.
constexpr ParamEntry kParams[] = {
    {Param::kGoToSpeed, Block::kGoToPar, "Speed", {100.0, 100.0, 500.0, 1.0}},
    {Param::kGoToAccel, Block::kGoToPar, "Accel", {100.0, 100.0, 1000.0, 1.0}},
    {Param::kPtMeasSpeed, Block::kPtMeasPar, "Speed", {5.0, 5.0, 50.0, 0.1}},
    {Param::kPtMeasAccel, Block::kPtMeasPar, "Accel", {100.0, 100.0, 1000.0, 1.0}},
    {Param::kApproach, Block::kPtMeasPar, "Approach", {2.0, 2.0, 20.0, 0.0}},
    {Param::kSearch, Block::kPtMeasPar, "Search", {5.0, 5.0, 50.0, 0.0}},
    {Param::kRetract, Block::kPtMeasPar, "Retract", {2.0, 2.0, 20.0, 0.0}},
};

// The order in which the fields are listed. ReadPropertyPath compares against the same spellings,
// so the two must change together.
constexpr const char* kFields[] = {"Act", "Def", "Max", "Min"};

const char* BlockName(Block block) {
    return block == Block::kGoToPar ? "GoToPar" : "PtMeasPar";
}

// Empty parts are kept: "Tool." gives "Tool" and "", and an empty path gives one empty part, so
// parts[0] exists for any input. The views point into the caller's text.
std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = path.find('.');
        parts.push_back(path.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        path.remove_prefix(dot + 1);
    }
}

void EnumerateBlock(Block block, const std::string& prefix, bool all,
                    std::vector<std::pair<std::string, std::string>>& out) {
    // Each parameter is a number (its Act value) and a node with children.
    if (!all) {
        // The short list has all numbers first and then all properties: for GoToPar that is Speed,
        // Accel, Speed, Accel. The full list below keeps each parameter's entries together
        // instead.
        for (const ParamEntry& e : kParams) {
            if (e.block == block) out.emplace_back(prefix + e.name, "Number");
        }
        for (const ParamEntry& e : kParams) {
            if (e.block == block) out.emplace_back(prefix + e.name, "Property");
        }
        return;
    }
    for (const ParamEntry& e : kParams) {
        if (e.block != block) continue;
        out.emplace_back(prefix + e.name, "Number");
        out.emplace_back(prefix + e.name, "Property");
        for (const char* field : kFields) {
            out.emplace_back(prefix + e.name + "." + field, "Number");
        }
    }
}

}  // namespace

void Tool::ResetActs() {
    for (ParamValues& v : params) v.act = v.def;
}

std::array<ParamValues, kParamCount> DefaultParams() {
    std::array<ParamValues, kParamCount> params{};
    // The enumerator is the index, so each Param with a row must be below kParamCount.
    for (const ParamEntry& e : kParams) params[static_cast<int>(e.param)] = e.limits;
    return params;
}

// The four built-in tools come first, in this order and even without probes; probe tools follow in
// the order of the probes.
std::vector<Tool> MakeToolTable(const std::vector<Probe>& probes) {
    std::vector<Tool> tools;
    auto add = [&](Tool::Kind kind, std::string name) -> Tool& {
        Tool& tool = tools.emplace_back();
        tool.kind = kind;
        tool.name = std::move(name);
        tool.params = DefaultParams();
        return tool;
    };
    add(Tool::Kind::kBase, "BaseTool");
    // The reference points into the vector and ends with the next add, which may move the tools.
    // RefTool is therefore filled in completely before NoTool is added.
    Tool& ref = add(Tool::Kind::kRef, "RefTool");
    ref.id = "REF";
    // RefTool takes its size from the first probe; without probes its radius and length stay as a
    // new Tool has them.
    if (!probes.empty()) {
        ref.radius = probes.front().radius;
        ref.length = probes.front().length;
    }
    add(Tool::Kind::kNone, "NoTool");
    add(Tool::Kind::kUnDef, "UnDefTool");
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        // Written as a negation so that a radius that is not a number is skipped too. A skipped
        // probe does not count towards repeated names.
        if (!(probes[i].radius > 0.0)) continue;
        std::string name = probes[i].name;
        // The first of several equal names stays as it is and later ones are numbered from 2: "A",
        // "A_2", "A_3".
        if (const int n = ++seen[name]; n > 1) name += "_" + std::to_string(n);
        Tool& tool = add(Tool::Kind::kProbe, name);
        tool.id = probes[i].id;
        tool.radius = probes[i].radius;
        tool.length = probes[i].length;
        // The index into probes, not into the table. If probe 0 is skipped, probe 1 becomes tool 4
        // but keeps physical 1.
        tool.physical = static_cast<int>(i);
    }
    return tools;
}

// Reads the parts from left to right and returns as soon as they run out, so what tells how deep
// the path went. "Tool.PtMeasPar.Approach.Max" passes through the block and the parameter to the
// field; "Tool.PtMeasPar" stops at the block. An unknown part at any level gives nullopt.
std::optional<PropertyPath> ReadPropertyPath(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text);
    PropertyPath path;
    std::size_t i = 0;
    // The prefix is optional before a block. Without it i stays 0, so that the block name is read
    // again as head.
    if (parts[0] == "Tool" || parts[0] == "FoundTool") {
        path.found = parts[0] == "FoundTool";
        i = 1;
    } else if (parts[0] != "GoToPar" && parts[0] != "PtMeasPar") {
        return std::nullopt;
    }
    if (i == parts.size()) return path;
    const std::string_view head = parts[i++];
    using What = PropertyPath::What;
    // For properties with nothing below them: "Tool.Name" is read, "Tool.Name.Act" is refused.
    auto single = [&](What what) -> std::optional<PropertyPath> {
        if (i != parts.size()) return std::nullopt;
        path.what = what;
        return path;
    };
    if (head == "Name") return single(What::kName);
    if (head == "Id") return single(What::kId);
    if (head == "AvrRadius") return single(What::kAvrRadius);
    if (head == "Alignment") return single(What::kAlignment);
    if (head == "CollisionVolume") return single(What::kCollisionVolume);
    if (head == "AlignmentVolume") return single(What::kAlignmentVolume);
    if (head != "GoToPar" && head != "PtMeasPar") return std::nullopt;
    path.block = head == "GoToPar" ? Block::kGoToPar : Block::kPtMeasPar;
    path.what = What::kBlock;
    if (i == parts.size()) return path;
    const std::string_view name = parts[i++];
    bool known = false;
    for (const ParamEntry& e : kParams) {
        if (e.block == path.block && name == e.name) {
            path.param = e.param;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    path.what = What::kParam;
    // Without a field part, path.field keeps its initial value.
    if (i == parts.size()) return path;
    const std::string_view field = parts[i++];
    using Field = PropertyPath::Field;
    // Nothing may follow the field.
    if (i != parts.size()) return std::nullopt;
    if (field == "Act") {
        path.field = Field::kAct;
    } else if (field == "Def") {
        path.field = Field::kDef;
    } else if (field == "Max") {
        path.field = Field::kMax;
    } else if (field == "Min") {
        path.field = Field::kMin;
    } else {
        return std::nullopt;
    }
    return path;
}

// Names are relative to the path: a tool lists "GoToPar", and with all also "GoToPar.Speed" and
// "GoToPar.Speed.Act", while the block itself lists plain "Speed". all makes no difference for a
// single parameter. Paths with nothing below them, such as a tool's Name or a parameter's Act,
// give an empty list.
std::vector<std::pair<std::string, std::string>> EnumerateProperties(const PropertyPath& path,
                                                                     bool all) {
    std::vector<std::pair<std::string, std::string>> out;
    using What = PropertyPath::What;
    if (path.what == What::kTool) {
        for (Block block : {Block::kGoToPar, Block::kPtMeasPar}) {
            out.emplace_back(BlockName(block), "Property");
            if (all) EnumerateBlock(block, std::string(BlockName(block)) + ".", true, out);
        }
    } else if (path.what == What::kBlock) {
        EnumerateBlock(path.block, "", all, out);
    } else if (path.what == What::kParam && path.field == PropertyPath::Field::kBare) {
        for (const char* field : kFields) out.emplace_back(field, "Number");
    }
    return out;
}

}  // namespace ippd
