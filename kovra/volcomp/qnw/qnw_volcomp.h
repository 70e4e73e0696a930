#pragma once
// QnwVolcomp: compensation method 14, the grid map "comp.dat".
//
// The error tables of the map are looked up at the position's X, Y and Z and
// combined with the probe vector, by the map's model type, into three error
// values; they are subtracted from a machine reading (CompensateFromCMM) or
// added to a corrected position (CompensateToCMM). Neither direction
// iterates. The compensation calls only read the map, so they may overlap
// each other but not a load; the driver makes them from the arm reader
// thread only.

#include <memory>

#include "kovra/volcomp/qnw/comp_map.h"
#include "kovra/volcomp/volcomp.h"

class QnwVolcomp : public Volcomp {
public:
    // Creates the map; without memory for it the method loads nothing.
    QnwVolcomp();
    ~QnwVolcomp() override;

    // Reads the map (fileName: "comp.dat" from the factory; null or empty
    // means the same). Returns the map reader's result: 1 loaded; 0 or less
    // when the map could not be used, after host message 44163 and message
    // box 44342. arm2CompMode is not used.
    int LoadCompensation(const wchar_t* fileName, int arm2CompMode) override;
    // probe: the tip's vector in millimetres; volOffset is subtracted from it
    // before the model uses it. in and out may be the same point.
    void CompensateFromCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;
    void CompensateToCMM(CPoint3 probe, CPoint3* in, CPoint3* out) override;

    // The map, or null when it could not be created.
    const CompMap* Map() const { return map.get(); }

private:
    std::unique_ptr<CompMap> map;
};
