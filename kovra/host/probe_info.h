#pragma once
// One probe record as the arm library reports it and the host stores it.

struct ProbeInfo {
    unsigned char Renishaw = 0;  // non-zero: a Renishaw touch probe
    double Length = 0.0;         // millimetres
    double Radius = 0.0;         // millimetres
};

constexpr int kProbeCount = 5;
