/*
 * Answers the tool and property commands from the list tools_, in which active_ and found_ are
 * indexes. A property command first resolves its path, then picks the found or the active tool
 * with PropertyTool, and lets CheckPropertyTool refuse what that tool cannot have. Tool commands
 * look the name up with ToolByName and then either move found_, go through ActivateTool at once,
 * or leave a change pending with the machine. SetProp and ActivateTool end in StateHasChanged, as
 * both touch what the state file holds.
 */
#include "outside/ippd/engine_properties.h"

#include <algorithm>

#include "outside/ippd/encode.h"
#include "outside/ippd/engine.h"
#include "outside/ippd/errors.h"

namespace ippd {

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    out.append(text);
    out.push_back('"');
    return out;
}

const char* ParamPath(Param p) {
    // The order must match the enumerators of Param, which index this table. The texts also go
    // into the state file, where LoadState compares them whole, so a changed text makes older
    // files unreadable.
    static constexpr const char* kPaths[] = {
        "GoToPar.Speed",      "GoToPar.Accel",    "PtMeasPar.Speed",   "PtMeasPar.Accel",
        "PtMeasPar.Approach", "PtMeasPar.Search", "PtMeasPar.Retract",
    };
    return kPaths[static_cast<int>(p)];
}

// The index of the entry that stands for no tool, or 0 if the list has none. CmdTool stores it in
// found_ after a failed FindTool, so that later properties of the found tool earn kToolNotDefined.
int Engine::UnDefIndex() const {
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (tools_[i].kind == Tool::Kind::kUnDef) return static_cast<int>(i);
    }
    return 0;
}

int Engine::PropertyTool(const PropertyPath& path) const {
    return path.found ? found_ : active_;
}

int Engine::CheckPropertyTool(const PropertyPath& path, int tool) const {
    const Tool& t = tools_[tool];
    if (t.kind == Tool::Kind::kUnDef) return kToolNotDefined;
    // A tool of kind kNone still has its GoToPar properties; only the PtMeasPar block and the
    // parameters in it are refused.
    const bool ptmeasPar =
        (path.what == PropertyPath::What::kBlock || path.what == PropertyPath::What::kParam) &&
        path.block == Block::kPtMeasPar;
    if (ptmeasPar && t.kind == Tool::Kind::kNone) return kIllegalCommand;
    return 0;
}

// Collects the values of all the keys into one Data answer. An error at any key returns before
// Data is reached, so the client gets either every value or just the error.
void Engine::CmdGetProp(const ParsedLine& p, std::string_view f3) {
    std::string out;
    for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
        const std::string_view key = p.Text(p.nodes[i]);
        const std::optional<PropertyPath> path = ReadPropertyPath(key);
        if (!path) return Error(p.Tag(), kBadProperty, f3);
        const int tool = PropertyTool(*path);
        if (const int code = CheckPropertyTool(*path, tool); code != 0) {
            return Error(p.Tag(), code, f3);
        }
        const Tool& t = tools_[tool];
        if (!out.empty()) out.append(", ");
        using What = PropertyPath::What;
        switch (path->what) {
            case What::kName:
                out += StringItem(key, t.name);
                break;
            case What::kId:
                out += StringItem(key, t.id);
                break;
            case What::kAvrRadius:
                out += NumberItem(key, t.radius);
                break;
            case What::kParam: {
                const ParamValues& v = t.Of(path->param);
                using Field = PropertyPath::Field;
                // A path without a field reads the same value as one ending in Act.
                const double value = path->field == Field::kDef   ? v.def
                                     : path->field == Field::kMax ? v.max
                                     : path->field == Field::kMin ? v.min
                                                                  : v.act;
                out += NumberItem(key, value);
                break;
            }
            case What::kAlignment: {
                const std::optional<Vec3> shank = machine_.ShankDirection();
                if (!shank) return Error(p.Tag(), kToolNotCalibrated, f3);
                // A direction goes through VectorToFrame, unlike the positions that go through
                // ToFrame, and is made unit length first.
                const Vec3 v = chain_.VectorToFrame(csy_, shank->Unit());
                const double values[] = {v.x, v.y, v.z};
                out += NumberItem(key, values, 3);
                break;
            }
            case What::kCollisionVolume:
                out.append(key);
                out.append("()");
                break;
            case What::kAlignmentVolume:
                out.append(key);
                out.append("(SPH, 0.00000, 0.00000, 0.00000, 0.00000)");
                break;
            default:
                return Error(p.Tag(), kBadProperty, f3);  // a node, not a value
        }
    }
    Data(p.Tag(), out);
}

