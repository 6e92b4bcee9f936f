/*
 * Brings a sparse Eigen system to reduced row echelon form. It copies the matrix into sorted
 * constraint rows, runs the shared forward phase, then back-substitutes from the bottom row so
 * that every leading variable is cleared from the rows above. Only the non-empty rows are rebuilt
 * into the output matrix, and free marks the variables that lead no row. The lc_func_ptr overload
 * feeds a linear function through this path and keeps only the compatibility result.
 */
#include "param/gauss_jordan.hpp"

#include <cmath>
#include <iostream>

namespace tolv {
namespace morse {

namespace {

typedef Eigen::SparseMatrix<double, 0, int> sparse_t;
typedef Eigen::Matrix<double, -1, 1, 0, -1, 1> vector_t;

// Marks a column that leads no row yet.
constexpr size_t kNoRow = static_cast<size_t>(-1);

// Runs after the forward phase, which divides each pivot row by its leading coefficient; it only
// prints warnings and changes nothing.
void check_leading_terms(const linear_cons_rows& W)
{
  for (const auto& row : W) {
    if (row->empty()) continue;
    const double v = row->front().second;
    if (std::fabs(v) < elimination_zero) {
      std::cout << "-- [ WARNING ] appear first zero term !!!\n";
      for (const auto& e : *row) std::cout << " id: " << e.first << ", val: " << e.second << "|";
      std::cout << std::endl;
    }
    if (std::fabs(v - 1.0) > elimination_zero) std::cout << "-- [ WARNING ] one row not start with 1." << std::endl;
  }
}

// Back substitution, bottom row first: each row is scaled to start with 1,
// then reduced by every lower row whose leading index it holds. The lower
// rows are already reduced and start further right, so one walk along the
// row finds every such index. 1 on a row reading 0 = b with |b| > 1e-8.
int back_substitute(linear_cons_rows& W, std::vector<double>& c, size_t n)
{
  // row_of_lead[q] is the row whose leading index is q; it is filled bottom up, so it names only
  // rows that are already fully reduced.
  std::vector<size_t> row_of_lead(n, kNoRow);
  for (size_t i = W.size(); i-- > 0;) {
    linear_cons_row& row = *W[i];
    if (row.empty()) {
      if (std::fabs(c[i]) > elimination_zero) {
        std::cerr << "-- ERROR: Gaussian Elimination, conflicted constraints!"
                  << " big error " << std::fabs(c[i]) << std::endl;
        return elimination_code::incompatible;
      }
      continue;
    }
    const size_t q = row.front().first;
    const double v = row.front().second;
    if (std::fabs(v) < elimination_zero) {
      std::cout << "-- [ WARNING ] at eliminate row" << i + 1 << ", appear one zero term at first place.\n"
                << "               the value " << v << "\n               the value directly: " << v << std::endl;
    }
    list_scale(row, 1.0 / v, 0.0);
    c[i] = c[i] / v;
    size_t done = q;  // entries up to this index are free of lower leads
    for (auto it = row.begin(); it != row.end();) {
      if (it->first <= done || row_of_lead[it->first] == kNoRow) {
        ++it;
        continue;
      }
      const size_t j = row_of_lead[it->first];
      const double f = it->second;
      done = it->first;
      list_minus(*W[j], f, row, elimination_zero);
      c[i] = c[i] - f * c[j];
      // list_minus may insert and erase entries, so the walk restarts from the front, and done
      // skips what was handled. Example: row i is x0 + 2 x3 + x5 = 4 and the row leading at 3 is
      // x3 − x5 = 1, so f = 2 and row i becomes x0 + 3 x5 = 2.
      it = row.begin();
    }
    row_of_lead[q] = i;
  }
  return 0;
}

}  // namespace

int gaussian_elimination(const sparse_t& A, const vector_t& b, sparse_t& A_out, vector_t& b_out,
                         std::vector<char>& free)
{
  const size_t m = size_t(A.rows()), n = size_t(A.cols());
  if (size_t(b.size()) != m) {
    std::cerr << "-- [ ERROR ] Gaussian elimination: " << m << " rows but " << b.size() << " right-hand sides"
              << std::endl;
    return elimination_code::misfit;
  }
  linear_cons_rows W(m);
  for (auto& row : W) row = std::make_shared<linear_cons_row>();
  // A is column-major, so walking the columns in order appends each row's entries by increasing
  // index, the order the list operations need.
  for (int j = 0; j < A.outerSize(); ++j)
    for (sparse_t::InnerIterator it(A, j); it; ++it)
      if (std::fabs(it.value()) >= elimination_zero) W[size_t(it.row())]->emplace_back(size_t(j), it.value());
  std::vector<double> c(b.data(), b.data() + m);
  if (m > 0) {
    for (const auto& row : W)
      if (row->empty()) std::cout << "-- Before appear one empty left row." << std::endl;
    gaussian_forward_phase(W, c);
    check_leading_terms(W);
    if (back_substitute(W, c, n) != 0) return elimination_code::incompatible;
  }
  // Every variable starts free and is bound once it leads a kept row.
  free.assign(n, 1);
  std::vector<Eigen::Triplet<double, int>> entries;
  std::vector<double> rhs;
  size_t redundant = 0;
  for (size_t i = 0; i < m; ++i) {
    if (W[i]->empty()) {
      ++redundant;
      continue;
    }
    // Empty rows are skipped, so the output rows are numbered without gaps.
    const int r = int(rhs.size());
    if (std::fabs(W[i]->front().second - 1.0) <= elimination_zero) free[W[i]->front().first] = 0;
    for (const auto& e : *W[i]) entries.emplace_back(r, int(e.first), e.second);
    rhs.push_back(c[i]);
  }
  if (redundant > 0) std::cout << "-- redundant constraints   : " << redundant << std::endl;
  A_out.resize(int(rhs.size()), int(n));
  A_out.setFromTriplets(entries.begin(), entries.end());
  b_out = Eigen::Map<const vector_t>(rhs.data(), Eigen::Index(rhs.size()));
  return 0;
}

int gaussian_elimination(const lc_func_ptr& f)
{
  // Entries at or below 1e-15 that the row system leaves out would be dropped
  // by the matrix form (below 1e-8) all the same.
  linear_cons_rows A;
  std::vector<double> b;
  transform_lc_to_Ab(f, A, b);
  std::vector<Eigen::Triplet<double, int>> entries;
  for (size_t r = 0; r < A.size(); ++r)
    for (const auto& e : *A[r]) entries.emplace_back(int(r), int(e.first), e.second);
  sparse_t J(int(A.size()), int(f->nx()));
  J.setFromTriplets(entries.begin(), entries.end());
  sparse_t A_out;
  vector_t b_out;
  // The reduced system and free are local; only the compatibility code leaves this overload.
  std::vector<char> free(f->nx(), 0);
  return gaussian_elimination(J, Eigen::Map<const vector_t>(b.data(), Eigen::Index(b.size())), A_out, b_out, free);
}

}  // namespace morse
}  // namespace tolv
