#include "tools/solver/normal_matrix.hpp"

#include "tools/solver/shift_spmat.hpp"

#include <omp.h>

#include <algorithm>
#include <cstddef>

namespace tolv::solver {

namespace {

using col_major = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// A compressed matrix by rows, each row's entries in ascending columns.
struct row_major_copy {
  std::vector<int> ptr, col;
  std::vector<double> val;

  explicit row_major_copy(const col_major& J)
  {
    const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
    const int* outer = J.outerIndexPtr();
    const int* inner = J.innerIndexPtr();
    const double* v = J.valuePtr();
    ptr.assign(static_cast<size_t>(rows) + 1, 0);
    for (int q = 0; q < outer[cols]; ++q) ++ptr[static_cast<size_t>(inner[q]) + 1];
    for (int k = 0; k < rows; ++k) ptr[k + 1] += ptr[k];
    col.resize(static_cast<size_t>(ptr[rows]));
    val.resize(col.size());
    std::vector<int> next(ptr.begin(), ptr.end() - 1);
    for (int j = 0; j < cols; ++j)
      for (int q = outer[j]; q < outer[j + 1]; ++q) {
        const int at = next[inner[q]]++;
        col[at] = j;
        val[at] = v[q];
      }
  }
};

// The lower triangle of column j of s^2 J^T J, rows ascending, appended to
// out_rows / out_values; sum and seen are scratch of one entry per column.
// Entry (i, j) sums J(k, i) J(k, j) over the entries k of column j in
// storage order, the first product assigned and the others added, as
// Eigen's product does.
int lower_column(const col_major& J, const row_major_copy& R, int j, double s, std::vector<double>& sum,
                 std::vector<int>& seen, std::vector<int>& found, std::vector<int>& out_rows,
                 std::vector<double>& out_values)
{
  const int* outer = J.outerIndexPtr();
  const int* inner = J.innerIndexPtr();
  const double* v = J.valuePtr();
  found.clear();
  for (int q = outer[j]; q < outer[j + 1]; ++q) {
    const double y = v[q];
    const int k = inner[q];
    const int* row_first = R.col.data() + R.ptr[k];
    const int* row_last = R.col.data() + R.ptr[k + 1];
    for (const int* r = std::lower_bound(row_first, row_last, j); r != row_last; ++r) {
      const int i = *r;
      const double x = R.val[static_cast<size_t>(r - R.col.data())];
      if (seen[i] != j) {
        seen[i] = j;
        sum[i] = x * y;
        found.push_back(i);
      } else {
        sum[i] += x * y;
      }
    }
  }
  std::sort(found.begin(), found.end());
  for (int i : found) {
    out_rows.push_back(i);
    double value = sum[i];
    value *= s;
    value *= s;
    out_values.push_back(value);
  }
  return static_cast<int>(found.size());
}

}  // namespace

Eigen::SparseMatrix<double, Eigen::ColMajor, int> lower_normal_matrix(
    const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& J_in, double s)
{
  using sparse_matrix = col_major;
  sparse_matrix compressed;
  const sparse_matrix* Jp = &J_in;
  if (!J_in.isCompressed()) {
    compressed = J_in;
    compressed.makeCompressed();
    Jp = &compressed;
  }
  const sparse_matrix& J = *Jp;
  const int cols = static_cast<int>(J.cols());
  const row_major_copy R(J);

  // Each thread takes a block of columns in turn and keeps its entries; the
  // blocks are then joined in column order.
  const int most = std::max(1, omp_get_max_threads());
  std::vector<std::vector<int>> part_rows(static_cast<size_t>(most));
  std::vector<std::vector<double>> part_values(static_cast<size_t>(most));
  std::vector<int> column_count(static_cast<size_t>(cols), 0);
  int used = 1;
#pragma omp parallel num_threads(most) if (J.outerIndexPtr()[cols] > 100000)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
#pragma omp single
    used = nt;
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    std::vector<double> sum(static_cast<size_t>(cols));
    std::vector<int> seen(static_cast<size_t>(cols), -1);
    std::vector<int> found;
    for (int j = first; j < last; ++j)
      column_count[j] = lower_column(J, R, j, s, sum, seen, found, part_rows[static_cast<size_t>(t)],
                                     part_values[static_cast<size_t>(t)]);
  }

