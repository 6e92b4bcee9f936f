#pragma once
// Energies of the seam transitions of an integer-grid parameterisation. A
// seam edge whose two sides together are shorter than 1e-8 gets no term (its
// weights would be infinite); such edges are counted in the line "-- skipped
// degenerate cut edges: ". The functions built point into the seam, which
// must outlive them unchanged.
#include <cstddef>
#include <vector>

#include "param/seam_constraints.hpp"

namespace tolv {
namespace morse {

// Per seam edge i of m: quad_rot_func at the rotation pair t = nx/2 − m + i
// (summed with weight 1/m into rotation_out) and trans_func_with_nonlinear
// with weight 1/side_lengths[i] (squared with weight √(1/m) into
// trans_out). "-- there is no unfix cut edge." for an empty seam; 1 (with a
// line) when side_lengths or nx do not fit the seam, else 0.
int build_trans_energy_with_nonlinear(size_t nx, const std::vector<cut_edge>& seam,
                                      const std::vector<double>& side_lengths, lc_func_ptr& rotation_out,
                                      lc_func_ptr& trans_out);

// Σ_i (w_i (|d0|² − |d1|²))² with w_i = 1/(a_i² √m), a_i the mean side
// length. "-- There is no cut edge !!!" for an empty seam. Returns 0.
int build_length_equal_energy(size_t nx, const pelmora::matrix::matrix<double>& cut_uv,
                              const std::vector<cut_edge>& seam, lc_func_ptr& out);

// The transitions of build_trans_funcs as the mean of their squared rows; 1
// when that builder fails, else 0.
int build_trans_energy(size_t nx, const std::vector<cut_edge>& seam, const pelmora::matrix::matrix<double>& cut_uv,
                       const std::vector<size_t>& types, lc_func_ptr& out);

}  // namespace morse
}  // namespace tolv
