#pragma once
// EvaluateVolComp: the error model of the EPT method.
//
// For one position it interpolates each axis's six errors (three
// translations, three rotations) in that axis's table at the axis's own
// coordinate, combines the rotations with lever arms that depend on how the
// machine's axes are stacked, and adds the resulting displacement of the probe
// tip to the position (forward, correcting a reading) or subtracts it
// (reverse). The ARM number in the X header picks one of four models for the
// 251-point tables; every other case uses the 51-point model. Machine type 1
// also corrects the yaw of a doubly driven X axis from the sync values.
//
// Writes its trace to the debug log with Printf on every call (up to
// thirteen lines). Keeps everything in the call and only reads the tables, so
// calls on any threads do not affect each other.

#include "kovra/volcomp/ept/compens_tables.h"

// The ARM number, the model selector of the X header (its third parameter,
// rounded as the evaluation rounds it), and the old-layout variant code of
// the Y header. A value no int holds (not a number, infinite, huge) gives 0,
// which names no model.
int EptArmNumber(const CompensTables& tables);
int EptLayoutCode(const CompensTables& tables);
// Whether the evaluation uses the 251-point tables: the new layout with an
// ARM number 1 to 4. Otherwise it uses the 51-point model.
bool EptUsesNewModel(const CompensTables& tables);

// probe: the probe tip vector (mm). values: x, y, z in the tables' frame (mm)
// and s, the position of the second X drive (mm); read and written. s changes
// only in the reverse direction of type 1 with valid sync values.
void EvaluateVolComp(const CompensTables& tables, const double probe[3], double values[4],
                     bool forward);

// The same with the current process-wide set.
void EvaluateVolComp(const double probe[3], double values[4], bool forward);