  sparse_matrix A(cols, cols);
  size_t total = 0;
  for (int t = 0; t < used; ++t) total += part_rows[static_cast<size_t>(t)].size();
  A.resizeNonZeros(static_cast<Eigen::Index>(total));
  int* a_outer = A.outerIndexPtr();
  a_outer[0] = 0;
  for (int j = 0; j < cols; ++j) a_outer[j + 1] = a_outer[j] + column_count[j];
  size_t at = 0;
  for (int t = 0; t < used; ++t) {
    std::vector<int>& r = part_rows[static_cast<size_t>(t)];
    std::vector<double>& x = part_values[static_cast<size_t>(t)];
    std::copy(r.begin(), r.end(), A.innerIndexPtr() + at);
    std::copy(x.begin(), x.end(), A.valuePtr() + at);
    at += r.size();
    std::vector<int>().swap(r);
    std::vector<double>().swap(x);
  }
  return A;
}

void normal_matrix::build_structure(const row_jacobian& J)
{
  const int cols = static_cast<int>(J.cols());
  const int* row_ptr = J.row_ptr();
  // Each thread takes a block of columns and keeps their rows; the blocks
  // are then joined in column order.
  const int most = std::max(1, omp_get_max_threads());
  std::vector<std::vector<int>> part_rows(static_cast<size_t>(most));
  std::vector<int> column_count(static_cast<size_t>(cols), 0);
  int used = 1;
#pragma omp parallel num_threads(most) if (entries_ > 100000)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
#pragma omp single
    used = nt;
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    std::vector<int> seen(static_cast<size_t>(cols), -1), found;
    std::vector<int>& out = part_rows[static_cast<size_t>(t)];
    for (int j = first; j < last; ++j) {
      found.clear();
      for (int q = col_ptr_[j]; q < col_ptr_[j + 1]; ++q) {
        const int k = col_row_[q];
        // Only the columns from j on in the lower triangle (a row's columns ascend).
        for (int r = lower_ ? col_pos_[q] : row_ptr[k]; r < row_ptr[k + 1]; ++r) {
          const int i = J.column(static_cast<size_t>(r));
          if (i != row_jacobian::left_out && seen[i] != j) {
            seen[i] = j;
            found.push_back(i);
          }
        }
      }
      std::sort(found.begin(), found.end());
      out.insert(out.end(), found.begin(), found.end());
      column_count[j] = static_cast<int>(found.size());
    }
  }
  size_t total = 0;
  for (int t = 0; t < used; ++t) total += part_rows[static_cast<size_t>(t)].size();
  H.resize(cols, cols);
  H.resizeNonZeros(static_cast<Eigen::Index>(total));
  int* h_outer = H.outerIndexPtr();
  h_outer[0] = 0;
  for (int j = 0; j < cols; ++j) h_outer[j + 1] = h_outer[j] + column_count[j];
  size_t at = 0;
  for (int t = 0; t < used; ++t) {
    std::vector<int>& r = part_rows[static_cast<size_t>(t)];
    std::copy(r.begin(), r.end(), H.innerIndexPtr() + at);
    at += r.size();
    std::vector<int>().swap(r);
  }
}

