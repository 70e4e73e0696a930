#include "outside/ippd/engine_state.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "outside/ippd/engine.h"
#include "outside/ippd/engine_csy.h"
#include "outside/ippd/engine_properties.h"

namespace ippd {
namespace {

// Shortest text that reads back as the same double, for the state file.
std::string Exact(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool ReadDouble(const std::string& text, double& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

}  // namespace

std::string SaveState(const Engine& engine) {
    std::ostringstream out;
    out << "tool " << engine.ActiveTool().name << "\n";
    out << "csy " << CsyName(engine.SelectedCsy()) << "\n";
    for (int i = 0; i < kCsyCount; ++i) {
        const auto csy = static_cast<Csy>(i);
        if (!HasTransformation(csy)) continue;
        const Transformation& t = engine.Chain().Of(csy);
        out << "transform " << CsyName(csy) << " " << Exact(t.origin.x) << " " << Exact(t.origin.y)
            << " " << Exact(t.origin.z) << " " << Exact(t.theta) << " " << Exact(t.psi) << " "
            << Exact(t.phi) << "\n";
    }
    for (const Tool& tool : engine.Tools()) {
        if (tool.kind == Tool::Kind::kUnDef) continue;
        for (int p = 0; p < kParamCount; ++p) {
            out << "act " << tool.name << " " << ParamPath(static_cast<Param>(p)) << " "
                << Exact(tool.params[p].act) << "\n";
        }
    }
    return out.str();
}

bool Engine::LoadState(std::string_view text) {
    std::vector<Tool> tools = tools_;
    int active = active_;
    Csy csy = csy_;
    CsyChain chain = chain_;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind) || kind.front() == '#') continue;
        if (kind == "tool") {
            std::string name;
            words >> name;
            for (std::size_t i = 0; i < tools.size(); ++i) {
                if (tools[i].name == name && tools[i].kind != Tool::Kind::kBase) {
                    active = static_cast<int>(i);
                }
            }
        } else if (kind == "csy") {
            std::string name;
            words >> name;
            const std::optional<Csy> c = CsyByName(name);
            if (!c || !Selectable(*c)) return false;
            csy = *c;
        } else if (kind == "transform") {
            std::string name, v[6];
            words >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
            const std::optional<Csy> c = CsyByName(name);
            double d[6];
            for (int i = 0; i < 6; ++i) {
                if (!ReadDouble(v[i], d[i])) return false;
            }
            if (!c || !HasTransformation(*c) || ReadTransformation(d, chain.Of(*c)) != 0)
                return false;
        } else if (kind == "act") {
            std::string name, path, value;
            words >> name >> path >> value;
            double act = 0.0;
            if (!ReadDouble(value, act)) return false;
            for (Tool& tool : tools) {
                if (tool.name != name) continue;
                for (int p = 0; p < kParamCount; ++p) {
                    if (path != ParamPath(static_cast<Param>(p))) continue;
                    ParamValues& v = tool.params[p];
                    v.act = std::min(std::max(act, v.min), v.max);
                }
            }
        } else {
            return false;
        }
    }
    tools_ = std::move(tools);
    active_ = active;
    csy_ = csy;
    chain_ = chain;
    return true;
}

}  // namespace ippd
