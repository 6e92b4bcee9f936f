#pragma once
// Absolute thresholds below which a quantity of unit-sized data counts as
// zero. Each is written here once; the code names them instead of the number.

namespace tolv {

// A length, area, determinant or misfit at or below this is treated as zero
// (degenerate edges and faces, folded charts, points snapped together).
constexpr double zero_tolerance = 1e-10;

// Rounding noise: a determinant, coefficient or difference this small is no
// different from zero in double precision (the default eps of the meshes).
constexpr double round_off_tolerance = 1e-15;

// A quantity below this share of its own scale (a product of lengths, a
// trace, a span of values) is rounding noise: a zero relative to that scale.
constexpr double relative_round_off = 1e-12;

// A positive floor for a divisor, a scale or a diagonal entry that may be
// zero: quotients stay finite and the entry stays positive.
constexpr double tiny_positive = 1e-300;

}  // namespace tolv