void normal_matrix::make_index(const row_jacobian& J)
{
  const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
  const int* row_ptr = J.row_ptr();
  col_ptr_.assign(static_cast<size_t>(cols) + 1, 0);
  for (int p = 0; p < row_ptr[rows]; ++p) {
    const int c = J.column(static_cast<size_t>(p));
    if (c != row_jacobian::left_out) ++col_ptr_[static_cast<size_t>(c) + 1];
  }
  for (int j = 0; j < cols; ++j) col_ptr_[j + 1] += col_ptr_[j];
  col_row_.resize(static_cast<size_t>(col_ptr_[cols]));
  col_pos_.resize(col_row_.size());
  std::vector<int> next(col_ptr_.begin(), col_ptr_.end() - 1);
  for (int k = 0; k < rows; ++k)
    for (int p = row_ptr[k]; p < row_ptr[k + 1]; ++p) {
      const int c = J.column(static_cast<size_t>(p));
      if (c == row_jacobian::left_out) continue;
      const int at = next[c]++;
      col_row_[at] = k;
      col_pos_[at] = p;
    }
}

void normal_matrix::build(const row_jacobian& J, bool lower)
{
  const int cols = static_cast<int>(J.cols());
  rows_ = J.rows();
  entries_ = J.entries();
  // J by columns, each column's rows ascending: H's structure, then freed.
  make_index(J);
  lower_ = lower;
  build_structure(J);
  full_diagonal_ = H.rows() == H.cols();
  for (int j = 0; j < cols && full_diagonal_; ++j) full_diagonal_ = col_ptr_[j + 1] > col_ptr_[j];
  std::vector<int>().swap(col_ptr_);
  std::vector<int>().swap(col_row_);
  std::vector<int>().swap(col_pos_);
  fill(J);
}

void normal_matrix::update(const row_jacobian& J)
{
  if (J.cols() != static_cast<size_t>(H.cols()) || J.rows() != rows_ || J.entries() != entries_) {
    build(J, lower_);
    return;
  }
  fill(J);
}

void normal_matrix::fill(const row_jacobian& J)
{
  const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
  const int* row_ptr = J.row_ptr();
  const double* v = J.values();
  const int* h_outer = H.outerIndexPtr();
  const int* h_inner = H.innerIndexPtr();
  double* h = H.valuePtr();
  started_.assign(static_cast<size_t>(H.nonZeros()), 0);
  char* started = started_.data();
  // Eigen's order: entry (i, j) sums J(k, i) J(k, j) over the rows k of
  // column j ascending, the first product assigned, the others added. The
  // rows are walked in order, each thread taking the products of one block
  // of columns j (every entry of H is written by one thread, its terms in
  // row order): the same bits on any thread count, and no index of J by
  // columns held. Row k's columns ascend, and so do column j's rows in H:
  // the entries (i, j) of one row are found by one forward walk.
  const bool parallel = entries_ > 200000;
#pragma omp parallel if (parallel)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    for (int k = 0; k < rows; ++k) {
      for (int p = row_ptr[k]; p < row_ptr[k + 1]; ++p) {
        const int j = J.column(static_cast<size_t>(p));
        if (j < first || j >= last) continue;  // also the left-out entries (-1 < first or no columns)
        const double y = v[p];
        const int* h_rows = h_inner + h_outer[j];
        const int* h_end = h_inner + h_outer[j + 1];
        for (int r = lower_ ? p : row_ptr[k]; r < row_ptr[k + 1]; ++r) {
          const int i = J.column(static_cast<size_t>(r));
          if (i == row_jacobian::left_out) continue;
          h_rows = std::lower_bound(h_rows, h_end, i);
          const size_t at = static_cast<size_t>(h_rows - h_inner);
          const double x = v[r];
          if (!started[at]) {
            started[at] = 1;
            h[at] = x * y;
          } else {
            h[at] += x * y;
          }
        }
      }
    }
  }
}

const normal_matrix::sparse_matrix& normal_matrix::shifted(double s)
{
  if (full_diagonal_) {
    shift_spmat(H, s);
    return H;
  }
  shifted_ = H;
  shift_spmat(shifted_, s);
  return shifted_;
}

}  // namespace tolv::solver
