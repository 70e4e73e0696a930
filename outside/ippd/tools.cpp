/*
 * Builds the table of tools from the arm's probes and the names a site gives them, and resolves
 * dotted property names. ReadSiteTools reads the site's names, CheckSiteTools checks them against
 * the probes, and MakeToolTable merges them; the last does not report a bad entry, so the check
 * belongs before it. ReadPropertyPath and EnumerateProperties share the parameter table kParams:
 * one turns text into a path, the other lists what lies below such a path.
 */
#include "outside/ippd/tools.h"

#include <charconv>
#include <map>

namespace ippd {
namespace {

// One parameter with the block it belongs to. Speed and Accel occur in both blocks, so a lookup
// has to match block and name together.
struct ParamEntry {
    Param param;
    Block block;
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

constexpr const char* kFields[] = {"Act", "Def", "Max", "Min"};

const char* BlockName(Block block) {
    return block == Block::kGoToPar ? "GoToPar" : "PtMeasPar";
}

// Returns at least one part, even for empty text, so callers may read parts[0]. Tool. gives Tool
// and an empty part. The parts are views into path's text and must not outlive it.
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
        // Two passes put the numbers first: for GoToPar, Speed and Accel as Number, then both
        // again as Property. With all set, each parameter keeps its entries together instead.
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

// Places each entry by its enum value, so the order of kParams does not matter here, only in
// listings.
std::array<ParamValues, kParamCount> DefaultParams() {
    std::array<ParamValues, kParamCount> params{};
    for (const ParamEntry& e : kParams) params[static_cast<int>(e.param)] = e.limits;
    return params;
}

namespace {

constexpr const char* kProtocolTools[] = {"BaseTool", "RefTool", "NoTool", "UnDefTool"};

// The default name of every usable probe, by its index in the table
// (empty for a record that is not used).
std::vector<std::string> DefaultNames(const std::vector<Probe>& probes) {
    std::vector<std::string> names(probes.size());
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        // Written as a negation so that a NaN radius counts as unused too. The name stays empty,
        // and the indices still match those of probes.
        if (!(probes[i].radius > 0.0)) continue;
        names[i] = probes[i].name;
        // seen counts the plain names, so three probes called Ball become Ball, Ball_2 and Ball_3.
        if (const int n = ++seen[names[i]]; n > 1) names[i] += "_" + std::to_string(n);
    }
    return names;
}

// The index of the probe that text names, or -1.
int ProbeNamed(const std::vector<std::string>& names, const std::string& text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].empty() && names[i] == text) return static_cast<int>(i);
    }
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 1 ||
        number > static_cast<int>(names.size()) || names[number - 1].empty()) {
        return -1;
    }
    return number - 1;
}

bool ValidName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        if (c <= ' ' || c > '~' || c == '"' || c == '=') return false;
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The carriage return of a CR LF line end goes here, as lines are cut at the line feed alone.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// Appends to tools without clearing it; entries before a bad line are already there when it
// returns false.
bool ReadSiteTools(std::string_view text, std::vector<SiteTool>& tools, std::string& why) {
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank and comment lines are counted as well, so the number in why is the line's place in
        // the text.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        // The first equals sign divides the line, so the probe part may itself contain one, or
        // spaces.
        const std::size_t equals = line.find('=');
        const std::string_view name = Trimmed(line.substr(0, equals));
        if (equals == std::string_view::npos || !ValidName(name) ||
            Trimmed(line.substr(equals + 1)).empty()) {
            why = "line " + std::to_string(number) +
                  ": NAME=PROBE, a name of printable characters without spaces, '\"' or '='";
            return false;
        }
        tools.push_back({std::string(name), std::string(Trimmed(line.substr(equals + 1)))});
    }
    return true;
}

// Returns the first problem found, or an empty string. Several tools may name the same probe, but
// not share a name.
std::string CheckSiteTools(const std::vector<Probe>& probes, const std::vector<SiteTool>& site) {
    const std::vector<std::string> names = DefaultNames(probes);
    std::map<std::string, int> given;
    for (const SiteTool& tool : site) {
        if (!ValidName(tool.name)) return "\"" + tool.name + "\" cannot be a tool's name";
        for (const char* own : kProtocolTools) {
            if (tool.name == own) return tool.name + " is the protocol's own tool";
        }
        if (++given[tool.name] > 1) return tool.name + " is named twice";
        if (ProbeNamed(names, tool.probe) < 0) {
            return tool.name + "=" + tool.probe + ": the arm has no probe " + tool.probe;
        }
    }
    return {};
}

std::vector<Tool> MakeToolTable(const std::vector<Probe>& probes,
                                const std::vector<SiteTool>& site) {
    std::vector<Tool> tools;
    auto add = [&](Tool::Kind kind, std::string name) -> Tool& {
        Tool& tool = tools.emplace_back();
        tool.kind = kind;
        tool.name = std::move(name);
        tool.params = DefaultParams();
        return tool;
    };
    add(Tool::Kind::kBase, "BaseTool");
    // ref points into the vector and has to be filled before the next add, which may move the
    // elements.
    Tool& ref = add(Tool::Kind::kRef, "RefTool");
    ref.id = "REF";
    if (!probes.empty()) {
        ref.radius = probes.front().radius;
        ref.length = probes.front().length;
    }
    add(Tool::Kind::kNone, "NoTool");
    add(Tool::Kind::kUnDef, "UnDefTool");
    const std::vector<std::string> names = DefaultNames(probes);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (names[i].empty()) continue;
        std::vector<std::string> own;
        for (const SiteTool& s : site) {
            // Site names replace the default one. With A=Ball and B=1 for a first probe Ball, the
            // table gets A and B, both with physical 0, and no Ball.
            if (ProbeNamed(names, s.probe) == static_cast<int>(i)) own.push_back(s.name);
        }
        if (own.empty()) own.push_back(names[i]);
        for (std::string& name : own) {
            Tool& tool = add(Tool::Kind::kProbe, std::move(name));
            tool.id = probes[i].id;
            tool.radius = probes[i].radius;
            tool.length = probes[i].length;
            tool.physical = static_cast<int>(i);
        }
    }
    return tools;
}

// Matches names exactly, case included. For Tool.PtMeasPar.Approach.Act, i goes from 1 to 4; the
// path may also end after Tool, the block or the parameter. Without a Tool prefix i stays 0, and
// the block name is read again as head.
std::optional<PropertyPath> ReadPropertyPath(std::string_view text) {
    const std::vector<std::string_view> parts = Split(text);
    PropertyPath path;
    std::size_t i = 0;
    if (parts[0] == "Tool" || parts[0] == "FoundTool") {
        path.found = parts[0] == "FoundTool";
        i = 1;
    } else if (parts[0] != "GoToPar" && parts[0] != "PtMeasPar") {
        return std::nullopt;
    }
    if (i == parts.size()) return path;
    const std::string_view head = parts[i++];
    using What = PropertyPath::What;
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
    if (i == parts.size()) return path;
    const std::string_view field = parts[i++];
    using Field = PropertyPath::Field;
    // field was the last part a path can have; anything after it, an empty part included, is
    // refused.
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

// The names are relative to path. For a whole tool, all gives 44 entries, the two blocks with 12
// and 30 below them; without it there are just the two blocks. A path to a single field or to a
// property such as Name gives an empty list.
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
