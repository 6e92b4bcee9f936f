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

// The failure codes of the energies below.
namespace transition_code {
constexpr int misfit = 1;  // the inputs do not fit the seam or the unknowns
constexpr int build = 1;   // the transition functions cannot be built
}  // namespace transition_code

// Transitions of the seam edges of a known type (0..3), and of those of an
// unknown type (above 3) whose sides match a turn within thres: sides longer
// than 1e-8, lengths within 1 % of their sum, and the best turn's error
// (first smallest of transition_errors) below thres; that turn is written
// into types. Each transition_func has the weight 2/(l0 + l1). Every other
// edge gets a length_equal_func of weight 4/(l0 + l1)². types of another
// length than the seam is reset to all 5. transition_out := the
// concatenation of the transitions, length_out := the mean of the squared
// equal-length rows, each only when there is one. "-- there is no cut
// edge!!!" for an empty seam. Returns 0.
int build_trans_funcs_with_thres(size_t nx, const std::vector<cut_edge>& seam, double thres,
                                 const pelmora::matrix::matrix<double>& cut_uv, std::vector<size_t>& types,
                                 lc_func_ptr& transition_out, lc_func_ptr& length_out);

// Greedy choice of the turns of the seam edges of an unknown type: their
// four candidates, by increasing error, are tried one at a time against the
// transitions and the base constraints (which may be empty), a candidate
// staying in `transitions` when the whole set stays compatible. Insertion
// ends, once an edge is accepted, at the first candidate whose error reaches
// thres or whose edge is accepted already. The accepted turns go into types;
// the edges still unknown get equal-length terms (as above) in length_out.
// Edges whose turns have no error (a side of length 0) get no candidate;
// they and the degenerate edges are counted as skipped. 1 (with
// a line, nothing changed) when types does not have one entry per seam edge,
// else 0.
int build_trans_funcs_with_thres_and_compatible_test(size_t nx, const lc_func_ptr& base,
                                                     const std::vector<cut_edge>& seam, double thres,
                                                     const pelmora::matrix::matrix<double>& cut_uv,
                                                     std::vector<size_t>& types,
                                                     const std::shared_ptr<lc_func_list>& transitions,
                                                     lc_func_ptr& length_out);

// The transitions of build_trans_funcs_with_thres as the mean of their
// squared rows ("-- trans func number: " and the row count first), length_out
// passed through. Returns 0.
int build_trans_energy_with_thres(size_t nx, const std::vector<cut_edge>& seam, double thres,
                                  const pelmora::matrix::matrix<double>& cut_uv, std::vector<size_t>& types,
                                  lc_func_ptr& out, lc_func_ptr& length_out);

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
