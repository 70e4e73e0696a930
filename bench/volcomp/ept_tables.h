#pragma once
// EPT data files for the benchmarks: compens.dat for each error model and a
// SyncValue.dat, every entry non-zero so that every table is interpolated.

#include <cmath>
#include <filesystem>
#include <vector>

#include "tests/volcomp/comp_map_files.h"

namespace ept_bench {

// A table file for the model: 251 points from -2500 mm in 20 mm steps (51
// points from -500 mm for the old layout), every entry non-zero, so every
// axis is interpolated. arm 0 writes the old layout with ARM number 1 and
// layout code 2.
inline void WriteCompens(const std::filesystem::path& path, int arm) {
    const bool old = arm == 0;
    const int points = old ? 51 : 251;
    std::vector<double> values;
    for (int a = 0; a < 3; ++a) {
        // The old Z table runs downward from its start near the top (a start
        // equal to the limit's stored value would be refused).
        const double start = old ? (a == 2 ? 480.0 : -500.0) : -2500.0;
        const double negativeLimit = old ? 500.0 : 2500.0;
        const double parameter = a == 0 ? (old ? 1.0 : arm) : (a == 1 && old ? 2.0 : 1e-7);
        values.insert(values.end(), {0.0, 1e-7, 2e-7, parameter, negativeLimit, start, 3.0, 20.0});
        for (int c = 0; c < 6; ++c) {
            for (int i = 0; i < points; ++i)
                values.push_back((c < 3 ? 0.002 : 2.0) * std::sin(0.05 * i + a + c));
        }
    }
    compmap_test::WriteBinary(path, values);
}

inline void WriteSync(const std::filesystem::path& path) {
    std::vector<double> values(1506, 0.0);
    for (int i = 0; i < 251; ++i) values[static_cast<std::size_t>(i)] = 0.001 * std::cos(0.1 * i);
    values.push_back(1500.0);  // SyncS2X
    values.push_back(700.0);   // SyncX2C
    compmap_test::WriteBinary(path, values);
}

}  // namespace ept_bench
