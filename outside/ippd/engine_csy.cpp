/*
 * Turns the arguments of a command line into frames and targets. ReadTarget fills the axes a line
 * leaves out from CurrentPosition, seen in the selected system csy_, while CmdCsy reads or changes
 * csy_ and the transformations held in chain_. ReadTransformation is the gate for new
 * transformation values, both here and when LoadState reads them from the state file. The two
 * readers report trouble as a non-zero code, and CmdCsy turns such a code into the answer to the
 * client.
 */
#include "outside/ippd/engine_csy.h"

#include <cmath>

#include "outside/ippd/encode.h"
#include "outside/ippd/engine.h"
#include "outside/ippd/errors.h"

namespace ippd {

int ReadTransformation(const double v[6], Transformation& out) {
    // A NaN fails both comparisons in WithinLimit and is refused like a value that is too large;
    // the negated theta test below catches it the same way.
    for (int i = 0; i < 3; ++i) {
        if (!WithinLimit(v[i], kMaxLength)) return kBadArgument;
    }
    if (!(v[3] >= 0.0 && v[3] <= 180.0)) return kThetaOutOfRange;
    if (!WithinLimit(v[4], kMaxAngle) || !WithinLimit(v[5], kMaxAngle)) return kBadArgument;
    // Written only after every value has passed, so a caller may hand in a live transformation and
    // still have the old one after an error.
    out = {{v[0], v[1], v[2]}, v[3], NormalisedAngle(v[4]), NormalisedAngle(v[5])};
    return 0;
}

// A readout wins over the nominal position, which is taken as coordinates in csy_ and converted;
// with neither, the result is the origin.
Vec3 Engine::CurrentPosition() const {
    if (lastReadout_) return *lastReadout_;
    return lastNominal_ ? chain_.FromFrame(csy_, *lastNominal_) : Vec3{};
}

int Engine::ReadTarget(const ParsedLine& p, bool ptmeas, Vec3& target, std::optional<Vec3>& ijk) {
    std::optional<double> axes[3];
    ijk.reset();
    for (std::uint32_t i = 0; i < p.End(ParsedLine::kTop); i = p.NextSibling(i)) {
        const std::string_view name = p.Text(p.nodes[i]);
        const std::uint32_t values = p.ChildCount(i);
        // The children of node i lie directly behind it, up to its end, so i + 1 is the first
        // argument once this check has passed.
        auto numbers = [&](std::size_t count) {
            if (values != count) return false;
            for (std::uint32_t c = i + 1; c < p.nodes[i].end; ++c) {
                if (p.nodes[c].kind != NodeKind::kNumber) return false;
            }
            return true;
        };
        const int axis = name == "X" ? 0 : name == "Y" ? 1 : name == "Z" ? 2 : -1;
        if (axis >= 0) {
            if (axes[axis]) return kIncorrectArguments;
            if (!numbers(1)) return kBadArgument;
            axes[axis] = p.nodes[i + 1].number;
        } else if (name == "IJK") {
            if (!ptmeas) return kBadContext;
            if (ijk) return kIncorrectArguments;
            if (!numbers(3)) return kIncorrectArguments;
            ijk = Vec3{p.nodes[i + 1].number, p.nodes[i + 2].number, p.nodes[i + 3].number};
        } else if (name == "R" || name == "Tool.A" || name == "Tool.B" || name == "Tool.C") {
            return kArgumentNotSupported;
        } else {
            return kBadArgument;
        }
    }
    if (!axes[0] && !axes[1] && !axes[2]) return kIncorrectArguments;
    // Beyond a double's range, or beyond any reach of an arm.
    for (const std::optional<double>& a : axes) {
        if (a && !WithinLimit(*a, kMaxLength)) return kOutOfMachineVolume;
    }
    if (ijk && !(std::isfinite(ijk->x) && std::isfinite(ijk->y) && std::isfinite(ijk->z))) {
        return kBadArgument;
    }
    // Axes left out keep where the probe is.
    const Vec3 here = chain_.ToFrame(csy_, CurrentPosition());
    // With the probe at (1, 2, 3) in the selected frame, X(10) alone gives the target (10, 2, 3).
    target = {axes[0].value_or(here.x), axes[1].value_or(here.y), axes[2].value_or(here.z)};
    if (ijk && ijk->Norm() == 0.0) return kVectorHasNoNorm;
    return 0;
}

void Engine::CmdCsy(const ParsedLine& p, std::string_view name) {
    const std::string tag(p.Tag());
    if (name == "GetCoordSystem") {
        return Data(tag, std::string("CoordSystem(") + CsyName(csy_) + ")");
    }
    const std::optional<Csy> csy = CsyByName(p.Text(p.nodes[0]));
    if (name == "SetCoordSystem") {
        if (!csy || !Selectable(*csy)) return Error(tag, kBadArgument, name);
        csy_ = *csy;
        ReportMove();
        return StateHasChanged();
    }
    if (!csy || !HasTransformation(*csy)) return Error(tag, kBadArgument, name);
    Transformation& t = chain_.Of(*csy);
    if (name == "GetCsyTransformation") {
        const double v[] = {t.origin.x, t.origin.y, t.origin.z, t.theta, t.psi, t.phi};
        return Data(tag, NumberItem("GetCsyTransformation", v, 6));
    }
    double values[6];
    for (int i = 0; i < 6; ++i) values[i] = p.nodes[i + 1].number;
    if (const int code = ReadTransformation(values, t); code != 0) return Error(tag, code, name);
    // A transformation off the chain of the selected system leaves the coordinates seen in that
    // system as they were, so no move is reported.
    if (CsyChain::OnChainOf(*csy, csy_)) ReportMove();
    StateHasChanged();
}

}  // namespace ippd
