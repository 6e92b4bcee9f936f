#pragma once
#include <Eigen/SparseCore>

namespace tolv::solver {

// Adds s to every diagonal entry of the square sparse matrix H, inserting a
// missing diagonal entry first (with value 0). H ends up compressed.
void shift_spmat(Eigen::SparseMatrix<double, Eigen::ColMajor, int>& H, double s);

}  // namespace tolv::solver
