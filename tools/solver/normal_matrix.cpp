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
  H.resize(cols, cols);
  int* h_outer = H.outerIndexPtr();
  // Two passes over the same blocks of columns, each thread one block: the
  // first counts every column's rows, the second writes them straight into
  // H. Doing the walk twice is cheaper than growing a block of rows per
  // thread and copying it into H: the copies and their fresh pages were most
  // of the time.
  std::vector<int> column_count(static_cast<size_t>(cols), 0);
#pragma omp parallel if (entries_ > 100000)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    std::vector<int> seen(static_cast<size_t>(cols), -1), found;
    // Column j's rows of H into found, ascending.
    const auto rows_of = [&](int j) {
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
    };
    for (int j = first; j < last; ++j) {
      rows_of(j);
      column_count[static_cast<size_t>(j)] = static_cast<int>(found.size());
    }
#pragma omp barrier
#pragma omp single
    {
      h_outer[0] = 0;
      for (int j = 0; j < cols; ++j) h_outer[j + 1] = h_outer[j] + column_count[static_cast<size_t>(j)];
      H.resizeNonZeros(static_cast<Eigen::Index>(h_outer[cols]));
    }
    // The marks of the first pass hold column numbers of this block: reset.
    std::fill(seen.begin(), seen.end(), -1);
    int* h_inner = H.innerIndexPtr();
    for (int j = first; j < last; ++j) {
      rows_of(j);
      std::copy(found.begin(), found.end(), h_inner + h_outer[j]);
    }
  }
  // The index's rows and positions are done with (its offsets tell the
  // empty columns).
  std::vector<int>().swap(col_row_);
  std::vector<int>().swap(col_pos_);
}

// A counting sort of J's entries by column. Each thread counts, then places,
// the entries of one block of columns, walking the rows in order: every
// column lists its rows ascending, and the index is the same on any thread
// count.
void normal_matrix::make_index(const row_jacobian& J)
{
  const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
  const int* row_ptr = J.row_ptr();
  col_ptr_.assign(static_cast<size_t>(cols) + 1, 0);
#pragma omp parallel if (entries_ > 200000)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    for (int p = 0; p < row_ptr[rows]; ++p) {
      const int c = J.column(static_cast<size_t>(p));
      if (c >= first && c < last) ++col_ptr_[static_cast<size_t>(c) + 1];  // never a left-out entry
    }
#pragma omp barrier
#pragma omp single
    {
      for (int j = 0; j < cols; ++j) col_ptr_[j + 1] += col_ptr_[j];
      col_row_.resize(static_cast<size_t>(col_ptr_[cols]));
      col_pos_.resize(col_row_.size());
    }
    std::vector<int> next(col_ptr_.begin() + first, col_ptr_.begin() + last);
    for (int k = 0; k < rows; ++k)
      for (int p = row_ptr[k]; p < row_ptr[k + 1]; ++p) {
        const int c = J.column(static_cast<size_t>(p));
        if (c < first || c >= last) continue;
        const int at = next[static_cast<size_t>(c - first)]++;
        col_row_[at] = k;
        col_pos_[at] = p;
      }
  }
}

void normal_matrix::build(const row_jacobian& J, bool lower, bool once)
{
  const int cols = static_cast<int>(J.cols());
  rows_ = J.rows();
  entries_ = J.entries();
  map_row_ = 0;
  std::vector<double>().swap(prefix_);
  // J by columns, each column's rows ascending: H's structure, then freed.
  make_index(J);
  lower_ = lower;
  build_structure(J);
  full_diagonal_ = H.rows() == H.cols();
  for (int j = 0; j < cols && full_diagonal_; ++j) full_diagonal_ = col_ptr_[j + 1] > col_ptr_[j];
  std::vector<int>().swap(col_ptr_);
  map_and_fill(J, once);
}

void normal_matrix::set_fixed_rows(size_t rows)
{
  fixed_rows_ = rows;
  std::vector<double>().swap(prefix_);
}

size_t normal_matrix::products_before(const row_jacobian& J, size_t row) const
{
  const int* row_ptr = J.row_ptr();
  size_t products = 0;
  for (size_t k = map_row_; k < row; ++k) {
    const size_t n = static_cast<size_t>(row_ptr[k + 1] - row_ptr[k]);
    products += lower_ ? n * (n + 1) / 2 : n * n;
  }
  return products;
}

void normal_matrix::update(const row_jacobian& J)
{
  if (J.cols() != static_cast<size_t>(H.cols()) || J.rows() != rows_ || J.entries() != entries_ ||
      product_map_.empty()) {
    build(J, lower_);
    return;
  }
  const size_t fixed = std::min(fixed_rows_, rows_);
  double* h = H.valuePtr();
  const size_t n = static_cast<size_t>(H.nonZeros());
  if (fixed == 0) {
    fill(J, 0, rows_);
  } else if (prefix_.empty()) {
    // The fixed rows' sums, kept; their part of the product map is not
    // read again.
    fill(J, 0, fixed);
    prefix_.assign(h, h + n);
    fill(J, fixed, rows_);
    const size_t skipped = products_before(J, fixed);
    product_map_.erase(product_map_.begin(), product_map_.begin() + static_cast<std::ptrdiff_t>(skipped));
    product_map_.shrink_to_fit();
    map_row_ = fixed;
  } else {
    // An entry the other rows do not reach is its prefix; one they reach
    // without a fixed row is assigned at its first product.
    std::copy(prefix_.begin(), prefix_.end(), h);
    fill(J, fixed, rows_);
  }
}

