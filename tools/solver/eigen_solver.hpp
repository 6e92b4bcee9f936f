#pragma once
// Start values for the periodic-field solvers: the unit vector that makes a
// function's linearisation smallest (an eigenvector of the smallest eigenvalue
// of J^T J), found by inverse iteration with a sparse Cholesky factor.
#include <Eigen/SparseCore>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace tolv::morse {

using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// Inverse iteration (at most 20 steps) on A = s^2 J^T J + 1e-12 I from a
// pseudo-random unit start drawn with the C library's rand() (one draw per
// column of J, never seeded: every run draws the same sequence). w receives
// J.cols() values. Returns 0, or 1 after an error line when A cannot be
// factorised even with a larger diagonal shift, or a solve fails.
int smallest_eigenvector(const sparse_matrix& J, double s, std::vector<double>& w);

// Solves (s^2 J^T J + H + 1e-12 I) x = h once, where H has 1 on the diagonal
// of every held variable and h holds the held values: x minimises
// s^2 |J x|^2 + sum over held k of (x_k - held[k])^2 + 1e-12 |x|^2. Held
// indices must be below J.cols(). x receives J.cols() values. 0, or 1 after
// an error line as above.
int solve_pulled_towards(const sparse_matrix& J, double s,
                         const std::unordered_map<size_t, double>& held, std::vector<double>& x);

}  // namespace tolv::morse
