#pragma once
// Tools and their properties: the records a client sees (BaseTool, RefTool,
// NoTool, UnDefTool and the arm's probes) and the parameter blocks GoToPar
// and PtMeasPar with their Act, Def, Max and Min values.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/ippd/csy.h"

namespace ippd {

// One probe of the arm's probe table.
struct Probe {
    std::string name;     // "Ball6mm"
    std::string id;       // serial or calibration id
    double radius = 0.0;  // calibrated ball radius, mm
    double length = 0.0;  // flange to ball centre, mm
};

enum class Param {
    kGoToSpeed,
    kGoToAccel,
    kPtMeasSpeed,
    kPtMeasAccel,
    kApproach,
    kSearch,
    kRetract,
};
inline constexpr int kParamCount = 7;

enum class Block { kGoToPar, kPtMeasPar };

struct ParamValues {
    double act = 0.0, def = 0.0, max = 0.0, min = 0.0;
};

struct Tool {
    enum class Kind { kBase, kRef, kNone, kUnDef, kProbe };
    Kind kind = Kind::kProbe;
    std::string name;
    std::string id;
    double radius = 0.0;
    double length = 0.0;
    int physical = -1;  // index of the arm's probe it is, -1 for none
    std::array<ParamValues, kParamCount> params{};

    ParamValues& Of(Param p) { return params[static_cast<int>(p)]; }
    const ParamValues& Of(Param p) const { return params[static_cast<int>(p)]; }
    bool Listed() const { return kind != Kind::kBase && kind != Kind::kUnDef; }
    // Every Act back to its Def, as a tool change does.
    void ResetActs();
};

// The default limits, held by BaseTool and copied into every tool.
std::array<ParamValues, kParamCount> DefaultParams();

// A site's own name for one of the arm's probes: NAME=PROBE, where PROBE is
// the probe's default name ("Ball6mm", "Ball6mm_2") or its number in the
// arm's probe table (1 for the first).
struct SiteTool {
    std::string name;
    std::string probe;
};

// NAME=PROBE lines (blank lines and lines starting with '#' skipped) added
// to tools; false with the line and the reason in why. A name is printable
// ASCII without spaces, '"' or '='.
bool ReadSiteTools(std::string_view text, std::vector<SiteTool>& tools, std::string& why);
// Empty, or why the site's names cannot be given to probes: a probe the arm
// does not have, a name given twice, a name of the protocol's own tools.
std::string CheckSiteTools(const std::vector<Probe>& probes, const std::vector<SiteTool>& site);

// BaseTool, RefTool, NoTool, UnDefTool, then the probes (records with a
// radius of 0 are unused and left out; a repeated name gets "_2", "_3"...).
// A probe the site names is listed under the site's names instead, in the
// order given, each the same physical probe. RefTool is a reference record
// with the first probe's geometry.
std::vector<Tool> MakeToolTable(const std::vector<Probe>& probes,
                                const std::vector<SiteTool>& site = {});

// A property path read: Tool.PtMeasPar.Search.Max, FoundTool.Name,
// GoToPar.Speed (a bare GoToPar or PtMeasPar means Tool's).
struct PropertyPath {
    bool found = false;  // FoundTool rather than Tool
    enum class What {
        kTool,  // Tool itself
        kName,
        kId,
        kBlock,
        kParam,
        kAvrRadius,
        kAlignment,
        kCollisionVolume,
        kAlignmentVolume,
    };
    What what = What::kTool;
    Block block = Block::kGoToPar;
    Param param = Param::kGoToSpeed;
    enum class Field { kBare, kAct, kDef, kMax, kMin };
    Field field = Field::kBare;
};

// The path, or nothing for a path this server does not have (0510).
std::optional<PropertyPath> ReadPropertyPath(std::string_view path);

// The children EnumProp lists for the node at path, as (name, type) pairs;
// EnumAllProp's descendants with their dotted paths when all is set.
std::vector<std::pair<std::string, std::string>> EnumerateProperties(const PropertyPath& path,
                                                                     bool all);

}  // namespace ippd