namespace {

// Calls visit(k, p, r0, at) for every entry p of every row k in [begin, end)
// whose column lies in [first, last) (a left-out entry in none), rows
// ascending: the products of entry p are those with the row's entries r0 ..
// end of row (r0 = p for the lower triangle, the row's first entry else),
// and slot `at` of the product map is the first of them (slot `at0` that of
// row begin's first product).
template <typename VISIT>
void for_products_in_columns(const row_jacobian& J, bool lower, int first, int last, size_t begin, size_t end,
                             size_t at0, VISIT&& visit)
{
  const int* row_ptr = J.row_ptr();
  size_t at = at0;
  for (int k = static_cast<int>(begin); k < static_cast<int>(end); ++k) {
    const int row_begin = row_ptr[k], row_end = row_ptr[k + 1];
    for (int p = row_begin; p < row_end; ++p) {
      const int r0 = lower ? p : row_begin;
      const int j = J.column(static_cast<size_t>(p));
      if (j >= first && j < last) visit(k, p, r0, at);
      at += static_cast<size_t>(row_end - r0);
    }
  }
}

}  // namespace

// Each product's place in H is searched for once here, in the order fill
// sums them, and kept as its rank in its column of H: the later fills add
// every product at its place without a search. H's values are summed on the
// way, as fill sums them; each thread takes the products of one block of
// H's columns.
void normal_matrix::map_and_fill(const row_jacobian& J, bool once)
{
  const int rows = static_cast<int>(J.rows()), cols = static_cast<int>(J.cols());
  const int* row_ptr = J.row_ptr();
  std::vector<unsigned char>().swap(product_map_);
  if (!once) {
    size_t products = 0;
    for (int k = 0; k < rows; ++k) {
      const size_t n = static_cast<size_t>(row_ptr[k + 1] - row_ptr[k]);
      products += lower_ ? n * (n + 1) / 2 : n * n;
    }
    product_map_.assign(products, left_out_code);
  }
  std::vector<char> started(static_cast<size_t>(H.nonZeros()), 0);
  const int* h_outer = H.outerIndexPtr();
  const int* h_inner = H.innerIndexPtr();
  const double* v = J.values();
  double* h = H.valuePtr();
  unsigned char* map = once ? nullptr : product_map_.data();
#pragma omp parallel if (entries_ > 200000)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    for_products_in_columns(J, lower_, first, last, 0, J.rows(), 0, [&](int k, int p, int r0, size_t at) {
      const int j = J.column(static_cast<size_t>(p));
      const int* h_first = h_inner + h_outer[j];
      const int* h_rows = h_first;
      const int* h_end = h_inner + h_outer[j + 1];
      const double y = v[p];
      // Row k's columns ascend, and so do column j's rows in H: one forward walk.
      for (int r = r0; r < row_ptr[k + 1]; ++r) {
        const int i = J.column(static_cast<size_t>(r));
        if (i == row_jacobian::left_out) continue;
        // Mostly a step or two on (a row's next columns are often the next
        // rows of H's column); a search past that.
        const int* probe_end = std::min(h_rows + 4, h_end);
        while (h_rows != probe_end && *h_rows < i) ++h_rows;
        if (h_rows == probe_end) h_rows = std::lower_bound(h_rows, h_end, i);
        const long rank = h_rows - h_first;
        unsigned char code = rank < search_code ? static_cast<unsigned char>(rank) : search_code;
        const size_t place = static_cast<size_t>(h_rows - h_inner);
        const double x = v[r];
        if (!started[place]) {
          started[place] = 1;
          code |= first_code;
          h[place] = x * y;
        } else {
          h[place] += x * y;
        }
        if (map) map[at + static_cast<size_t>(r - r0)] = code;
      }
    });
  }
}

void normal_matrix::fill(const row_jacobian& J, size_t begin, size_t end)
{
  const size_t at0 = products_before(J, begin);
  const int cols = static_cast<int>(J.cols());
  const int* row_ptr = J.row_ptr();
  const double* v = J.values();
  const int* h_outer = H.outerIndexPtr();
  const int* h_inner = H.innerIndexPtr();
  double* h = H.valuePtr();
  const unsigned char* map = product_map_.data();
  // Eigen's order: entry (i, j) sums J(k, i) J(k, j) over the rows k of
  // column j ascending, the first product assigned, the others added. The
  // rows are walked in order, each thread taking the products of one block
  // of columns j (every entry of H is written by one thread, its terms in
  // row order): the same bits on any thread count, and no index of J by
  // columns held.
  const bool parallel = entries_ > 200000;
#pragma omp parallel if (parallel)
  {
    const int t = omp_get_thread_num(), nt = omp_get_num_threads();
    const int first = static_cast<int>(static_cast<long long>(cols) * t / nt);
    const int last = static_cast<int>(static_cast<long long>(cols) * (t + 1) / nt);
    for_products_in_columns(J, lower_, first, last, begin, end, at0, [&](int k, int p, int r0, size_t at) {
      const int j = J.column(static_cast<size_t>(p));
      const double y = v[p];
      const int column_start = h_outer[j];
      const unsigned char* codes = map + at;
      for (int r = r0; r < row_ptr[k + 1]; ++r) {
        const unsigned char code = codes[r - r0];
        const unsigned char rank = code & static_cast<unsigned char>(~first_code);
        if (rank == left_out_code) continue;
        const size_t place =
            rank < search_code ? static_cast<size_t>(column_start + rank)
                               : static_cast<size_t>(std::lower_bound(h_inner + column_start, h_inner + h_outer[j + 1],
                                                                      J.column(static_cast<size_t>(r))) -
                                                     h_inner);
        const double x = v[r];
        if (code & first_code)
          h[place] = x * y;
        else
          h[place] += x * y;
      }
    });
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
