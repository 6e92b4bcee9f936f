#pragma once
// Sparse Cholesky factor of a symmetric positive definite matrix: CHOLMOD's
// supernodal LL^T, reading the lower triangle of the matrix.
#include <Eigen/SparseCore>

#include <cstddef>
#include <memory>
#include <vector>

namespace tolv::solver {

// The failure codes of cholmod_llt.
namespace cholmod_code {
constexpr int not_positive_definite = 1;  // the matrix (plus the shift) is not positive definite
constexpr int failed = 2;                 // CHOLMOD fails otherwise
constexpr int solve_failed = 1;           // the solve gives no result or one not finite
}  // namespace cholmod_code

class cholmod_llt {
 public:
  using sparse_matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

  // How the factorisation is set up. automatic: CHOLMOD's defaults (AMD, and
  // METIS as well when AMD's fill is large; always supernodal). least_work:
  // AMD, and METIS nested dissection as well when AMD's factorisation would
  // cost far more than METIS itself, keeping the one needing fewer flops;
  // supernodal only where the supernodes are large enough to pay (else a
  // simplicial LL^T). On large meshes METIS needs far less work: from
  // metis_columns on, least_work orders by METIS alone. by_size:
  // one ordering, chosen by the order n of the matrix: AMD below
  // metis_columns, METIS nested dissection from there on (on meshes the
  // orderings automatic would keep, without trying both), else automatic's
  // settings. Where least_work or by_size order by METIS alone and the
  // columns come in groups (group_columns), METIS orders the graph of the
  // groups instead.
  enum class ordering { automatic, least_work, by_size };
  static constexpr long metis_columns = 400000;

  // A symmetric matrix given by its compressed columns (n columns, offsets
  // of n + 1 entries, row indices ascending within each column, values), of
  // which only the lower triangle is read. The arrays are read in place, never
  // copied, and must outlive each call.
  struct columns_view {
    long n = 0;
    const int* offsets = nullptr;
    const int* rows = nullptr;
    const double* values = nullptr;
  };

  // metis_from: the order from which a matrix counts as large (metis_columns
  // above).
  explicit cholmod_llt(ordering how = ordering::automatic, long metis_from = metis_columns);
  ~cholmod_llt();
  cholmod_llt(const cholmod_llt&) = delete;
  cholmod_llt& operator=(const cholmod_llt&) = delete;

  // The group of every column (numbers from 0 to n - 1; the unknowns of one
  // vertex or edge, say), used by the next analyses: where METIS alone
  // orders a large matrix, it orders the graph of the groups (two groups
  // adjacent where A couples a column of one to a column of the other), and
  // each group's columns follow one another in ascending order. On a mesh
  // with two to four unknowns per element that is several times cheaper than
  // ordering the columns, for a factor a few per cent larger. Empty (the
  // default), or not one entry per column of the matrix analysed: the
  // columns are ordered as they are.
  void group_columns(std::vector<int> group_of_column);

  // Analyses the pattern of A and factorises it, with `shift` added to every
  // diagonal entry during the factorisation. Returns 0 on success, 1 when A
  // (plus the shift) is not numerically positive definite, 2 when CHOLMOD
  // fails otherwise (out of memory, bad input). Prints nothing.
  int factorize(const sparse_matrix& A, double shift = 0.0);
  // The analysis alone (the first half of factorize): 0, or 2 when CHOLMOD
  // fails.
  int analyse(const sparse_matrix& A);
  int analyse(const columns_view& A);
  // After the analysis: whether the factor is supernodal (least_work keeps
  // factors with small supernodes simplicial).
  bool supernodal() const;
  // After the analysis: the number of entries the factor will hold (CHOLMOD's
  // count for the ordering chosen), for deciding whether it fits in memory.
  double factor_entries() const;
  // After the analysis: the floating-point operations of one factorisation.
  double factor_flops() const;
  // Factorises again with the same pattern (analysed by factorize or analyse) and a new
  // shift. Same results as factorize.
  int refactorize(const sparse_matrix& A, double shift);
  int refactorize(const columns_view& A, double shift);
  // As factorize, taking A over: its arrays are freed (A is left empty,
  // whatever the outcome) as soon as CHOLMOD holds its own copy, in the
  // factor's order, before the factor is made, and a factor made by the
  // pieces of the plan hands that copy's pages back as it reads them, so that
  // neither A nor the copy is resident in full beside the factor. The same
  // bits as factorize. After a refusal (1), the caller makes A again for
  // refactorize_consuming with another shift.
  int factorize_consuming(sparse_matrix& A, double shift = 0.0);
  // refactorize (the pattern analysed already), taking A over as
  // factorize_consuming does.
  int refactorize_consuming(sparse_matrix& A, double shift);
  // x = A^-1 b, both of order n; x may be b. Returns 0, or 1 when CHOLMOD's
  // solve gives no result or a value that is not finite (x is then unchanged).
  // A supernodal factor of parallel_entries entries or more (by default)
  // takes the backward half L^T x = y on all threads, in independent subtrees
  // of its supernodes: the same bits as CHOLMOD's solve (the singular
  // regions of CAD parts of 20 000 to 40 000 triangles, factors of 2 to 2.6
  // million entries, spent 3 to 32 % less in their solves on four threads).
  // From parallel_forward_entries on the forward half L y = z goes by the
  // subtrees too, on every thread count (one included): the bits are the same
  // on any thread count, and differ from CHOLMOD's own solve in the last
  // places (a subtree's updates of the rows above it are added whole). It was
  // the largest part of the 400 000-face pipeline left on one thread (about
  // 2 s); below, on smaller factors, CHOLMOD's bits are kept. From the same
  // size on, a supernodal factor is made by the same subtrees too, one
  // thread each, then the supernodes above them in order, each cut into
  // tiles shared by the threads: the same bits on any thread count, not
  // CHOLMOD's in the last places (CHOLMOD's numeric factorisation, on one
  // thread, was the largest serial part of the 400 000-face pipeline).
  int solve(const double* b, double* x) const;
  static constexpr double parallel_entries = 1e6;
  static constexpr double parallel_forward_entries = 2e7;
  void parallel_solve_from(double entries, double forward_entries = parallel_forward_entries);
  // After the factorisation: whether the next solve goes by subtrees (a
  // supernodal factor large enough, whose supernodes split, on more than one
  // thread or from parallel_forward_entries on).
  bool solves_in_parallel() const;
  // Frees the factor's values, keeping the analysis: refactorize makes them
  // again (the same bits); solve fails until it has. For a supernodal factor
  // (a simplicial one keeps its values).
  void release_values();
  size_t size() const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace tolv::solver
