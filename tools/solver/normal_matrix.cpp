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

void normal_matrix::build_structure(const sparse_matrix& J)
{
  const int cols = static_cast<int>(J.cols());
  const int* outer = J.outerIndexPtr();
  const int* inner = J.innerIndexPtr();
  // Each thread takes a block of columns and keeps their rows; the blocks
  // are then joined in column order.
  const int most = std::max(1, omp_get_max_threads());
  std::vector<std::vector<int>> part_rows(static_cast<size_t>(most));
  std::vector<int> column_count(static_cast<size_t>(cols), 0);
  int used = 1;
#pragma omp parallel num_threads(most) if (row_col_.size() > 100000)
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
      for (int q = outer[j]; q < outer[j + 1]; ++q) {
        const int k = inner[q];
        // Only the columns from j on in the lower triangle (a row's columns ascend).
        for (int r = lower_ ? slot_row_pos_[q] : row_ptr_[k]; r < row_ptr_[k + 1]; ++r) {
          const int i = row_col_[r];
          if (seen[i] != j) {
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

void normal_matrix::build(const sparse_matrix& J, bool lower)
{
  const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
  const int* outer = J.outerIndexPtr();
  const int* inner = J.innerIndexPtr();

  // J by rows, each row's entries in column order.
  row_ptr_.assign(rows + 1, 0);
  for (int j = 0; j < cols; ++j)
    for (int q = outer[j]; q < outer[j + 1]; ++q) ++row_ptr_[inner[q] + 1];
  for (int k = 0; k < rows; ++k) row_ptr_[k + 1] += row_ptr_[k];
  row_col_.resize(row_ptr_[rows]);
  row_slot_.resize(row_ptr_[rows]);
  std::vector<int> next(row_ptr_.begin(), row_ptr_.end() - 1);
  for (int j = 0; j < cols; ++j)
    for (int q = outer[j]; q < outer[j + 1]; ++q) {
      const int at = next[inner[q]]++;
      row_col_[at] = j;
      row_slot_[at] = q;
    }

  // With every column's rows ascending, the sum of (i, j) meets the same
  // rows k in the same order as that of (j, i), and the two products of each
  // term are equal: H is symmetric bit for bit and a column's sums go to the
  // column itself. Otherwise (j, i) is found by its mirror position: JᵀJ has
  // a symmetric structure, so walking the columns in order meets the rows of
  // every column in order, and one cursor per column finds it.
  sorted_ = true;
  for (int j = 0; j < cols && sorted_; ++j)
    for (int q = outer[j] + 1; q < outer[j + 1] && sorted_; ++q) sorted_ = inner[q - 1] < inner[q];
  lower_ = lower && sorted_;
  slot_row_pos_.clear();
  if (lower_) {
    slot_row_pos_.resize(row_slot_.size());
    for (size_t r = 0; r < row_slot_.size(); ++r) slot_row_pos_[static_cast<size_t>(row_slot_[r])] = static_cast<int>(r);
  }
  build_structure(J);
  mirror_.clear();
  if (!sorted_) {
    const int* h_outer = H.outerIndexPtr();
    mirror_.resize(H.nonZeros());
    next.assign(h_outer, h_outer + cols);
    for (int j = 0; j < cols; ++j)
      for (int s = h_outer[j]; s < h_outer[j + 1]; ++s) mirror_[s] = next[H.innerIndexPtr()[s]]++;
  }
  row_val_.resize(row_col_.size());
  sum_.assign(cols, 0.0);
  started_.assign(cols, 0);
  full_diagonal_ = H.rows() == H.cols();
  for (int j = 0; j < cols && full_diagonal_; ++j) full_diagonal_ = outer[j + 1] > outer[j];
  fill(J);
}

void normal_matrix::update(const sparse_matrix& J)
{
  if (!J.isCompressed() || J.cols() != H.cols() || J.rows() + 1 != static_cast<long>(row_ptr_.size()) ||
      J.nonZeros() != static_cast<long>(row_col_.size())) {
    build(J, lower_);
    return;
  }
  fill(J);
}

void normal_matrix::fill(const sparse_matrix& J)
{
  const int cols = static_cast<int>(J.cols());
  const int* outer = J.outerIndexPtr();
  const int* inner = J.innerIndexPtr();
  const double* v = J.valuePtr();
  const int* h_outer = H.outerIndexPtr();
  const int* h_inner = H.innerIndexPtr();
  double* h = H.valuePtr();
  const size_t entries = row_val_.size();
#pragma omp parallel for schedule(static) if (entries > 200000)
  for (size_t r = 0; r < entries; ++r) row_val_[r] = v[row_slot_[r]];
  // Eigen's order: entry (j, i) sums J(k, i) J(k, j) over the entries k of
  // column j of J in storage order, the first product assigned, the others
  // added. Columns are independent (every position of H is written once, by
  // its column or through its mirror), so they run in parallel, each thread
  // with accumulators of its own: the same bits on any thread count.
  const bool parallel = entries > 200000;
#pragma omp parallel if (parallel)
  {
    std::vector<double> own_sum;
    std::vector<char> own_started;
    double* sum = sum_.data();
    char* started = started_.data();
    if (parallel) {
      own_sum.assign(static_cast<size_t>(cols), 0.0);
      own_started.assign(static_cast<size_t>(cols), 0);
      sum = own_sum.data();
      started = own_started.data();
    }
#pragma omp for schedule(dynamic, 512)
    for (int j = 0; j < cols; ++j) {
      for (int q = outer[j]; q < outer[j + 1]; ++q) {
        const double y = v[q];
        const int k = inner[q];
        for (int r = lower_ ? slot_row_pos_[q] : row_ptr_[k]; r < row_ptr_[k + 1]; ++r) {
          const int i = row_col_[r];
          const double x = row_val_[r];
          if (!started[i]) {
            started[i] = 1;
            sum[i] = x * y;
          } else {
            sum[i] += x * y;
          }
        }
      }
      for (int s = h_outer[j]; s < h_outer[j + 1]; ++s) {
        const int i = h_inner[s];
        h[sorted_ ? s : mirror_[s]] = sum[i];
        started[i] = 0;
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
