#pragma once
// An eigenvector start of the periodic field that holds components at zero by
// vertex type instead of by a list of variables. Kept for comparison with the
// start of the psi solver; nothing in the pipeline calls it.
#include <cstddef>
#include <vector>

#include "matrix/matrix.hpp"
#include "psi/msc_func.hpp"

namespace tolv {
namespace morse {

namespace flagged_eigen_code {
constexpr int failed = 1;  // eigen_solver_with_flag: bad flags, scale or energy, or the factorisation or a solve
}  // namespace flagged_eigen_code

// energy: a function of the 4 x nv psi variables (variable 4v + c is
// component c of vertex v); flags: one vertex type per vertex. 'o' and 's'
// keep all four components, 'b' and 'f' hold component 3 at zero, 'c' holds
// components 1 to 3 at zero. With J the energy's Jacobian at X over the kept
// components, inverse iteration on A = scale J^T J + 1e-12 I (one CHOLMOD
// factorisation, the iterate normalised in the norm of A, at most 500 steps,
// stopping once A x - lambda x is at most 1e-10 in every entry) from an
// unseeded rand() start gives the kept components; the held ones become 0 and
// every column of X (one per flag) of length above 1e-10 is scaled to unit
// length. Prints a warning that this is not the start to use, then its
// progress ("-- new system nx : ", "-- tol : " per step, "-- set zero term : "
// ...). Returns 0; 1 after one error line, X untouched, for a flag outside the
// table ("-- [ ERROR ] Unknown type of vert flag: x"), a scale that is
// negative or not a number, an energy whose variable count is not 4 per flag,
// or when the factorisation or a solve fails.
int eigen_solver_with_flag(const psi_func_ptr& energy, double scale, const std::vector<char>& flags,
                           pelmora::matrix::matrix<double>& X);

}  // namespace morse
}  // namespace tolv
