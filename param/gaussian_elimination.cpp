/*
 * Sparse Gaussian elimination on constraint rows kept as sorted lists. list_scale and list_minus
 * are the row operations, and gaussian_forward_phase picks pivots by smallest leading index
 * through an ordered set. gaussian_elimination_to_upper wraps the forward phase with tests for
 * rows reading 0 = b. The merging overload eliminates copies of an accumulated system plus new
 * rows and replaces the accumulated system only on success. transform_lc_to_Ab and
 * build_linear_constraints convert between a linear function and rows, and gaussian_reducing
 * chains them around the upper reduction.
 */
#include "param/gaussian_elimination.hpp"

#include <cmath>
#include <iostream>
#include <set>

#include "param/seam_residuals.hpp"
#include "tools/solver/get_qorinfunc_csc.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

const char* const kIncompatible = "-- [ ERROR ] Gaussian elimination error !!! not compatible!!!";

// One line and false when a row system's right-hand side does not have one
// entry per row.
bool same_length(size_t rows, size_t rhs)
{
  if (rows == rhs) return true;
  std::cerr << "-- [ ERROR ] Gaussian elimination: " << rows << " rows but " << rhs << " right-hand sides" << std::endl;
  return false;
}

}  // namespace

int list_scale(linear_cons_row& row, double a, double /*eps*/)
{
  for (auto& e : row) e.second *= a;
  return 0;
}

int list_minus(const linear_cons_row& src, double a, linear_cons_row& dst, double eps)
{
  auto d = dst.begin();
  // A merge of two sorted lists that keeps dst sorted: equal indices are combined, and a src index
  // missing from dst is inserted before the next larger index or appended. Example: dst = {(0, 1),
  // (2, 3)}, src = {(0, 1), (1, 2)} and a = 1 give {(1, −2), (2, 3)}, with index 0 cancelled and
  // erased.
  for (auto s = src.begin(); s != src.end();) {
    if (d == dst.end()) {
      dst.emplace_back(s->first, -a * s->second);
      ++s;
    } else if (d->first == s->first) {
      d->second = d->second - a * s->second;
      if (std::fabs(d->second) < eps)
        d = dst.erase(d);
      else
        ++d;
      ++s;
    } else if (d->first > s->first) {
      dst.emplace(d, s->first, -a * s->second);
      ++s;
    } else {
      ++d;
    }
  }
  // Inserted and appended entries are not size-checked during the walk, so tiny ones are removed
  // here.
  dst.remove_if([eps](const std::pair<size_t, double>& e) { return std::fabs(e.second) < eps; });
  return 0;
}

void gaussian_forward_phase(linear_cons_rows& A, std::vector<double>& b)
{
  // The non-empty rows not yet used as pivots, by (leading index, position):
  // the first is the next pivot, and the rows to reduce follow it.
  std::set<std::pair<size_t, size_t>> heads;
  for (size_t i = 0; i < A.size(); ++i)
    if (!A[i]->empty()) heads.emplace(A[i]->front().first, i);
  std::vector<size_t> same;
  for (size_t k = 0; k < A.size(); ++k) {
    if (A[k]->empty()) continue;
    // The pivot is the remaining row with the smallest leading index; it may sit after k.
    const size_t p = heads.begin()->second;
    heads.erase(heads.begin());
    // Row k moves to position p, so its set entry is rekeyed to keep (lead, position) accurate.
    if (p != k) {
      const size_t lead_k = A[k]->front().first;
      heads.erase({lead_k, k});
      heads.emplace(lead_k, p);
      std::swap(A[k], A[p]);
      std::swap(b[k], b[p]);
    }
    linear_cons_row& pivot = *A[k];
    const size_t lead = pivot.front().first;
    const double pv = pivot.front().second;
    b[k] = b[k] / pv;
    list_scale(pivot, 1.0 / pv, 0.0);
    // Each later row that starts at the pivot's index is reduced once.
    same.clear();
    // All rows sharing the lead are taken out before any is reduced; reduction cancels their
    // leading entry, so each returns with a larger lead or stays out when empty.
    while (!heads.empty() && heads.begin()->first == lead) {
      same.push_back(heads.begin()->second);
      heads.erase(heads.begin());
    }
    for (const size_t l : same) {
      const double f = A[l]->front().second;
      // Example: pivot x1 + 2 x2 = 3 and row 4 x1 + x2 = 5 give f = 4 and −7 x2 = −7.
      list_minus(pivot, f, *A[l], elimination_zero);
      b[l] = b[l] - f * b[k];
      if (!A[l]->empty()) heads.emplace(A[l]->front().first, l);
    }
  }
}

int gaussian_elimination_to_upper(linear_cons_rows& A, std::vector<double>& b)
{
  if (!same_length(A.size(), b.size())) return elimination_code::misfit;
  if (A.empty()) return 0;
  // Rows that are empty on entry are checked here, because the forward phase passes over empty
  // rows and never looks at their b.
  for (size_t i = 0; i < A.size(); ++i) {
    if (!A[i]->empty()) continue;
    std::cout << "-- Before appear one empty left row." << std::endl;
    if (std::fabs(b[i]) > tolv::round_off_tolerance) {
      std::cerr << kIncompatible << std::endl;
      return elimination_code::incompatible;
    }
  }
  gaussian_forward_phase(A, b);
  // Rows emptied by the elimination read 0 = b and need b within the round-off tolerance.
  for (size_t i = 0; i < A.size(); ++i) {
    if (A[i]->empty() && std::fabs(b[i]) > tolv::round_off_tolerance) {
      std::cerr << kIncompatible << " error " << b[i] << std::endl;
      return elimination_code::incompatible;
    }
  }
  return 0;
}

