#pragma once
// Least-squares energies of the integer-grid parameterisation: fixed values,
// integer rounding, agreement of the copies of seam vertices and alignment
// of edges with iso-lines. Each is Σ (w · f_row)² over its n terms with w =
// √(1/n), so energies of different sizes weigh alike. Without a term a
// builder prints why (where stated) and leaves out as it was.
#include <cstddef>
#include <utility>
#include <vector>

#include "param/seam_constraints.hpp"

namespace tolv {
namespace morse {

// The failure code of the energies below.
namespace constraint_energy_code {
constexpr int build = 1;  // the constraint functions cannot be built
}  // namespace constraint_energy_code

// Σ (x[i] − value)² / n over the fixes; "-- There is no fix vert!!!" when
// there is none. Returns 0.
int build_fix_energy(size_t nx, const std::vector<std::pair<size_t, double>>& fixes, lc_func_ptr& out);

// Σ sin²(π x[i]) / n; "-- There is no singularity." for an empty list.
// Returns 0.
int build_sing_round_energy(size_t nx, const std::vector<size_t>& vars, lc_func_ptr& out);

// One cc_equal_func term per distinct pair of copies of a seam end (min,
// max), in pair order; "-- There is no cut edges vertices pair !!!" when the
// seam is empty. Returns 0.
int build_seam_cut_energy(size_t nx, const std::vector<cut_edge>& seam, lc_func_ptr& out);

// The alignment constraints of the matching builder as an energy; 1 when the
// builder fails (ends rounding to different integers), else 0. The first
// prints "-- There is no align funcs." when the builder made nothing.
int build_align_linear_energy_with_fix_and_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                                 const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);
int build_align_linear_energy_with_fix(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                       const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);
int build_align_linear_energy_with_equal(size_t nx, const std::vector<std::pair<size_t, size_t>>& edges,
                                         const pelmora::matrix::matrix<double>& cut_uv, lc_func_ptr& out);

}  // namespace morse
}  // namespace tolv
