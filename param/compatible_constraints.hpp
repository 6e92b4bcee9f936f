#pragma once
// Greedy choices of integer-grid constraints: integer values of variables,
// the held coordinate of aligned edges and the turns of seam edges. The
// candidates are tried by increasing error (how far the current values are
// from satisfying them) and kept only when the sparse Gaussian elimination
// finds them compatible with everything accepted so far. The accumulated row
// system (A, b) is the caller's: it holds the reduced form of every equation
// accepted, by this call or earlier ones, and is replaced only on success.
// Messages go to the standard output.
#include <cstddef>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"
#include "param/seam_constraints.hpp"

namespace tolv {
namespace morse {

// The failure codes of the builders below.
namespace compatible_code {
constexpr int misfit = 1;        // an input names what is not there or does not fit
constexpr int incompatible = 1;  // an equality contradicts the constraints
constexpr int open_edges = 1;    // cut edges left without a valid transition
}  // namespace compatible_code

// Integer values for the candidate variables not yet fixed (fixed[i] != 1):
// the five values round(x) − 2 .. round(x) + 2 of each, by |value − x|,
// each tried as a fix (appended to fix_funcs) against f2, f1 (either may be
// empty) and all fix functions together; an incompatible fix is removed
// again. The first value is tried whatever its error; after it insertion
// ends at the first candidate whose error reaches threshold or whose
// variable is fixed already. Fixed candidates get fixed[i] = 1. A candidate
// whose value is not finite is left out. 1 (with a line, nothing changed)
// when fixed does not have one entry per candidate or a variable is not
// below nx and x's size; else 0.
int build_integer_var_funcs(size_t nx, const lc_func_ptr& f1, const lc_func_ptr& f2,
                            const std::vector<size_t>& candidates, const pelmora::matrix::matrix<double>& x,
                            double threshold, std::vector<size_t>& fixed,
                            const std::shared_ptr<lc_func_list>& fix_funcs);

// Per aligned edge (a, b) the equation of its held coordinate (u when
// |Δv| > |Δu|, else v) merged into (A, b), or the other coordinate's when
// that one is incompatible; the held coordinate's two variables join
// `aligned` in both cases. An edge whose ends are one cut vertex changes
// nothing. 1 when an edge fits neither coordinate (the edges before it stay
// merged) or names a cut vertex outside cut_uv (with a line); else 0.
int build_align_linear_funcs_with_equal_and_compatible_test(size_t nx,
                                                            const std::vector<std::pair<size_t, size_t>>& edges,
                                                            const pelmora::matrix::matrix<double>& cut_uv,
                                                            linear_cons_rows& A, std::vector<double>& b,
                                                            std::set<size_t>& aligned);

// Patch by patch, the turns of the patch's seam edges without a type (above
// 3), each patch with its own candidates by increasing error: a candidate's
// transition rows are merged into (A, b) when compatible and its turn goes
// into types. Once one edge of a patch is accepted, the patch ends at the
// first candidate whose error reaches threshold or whose edge it accepted
// already. Edges with a side of length 0 get no candidate and are counted.
// nx = the size of cut_uv. 1 (with a line, nothing changed) when types does
// not have one entry per seam edge or a patch names an edge outside the
// seam; else 0.
int build_trans_funcs_with_patch_and_compatible_test(const std::vector<cut_edge>& seam,
                                                     const std::vector<std::vector<size_t>>& patches,
                                                     const pelmora::matrix::matrix<double>& cut_uv, double threshold,
                                                     std::vector<size_t>& types, linear_cons_rows& A,
                                                     std::vector<double>& b);

// Turns for the whole seam (types reset to all 5 first), inserted in batches:
// the batch size starts at 10, doubles after a compatible batch and halves
// after an incompatible one, whose candidates go back into the heap; a
// refused single candidate is dropped. Edges with a side of length 0 get no
// candidate and are counted. One line per seam edge with its type, then 0
// with "-- Everything is OK !!!", or 1 with an error line counting the edges
// left without a type.
int build_trans_funcs_with_compatible_test(const std::vector<cut_edge>& seam,
                                           const pelmora::matrix::matrix<double>& cut_uv, std::vector<size_t>& types,
                                           linear_cons_rows& A, std::vector<double>& b);

}  // namespace morse
}  // namespace tolv