void Engine::CmdSetProp(const ParsedLine& p) {
    struct Change {
        int tool;
        Param param;
        double value;
    };
    // The first loop only checks and collects, and the second one applies. A bad second property
    // therefore leaves the first one unchanged too.
    std::vector<Change> changes;
    for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
        const std::optional<PropertyPath> path = ReadPropertyPath(p.Text(p.nodes[i]));
        if (!path) return Error(p.Tag(), kBadProperty, "SetProp");
        const int tool = PropertyTool(*path);
        if (const int code = CheckPropertyTool(*path, tool); code != 0) {
            return Error(p.Tag(), code, "SetProp");
        }
        // Only a parameter's Act (or the bare parameter) is settable.
        const bool settable =
            path->what == PropertyPath::What::kParam &&
            (path->field == PropertyPath::Field::kBare || path->field == PropertyPath::Field::kAct);
        const Node& value = p.nodes[i + 1];
        if (!settable || value.kind != NodeKind::kNumber) {
            return Error(p.Tag(), kBadArgument, "SetProp");
        }
        changes.push_back({tool, path->param, value.number});
    }
    for (const Change& c : changes) {
        ParamValues& v = tools_[c.tool].Of(c.param);
        // An out-of-range value is clamped and kept, and reported as well: with limits 1 and 100,
        // a value of 150 sets Act to 100 and sends kArgumentOutOfRange. The loop then goes on with
        // the remaining changes.
        v.act = std::min(std::max(c.value, v.min), v.max);
        if (v.act != c.value) Error(p.Tag(), kArgumentOutOfRange, "SetProp");
    }
    StateHasChanged();
}

// Sends one Data line for each property below the path, holding the quoted name and the quoted
// type. A path that fits the grammar is still refused if its tool fails CheckPropertyTool.
void Engine::CmdEnumProp(const ParsedLine& p, bool all) {
    const std::string_view f3 = all ? "EnumAllProp" : "EnumProp";
    const std::optional<PropertyPath> path = ReadPropertyPath(p.Text(p.nodes[0]));
    if (!path) return Error(p.Tag(), kBadProperty, f3);
    if (const int code = CheckPropertyTool(*path, PropertyTool(*path)); code != 0) {
        return Error(p.Tag(), code, f3);
    }
    for (const auto& [name, type] : EnumerateProperties(*path, all)) {
        Data(p.Tag(), Quoted(name) + ", " + Quoted(type));
    }
}

// The first tool with the name decides the result. index is set only on success; BaseTool is
// reported as not found unless allowBase is set, which CmdTool does for FindTool alone.
int Engine::ToolByName(const ParsedLine& p, int& index, bool allowBase) const {
    const std::string_view name = p.Text(p.nodes[0]);
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (tools_[i].name != name) continue;
        if (tools_[i].kind == Tool::Kind::kUnDef) return kToolNotDefined;
        if (tools_[i].kind == Tool::Kind::kBase && !allowBase) return kToolNotFound;
        index = static_cast<int>(i);
        return 0;
    }
    return kToolNotFound;
}

// The one way by which the commands here make a tool active. ResetActs also runs when index is
// already the active tool, so selecting it again is not a no-op. LoadState sets active_ without
// coming through here, and so keeps the Act values it has read.
void Engine::ActivateTool(int index, bool reportMove) {
    active_ = index;
    tools_[index].ResetActs();
    userEnabled_ = false;
    SelectTool(index);
    if (reportMove) ReportMove();
    StateHasChanged();
}

void Engine::CmdTool(const ParsedLine& p, std::string_view name) {
    const std::string tag(p.Tag());
    if (name == "EnumTools") {
        for (const Tool& tool : tools_) {
            if (tool.Listed()) Data(tag, Quoted(tool.name));
        }
        return;
    }
    int index = -1;
    const bool find = name == "FindTool";
    if (const int code = ToolByName(p, index, find); code != 0) {
        if (find) found_ = UnDefIndex();
        return Error(tag, code, name);
    }
    const Tool& current = tools_[active_];
    const Tool& wanted = tools_[index];
    // Tools that share a physical number can be swapped without the machine: two entries with
    // physical 2 count as the same, while negative numbers never match each other.
    const bool samePhysical =
        index == active_ || (wanted.physical >= 0 && wanted.physical == current.physical);
    if (find) {
        found_ = index;
    } else if (name == "SetTool") {
        ActivateTool(index, true);
    } else if (name == "ChangeTool") {
        // Switching to a tool of kind kNone needs no machine action either, so it takes effect at
        // once.
        if (samePhysical || wanted.kind == Tool::Kind::kNone) return ActivateTool(index, true);
        userEnabled_ = false;
        // The pending index and the wait state are set before the request, so they are in place
        // whatever the machine does during the call. active_ keeps the old tool until the change
        // is completed elsewhere.
        pendingTool_ = index;
        wait_ = Wait::kToolChange;
        // Nothing is answered here, since the command is still waiting on the machine.
        machine_.RequestToolChange(wanted);
    } else if (samePhysical || wanted.kind == Tool::Kind::kNone) {
        Data(tag, "ChangeToolAction(Switch, X(0.00000), Y(0.00000), Z(0.00000))");
    } else {
        // The position is given in the selected coordinate system, as a GoTo target would be.
        const Vec3 here = chain_.ToFrame(csy_, CurrentPosition());
        Data(tag, "ChangeToolAction(MoveMan, " + NumberItem("X", here.x) + ", " +
                      NumberItem("Y", here.y) + ", " + NumberItem("Z", here.z) + ")");
    }
}

}  // namespace ippd