int gaussian_elimination(const linear_cons_rows& A_new, const std::vector<double>& b_new, linear_cons_rows& A,
                         std::vector<double>& b)
{
  if (!same_length(A.size(), b.size()) || !same_length(A_new.size(), b_new.size())) return elimination_code::misfit;
  // The work system holds copies: the accumulated rows first, so that they
  // stay the pivots of their leading indices.
  linear_cons_rows W;
  std::vector<double> c;
  W.reserve(A.size() + A_new.size());
  c.reserve(A.size() + A_new.size());
  // Rows are copied into new shared rows because the elimination edits rows in place, and the rows
  // of A_new and A must not change before success is known.
  const std::pair<const linear_cons_rows*, const std::vector<double>*> parts[2] = {{&A, &b}, {&A_new, &b_new}};
  for (const auto& part : parts) {
    const linear_cons_rows& rows = *part.first;
    const std::vector<double>& rhs = *part.second;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]->empty()) {
        // An empty incoming row with a non-zero right side fails at once, before A is touched.
        if (std::fabs(rhs[i]) > tolv::round_off_tolerance) return elimination_code::incompatible;
        continue;
      }
      W.push_back(std::make_shared<linear_cons_row>(*rows[i]));
      c.push_back(rhs[i]);
    }
  }
  if (gaussian_elimination_to_upper(W, c) != 0) return elimination_code::incompatible;
  A.clear();
  b.clear();
  for (size_t i = 0; i < W.size(); ++i) {
    if (W[i]->empty()) continue;
    A.push_back(W[i]);
    b.push_back(c[i]);
  }
  return 0;
}

int transform_lc_to_Ab(const lc_func_ptr& f, linear_cons_rows& A, std::vector<double>& b)
{
  const size_t nx = f->nx(), nf = f->nf();
  A.resize(nf);
  for (auto& row : A) row = std::make_shared<linear_cons_row>();
  b.assign(nf, 0.0);
  // The pattern gives one (row, variable) pair per possible Jacobian entry; eval at x = 0 fills
  // their values in pattern order.
  const std::unique_ptr<qorin::math_func::coo_pat<int>> pat(qorin::math_func::patt<int>(*f, 1));
  const std::vector<double> x0(nx, 0.0);
  if (pat) {
    std::vector<double> values(pat->nnz, 0.0);
    f->eval(1, x0.data(), qorin::math_func::coo2val_t<double, int>(0, pat.get(), values.data()), nullptr);
    // Positions come by increasing (row, variable), so each row is sorted.
    qorin::math_func::for_each_entry(*pat, [&](size_t p, const int* t) {
      if (std::fabs(values[p]) > tolv::round_off_tolerance) A[size_t(t[0])]->emplace_back(size_t(t[1]), values[p]);
    });
  }
  pelmora::matrix::matrix<double> X(nx), F;
  tolv::get_qorinfunc_val(*f, X, F);
  // For a linear f, f(x) = J x + f(0), so f(x) = 0 reads J x = −f(0).
  for (size_t r = 0; r < nf; ++r) b[r] = -F(r);
  return 0;
}

int build_linear_constraints(size_t nx, const linear_cons_rows& A, const std::vector<double>& b, lc_func_ptr& out)
{
  if (!same_length(A.size(), b.size())) return elimination_code::misfit;
  bool compatible = true;
  std::vector<linear_cons_func::row_type> rows;
  std::vector<double> rhs;
  size_t nnz = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    if (A[i]->empty()) {
      // An empty row with a non-zero b marks the set incompatible but does not stop the build; out
      // is still created and carries the flag.
      if (std::fabs(b[i]) > tolv::zero_tolerance) compatible = false;
      continue;
    }
    linear_cons_func::row_type row;
    for (const auto& e : *A[i])
      if (std::fabs(e.second) > tolv::round_off_tolerance) row.push_back(e);
    if (row.empty()) {
      if (std::fabs(b[i]) > tolv::round_off_tolerance) compatible = false;
      continue;
    }
    nnz += row.size();
    rows.push_back(std::move(row));
    rhs.push_back(b[i]);
  }
  const size_t kept = rows.size();
  std::cout << "-- reducing functions : " << A.size() - kept << "\n-- func number        : " << kept
            << "\n-- nnz                : " << nnz << std::endl;
  out = std::make_shared<linear_cons_func>(nx, std::move(rows), std::move(rhs), compatible);
  return compatible ? 0 : 1;
}

int gaussian_reducing(const lc_func_ptr& f, lc_func_ptr& out)
{
  linear_cons_rows A;
  std::vector<double> b;
  transform_lc_to_Ab(f, A, b);
  if (gaussian_elimination_to_upper(A, b) != 0) return elimination_code::incompatible;
  // Its return value is not consulted, so out is replaced whenever the upper reduction succeeds.
  build_linear_constraints(f->nx(), A, b, out);
  return 0;
}

}  // namespace morse
}  // namespace tolv
