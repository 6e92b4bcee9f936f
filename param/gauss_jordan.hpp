#pragma once
// Gauss–Jordan elimination of a sparse linear system to reduced row echelon
// form, and the compatibility test of a constraint function built on it.
#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <vector>

#include "param/gaussian_elimination.hpp"

namespace tolv {
namespace morse {

// A x = b (m rows, n columns; coefficients below 1e-8 are dropped) brought to
// reduced row echelon form: A_out and b_out hold its r non-empty rows, each
// starting with coefficient 1 and with zeros above every leading entry;
// free[j] is 0 for every variable that starts a row and 1 otherwise. A
// repeated row is counted as redundant. Returns 1 (with a line on the error
// stream, outputs untouched) when a row reads 0 = b with |b| > 1e-8 or b
// does not have m entries, else 0.
int gaussian_elimination(const Eigen::SparseMatrix<double, 0, int>& A, const Eigen::Matrix<double, -1, 1, 0, -1, 1>& b,
                         Eigen::SparseMatrix<double, 0, int>& A_out, Eigen::Matrix<double, -1, 1, 0, -1, 1>& b_out,
                         std::vector<char>& free);

// 0 when the equations f(x) = 0 of the linear function f are compatible, else
// 1: the form above on f's Jacobian J and b = −f(0) at zero.
int gaussian_elimination(const lc_func_ptr& f);

}  // namespace morse
}  // namespace tolv
