#pragma once
// Linear constraint rows and their sparse Gaussian elimination. A row is a
// list of (variable index, coefficient) with strictly increasing indices; a
// row system is a vector of shared rows A with right-hand sides b, meaning
// A[i] · x = b[i]. Everything returns 0 for success and 1 for failure.
#include "tools/solver/math_func.hpp"

#include <cstddef>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace tolv {
namespace morse {

typedef std::list<std::pair<size_t, double>> linear_cons_row;
typedef std::vector<std::shared_ptr<linear_cons_row>> linear_cons_rows;
typedef std::shared_ptr<qorin::math_func::math_func_t<double, int>> lc_func_ptr;
typedef std::vector<lc_func_ptr> lc_func_list;

// The failure codes of the eliminations here and in gauss_jordan.hpp.
namespace elimination_code {
constexpr int misfit = 1;        // the rows and right-hand sides do not fit
constexpr int incompatible = 1;  // the constraints contradict each other
}  // namespace elimination_code

// Every coefficient of row times a (eps is not used). Returns 0.
int list_scale(linear_cons_row& row, double a, double eps);

// dst := dst − a · src, then every entry of dst with |coefficient| < eps is
// removed (an entry equal to eps stays). Returns 0.
int list_minus(const linear_cons_row& src, double a, linear_cons_row& dst, double eps);

// A coefficient of a constraint row below this in size is zero in the
// elimination.
constexpr double elimination_zero = 1e-8;

// The forward phase of the elimination on rows k = 0 .. n−1: an empty row is
// passed over; otherwise the non-empty row among k .. n−1 with the smallest
// leading index (the earliest on ties) is swapped into place k with its b,
// divided by its leading coefficient, and subtracted from every later row
// that starts with the same index (entries below 1e-8 dropped). Rows that
// become empty stay where they are. A and b must have the same length.
void gaussian_forward_phase(linear_cons_rows& A, std::vector<double>& b);

// Upper-triangular reduction in place: 0 when compatible, 1 (with a line on
// the error stream) when a row reads 0 = b with |b| > 1e-15, or when A and b
// differ in length. Each row empty on entry prints "-- Before appear one
// empty left row." on the standard output.
int gaussian_elimination_to_upper(linear_cons_rows& A, std::vector<double>& b);

// Merging form: reduces the non-empty rows of (A, b) followed by those of
// (A_new, b_new) and, on success, replaces (A, b) by the non-empty reduced
// rows (0). On an incompatible union, or lengths that differ, returns 1 and
// leaves A and b as they were. The rows of A_new are not changed.
int gaussian_elimination(const linear_cons_rows& A_new, const std::vector<double>& b_new, linear_cons_rows& A,
                         std::vector<double>& b);

// The equations f(x) = 0 as a row system: row r holds the Jacobian entries
// of f at zero with |value| > 1e-15, by increasing index, and b = −f(0).
// Returns 0.
int transform_lc_to_Ab(const lc_func_ptr& f, linear_cons_rows& A, std::vector<double>& b);

// out := a new linear_cons_func of nx variables with the rows of (A, b):
// empty rows are dropped, tiny coefficients (≤ 1e-15) too. Prints the
// reduced, kept and non-zero counts. 1 when a row reads 0 = b (|b| > 1e-10
// for an empty row, > 1e-15 for one emptied by dropping) or A and b differ
// in length (then out is left as it was), else 0.
int build_linear_constraints(size_t nx, const linear_cons_rows& A, const std::vector<double>& b, lc_func_ptr& out);

// out := the reduced equivalent of the linear function f, one row per
// independent equation, each starting with coefficient 1; 1 when the
// equations are incompatible (out unchanged).
int gaussian_reducing(const lc_func_ptr& f, lc_func_ptr& out);

}  // namespace morse
}  // namespace tolv
