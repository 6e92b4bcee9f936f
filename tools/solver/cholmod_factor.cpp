#include "tools/solver/cholmod_factor.hpp"

#include "platform/blas/blas_threads.hpp"
#include "platform/blas/triangular_solve.hpp"
#include "tools/solver/serial_regions.hpp"

#include <Eigen/CholmodSupport>

#include <omp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

extern "C" {
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
}

namespace tolv::solver {

namespace {

// CHOLMOD opens OpenMP regions of a fixed four threads (its built-in count,
// whatever OMP_NUM_THREADS says) around memory-bound copies, while its
// arithmetic runs in the BLAS. On a busy machine the waiting threads spin and
// the factorisation and solves run several times slower; one thread is as
// fast on an idle machine. This guard runs every region opened in its scope
// on the calling thread alone. The pthreads OpenBLAS runs on one thread in
// the whole process (use_one_blas_thread); the OpenMP build is told to use
// one thread for as long as the guard lasts: it runs its threaded kernels in
// OpenMP regions of its own and waits for all the threads it asked for, which
// the serial regions never start, so it would wait for ever. The regions run
// as plain calls (serial_regions), without the runtime's cost per region.
class serial_openmp {
 public:
  serial_openmp() : levels_(omp_get_max_active_levels()), omp_threads_(omp_get_max_threads())
  {
    use_one_blas_thread();
    blas_threads_ = openmp_blas_threads();
    if (blas_threads_ > 0) set_openmp_blas_threads(1);
    omp_set_max_active_levels(0);
  }
  ~serial_openmp()
  {
    omp_set_max_active_levels(levels_);
    if (blas_threads_ > 0) {
      set_openmp_blas_threads(blas_threads_);
      omp_set_num_threads(omp_threads_);  // the BLAS has set the calling thread's count
    }
  }
  serial_openmp(const serial_openmp&) = delete;
  serial_openmp& operator=(const serial_openmp&) = delete;

 private:
  int levels_;
  int omp_threads_;
  int blas_threads_ = 0;
  serial_regions regions_;
};

// Entries of A from which its permuted copy is made on all threads.
constexpr int parallel_permute_entries = 1 << 18;

}  // namespace

// Eigen's CHOLMOD wrapper, telling the kind of the analysed factor and
// reading matrices in place through CHOLMOD's own header (what Eigen's
// analyzePattern and factorize do with an Eigen matrix).
class cholmod_wrapper : public Eigen::CholmodSupernodalLLT<cholmod_llt::sparse_matrix, Eigen::Lower> {
 public:
  bool supernodal_factor() const { return m_cholmodFactor && m_cholmodFactor->is_super; }
  bool has_factor() const { return m_cholmodFactor != nullptr; }
  cholmod_factor* factor() const { return m_cholmodFactor; }
  void analyse(cholmod_sparse& A)
  {
    release_permuted();
    if (m_cholmodFactor) cholmod_free_factor(&m_cholmodFactor, &cholmod());
    m_cholmodFactor = cholmod_analyze(&A, &cholmod());
    m_isInitialized = true;
    m_info = Eigen::Success;
    m_analysisIsOk = m_cholmodFactor != nullptr;
    m_factorizationIsOk = false;
  }
  // The analysis with the fill-reducing order given (CHOLMOD postorders it).
  void analyse_in_order(cholmod_sparse& A, int* order)
  {
    release_permuted();
    if (m_cholmodFactor) cholmod_free_factor(&m_cholmodFactor, &cholmod());
    cholmod_common& c = cholmod();
    const int nmethods = c.nmethods, first = c.method[0].ordering;
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_GIVEN;
    m_cholmodFactor = cholmod_analyze_p(&A, order, nullptr, 0, &c);
    c.nmethods = nmethods;
    c.method[0].ordering = first;
    m_isInitialized = true;
    m_info = Eigen::Success;
    m_analysisIsOk = m_cholmodFactor != nullptr;
    m_factorizationIsOk = false;
  }
  ~cholmod_wrapper() { release_permuted(); }
  // Whether the factorisation reads the lower triangle of A(p, p) (the
  // permuted copy below) rather than A through factorise.
  bool reads_permuted(const cholmod_sparse& A) const { return m_cholmodFactor->is_super && A.stype < 0; }
  // By CHOLMOD's general entry point, where the factorisation does not read
  // the permuted copy (a simplicial factor, or A stored otherwise).
  void factorise(cholmod_sparse& A)
  {
    cholmod_factorize_p(&A, m_shiftOffset, nullptr, 0, m_cholmodFactor, &cholmod());
    finish();
  }
  // The supernodal factorisation reads the lower triangle of A(p, p), p the
  // factor's order. Made here (and held until released) from A's lower
  // triangle, where the general entry point would transpose A twice: A's
  // columns are cut into one range a thread, each range counts, then places,
  // its entries, and a column's entries from one range follow those from the
  // ranges before it, so the copy is the one a single pass over the columns
  // makes (the rows of a column in no particular order: each entry is
  // assigned once). Call outside the serial guard. False when out of memory.
  bool permute(const cholmod_sparse& A)
  {
    release_permuted();
    cholmod_common& c = cholmod();
    const int n = static_cast<int>(A.ncol);
    const int* Ap = static_cast<const int*>(A.p);
    const int* Ai = static_cast<const int*>(A.i);
    const double* Ax = static_cast<const double*>(A.x);
    const int* perm = static_cast<const int*>(m_cholmodFactor->Perm);
    const size_t columns = static_cast<size_t>(n);
    const int ranges = Ap[n] >= parallel_permute_entries ? std::max(omp_get_max_threads(), 1) : 1;
    std::vector<int> position(columns);  // of each column in the order
    for (int k = 0; k < n; ++k) position[static_cast<size_t>(perm ? perm[k] : k)] = k;
    // Range t holds A's columns first[t] .. first[t + 1] - 1, about as many
    // entries each.
    std::vector<int> first(static_cast<size_t>(ranges) + 1, n);
    for (int t = 0; t < ranges; ++t)
      first[static_cast<size_t>(t)] =
          static_cast<int>(std::lower_bound(Ap, Ap + n, static_cast<int>(static_cast<long>(Ap[n]) * t / ranges)) - Ap);
    // Calls visit(row, column, value) in A(p, p)'s lower triangle for every
    // entry of A's in range t.
    auto for_each_entry = [&](int t, auto&& visit) {
      for (int j = first[static_cast<size_t>(t)]; j < first[static_cast<size_t>(t) + 1]; ++j)
        for (int q = Ap[j]; q < Ap[j + 1]; ++q) {
          if (Ai[q] < j) continue;
          const int pi = position[static_cast<size_t>(Ai[q])], pj = position[static_cast<size_t>(j)];
          visit(std::max(pi, pj), std::min(pi, pj), Ax[q]);
        }
    };
    // next[t * n + column]: range t's count in the column, then its next place.
    std::vector<int> next(static_cast<size_t>(ranges) * columns, 0);
#pragma omp parallel for schedule(static, 1) num_threads(ranges) if (ranges > 1)
    for (int t = 0; t < ranges; ++t) {
      int* count = next.data() + static_cast<size_t>(t) * columns;
      for_each_entry(t, [&](int, int column, double) { ++count[column]; });
    }
    std::vector<int> start(columns + 1, 0);
    for (size_t k = 0; k < columns; ++k) {
      int at = start[k];
      for (size_t t = 0; t < static_cast<size_t>(ranges); ++t) {
        const int count = next[t * columns + k];
        next[t * columns + k] = at;
        at += count;
      }
      start[k + 1] = at;
    }
    cholmod_sparse* S =
        cholmod_allocate_sparse(A.nrow, A.ncol, static_cast<size_t>(start.back()), 0, 1, -1, CHOLMOD_REAL, &c);
    if (!S) return false;
    int* Sp = static_cast<int*>(S->p);
    int* Si = static_cast<int*>(S->i);
    double* Sx = static_cast<double*>(S->x);
    std::copy(start.begin(), start.end(), Sp);
#pragma omp parallel for schedule(static, 1) num_threads(ranges) if (ranges > 1)
    for (int t = 0; t < ranges; ++t) {
      int* place = next.data() + static_cast<size_t>(t) * columns;
      for_each_entry(t, [&](int row, int column, double value) {
        const int at = place[column]++;
        Si[at] = row;
        Sx[at] = value;
      });
    }
    permuted_ = S;
    return true;
  }
  const cholmod_sparse* permuted() const { return permuted_; }
  // Marks the factor made (or refused, by its minor) by other code than
  // CHOLMOD's numeric factorisation.
  void factorised_elsewhere() { finish(); }
  // The supernodal factorisation of the permuted copy, the shift going in as
  // in the general entry point.
  void factorise_permuted()
  {
    cholmod_super_numeric(permuted_, nullptr, m_shiftOffset, m_cholmodFactor, &cholmod());
    finish();
  }
  void release_permuted()
  {
    if (permuted_) cholmod_free_sparse(&permuted_, &cholmod());
  }

 private:
  void finish()
  {
    m_info = m_cholmodFactor->minor == m_cholmodFactor->n ? Eigen::Success : Eigen::NumericalIssue;
    m_factorizationIsOk = true;
  }

  cholmod_sparse* permuted_ = nullptr;
};

namespace {

// CHOLMOD's header of a symmetric matrix whose lower triangle is read.
cholmod_sparse lower_header(const cholmod_llt::columns_view& A)
{
  cholmod_sparse h{};
  h.nrow = h.ncol = static_cast<size_t>(A.n);
  h.nzmax = static_cast<size_t>(A.offsets[A.n]);
  h.p = const_cast<int*>(A.offsets);
  h.i = const_cast<int*>(A.rows);
  h.x = const_cast<double*>(A.values);
  h.z = nullptr;
  h.nz = nullptr;
  h.stype = -1;
  h.itype = CHOLMOD_INT;
  h.xtype = CHOLMOD_REAL;
  h.dtype = CHOLMOD_DOUBLE;
  h.sorted = 1;
  h.packed = 1;
  return h;
}

cholmod_llt::columns_view view_of(const cholmod_llt::sparse_matrix& A)
{
  // Eigen's compressed storage, as it is.
  return {A.cols(), A.outerIndexPtr(), A.innerIndexPtr(), A.valuePtr()};
}

// The graph of the groups of A's columns (group[j] for column j, every
// number below groups): compressed columns of both triangles, no diagonal,
// each neighbour once and the lists ascending. `members` lists the columns
// group by group, from first[g].
void group_graph(const cholmod_llt::columns_view& A, const std::vector<int>& group, int groups,
                 const std::vector<int>& first, const std::vector<int>& members, std::vector<int>& offsets,
                 std::vector<int>& adjacent)
{
  const size_t m = static_cast<size_t>(groups);
  std::vector<int> mark(m, -1);
  // Calls visit(h) once for each group h != g that one of g's columns reaches
  // through the lower triangle.
  auto reach = [&](int g, auto&& visit) {
    mark[static_cast<size_t>(g)] = g;
    for (int k = first[static_cast<size_t>(g)]; k < first[static_cast<size_t>(g) + 1]; ++k) {
      const int j = members[static_cast<size_t>(k)];
      for (int e = A.offsets[j]; e < A.offsets[j + 1]; ++e) {
        const int h = group[static_cast<size_t>(A.rows[e])];
        if (mark[static_cast<size_t>(h)] == g) continue;
        mark[static_cast<size_t>(h)] = g;
        visit(h);
      }
    }
  };
  // Both directions of every pair reached; a pair reached from both of its
  // groups is listed twice until the lists are cleaned.
  offsets.assign(m + 1, 0);
  for (int g = 0; g < groups; ++g)
    reach(g, [&](int h) {
      ++offsets[static_cast<size_t>(g) + 1];
      ++offsets[static_cast<size_t>(h) + 1];
    });
  for (size_t g = 0; g < m; ++g) offsets[g + 1] += offsets[g];
  adjacent.resize(static_cast<size_t>(offsets[m]));
  std::fill(mark.begin(), mark.end(), -1);
  std::vector<int> next(offsets.begin(), offsets.end() - 1);
  for (int g = 0; g < groups; ++g)
    reach(g, [&](int h) {
      adjacent[static_cast<size_t>(next[static_cast<size_t>(g)]++)] = h;
      adjacent[static_cast<size_t>(next[static_cast<size_t>(h)]++)] = g;
    });
  std::fill(mark.begin(), mark.end(), -1);
  int kept = 0;
  for (int g = 0; g < groups; ++g) {
    const int begin = offsets[static_cast<size_t>(g)], end = offsets[static_cast<size_t>(g) + 1];
    offsets[static_cast<size_t>(g)] = kept;
    for (int k = begin; k < end; ++k) {
      const int h = adjacent[static_cast<size_t>(k)];
      if (mark[static_cast<size_t>(h)] == g) continue;
      mark[static_cast<size_t>(h)] = g;
      adjacent[static_cast<size_t>(kept++)] = h;
    }
    std::sort(adjacent.begin() + offsets[static_cast<size_t>(g)], adjacent.begin() + kept);
  }
  offsets[m] = kept;
  adjacent.resize(static_cast<size_t>(kept));
}

// The last few graphs of groups METIS ordered (with the options it read)
// and their orders, the latest used first. A run that solves its field again
// on the same mesh (a coverage round) analyses the same patterns, and METIS,
// deterministic and on one thread, would give the same orders again. With
// the frame fit on, a remeshing orders two graphs in turn (the fit's faces,
// 2 to 4 s at 400 000 faces, then the field's vertices, 1.3 to 2 s): one
// remembered graph was always the other's, and each was ordered anew.
// METIS seeds the C library's generator and draws from it, and the
// eigenvector start's unseeded draws go on from where it is left: a
// remembered order leaves the generator as METIS left it. Its state
// (glibc's default, 128 bytes) is read and set through initstate and
// setstate.
using rand_state = std::array<char, 128>;

// The generator's state array, its place written into it by a switch to a
// spare array; setstate(array) switches back.
char* rand_state_array()
{
  static char spare[128];
  return initstate(1, spare, sizeof(spare));
}

rand_state current_rand_state()
{
  char* const current = rand_state_array();
  rand_state copy;
  std::memcpy(copy.data(), current, copy.size());
  setstate(current);
  return copy;
}

void set_rand_state(const rand_state& state)
{
  char* const current = rand_state_array();
  std::memcpy(current, state.data(), state.size());
  setstate(current);
}

struct metis_memo {
  struct graph_order {
    std::vector<int> offsets, adjacent, order;
    rand_state after{};  // the generator as METIS left it
    size_t metis_nswitch = 0;
    double metis_memory = 0.0, metis_dswitch = 0.0;

    bool same(const std::vector<int>& p, const std::vector<int>& i, const cholmod_common& c) const
    {
      return metis_nswitch == c.metis_nswitch && metis_memory == c.metis_memory && metis_dswitch == c.metis_dswitch &&
             p == offsets && i == adjacent;
    }
  };
  static constexpr size_t kept = 4;
  std::mutex lock;
  std::vector<graph_order> graphs;  // the latest used first
};

metis_memo& last_metis_orders()
{
  static metis_memo memo;
  return memo;
}

// METIS's order of the graph (its compressed arrays `offsets` and
// `adjacent`), or the remembered one of the same graph: false when METIS
// fails.
bool metis_order_of(cholmod_sparse& graph, const std::vector<int>& offsets, const std::vector<int>& adjacent,
                    cholmod_common& c, std::vector<int>& order)
{
  metis_memo& memo = last_metis_orders();
  {
    std::lock_guard<std::mutex> hold(memo.lock);
    auto& graphs = memo.graphs;
    for (size_t k = 0; k < graphs.size(); ++k) {
      if (!graphs[k].same(offsets, adjacent, c)) continue;
      std::rotate(graphs.begin(), graphs.begin() + static_cast<std::ptrdiff_t>(k),
                  graphs.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      order = graphs.front().order;
      set_rand_state(graphs.front().after);
      return true;
    }
  }
  order.assign(graph.ncol, 0);
  if (!cholmod_metis(&graph, nullptr, 0, 0, order.data(), &c) || c.status < 0) return false;
  metis_memo::graph_order latest;
  latest.offsets = offsets;
  latest.adjacent = adjacent;
  latest.order = order;
  latest.after = current_rand_state();
  latest.metis_nswitch = c.metis_nswitch;
  latest.metis_memory = c.metis_memory;
  latest.metis_dswitch = c.metis_dswitch;
  std::lock_guard<std::mutex> hold(memo.lock);
  auto& graphs = memo.graphs;
  if (graphs.size() == metis_memo::kept) graphs.pop_back();
  graphs.insert(graphs.begin(), std::move(latest));
  return true;
}

// A fill-reducing order of A's columns keeping each group together: METIS
// nested dissection of the graph of the groups, each group's columns in
// ascending order. Empty when METIS fails.
std::vector<int> grouped_order(const cholmod_llt::columns_view& A, const std::vector<int>& group, cholmod_common& c)
{
  const size_t n = static_cast<size_t>(A.n);
  const int groups = *std::max_element(group.begin(), group.end()) + 1;
  std::vector<int> first(static_cast<size_t>(groups) + 1, 0), members(n);
  for (size_t j = 0; j < n; ++j) ++first[static_cast<size_t>(group[j]) + 1];
  for (size_t g = 0; g < static_cast<size_t>(groups); ++g) first[g + 1] += first[g];
  {
    std::vector<int> next(first.begin(), first.end() - 1);
    for (size_t j = 0; j < n; ++j)
      members[static_cast<size_t>(next[static_cast<size_t>(group[j])]++)] = static_cast<int>(j);
  }
  std::vector<int> offsets, adjacent;
  group_graph(A, group, groups, first, members, offsets, adjacent);
  // A symmetric pattern: METIS reads its upper triangle (here every pair is
  // in both).
  cholmod_sparse graph{};
  graph.nrow = graph.ncol = static_cast<size_t>(groups);
  graph.nzmax = adjacent.size();
  graph.p = offsets.data();
  graph.i = adjacent.data();
  graph.stype = 1;
  graph.itype = CHOLMOD_INT;
  graph.xtype = CHOLMOD_PATTERN;
  graph.dtype = CHOLMOD_DOUBLE;
  graph.sorted = 1;
  graph.packed = 1;
  std::vector<int> group_order;
  if (!metis_order_of(graph, offsets, adjacent, c, group_order)) return {};
  std::vector<int> order;
  order.reserve(n);
  for (int g : group_order)
    for (int k = first[static_cast<size_t>(g)]; k < first[static_cast<size_t>(g) + 1]; ++k)
      order.push_back(members[static_cast<size_t>(k)]);
  return order;
}

// The supernode that holds each column of the factor.
std::vector<int> supernode_of_columns(const cholmod_factor& L)
{
  const int* super = static_cast<const int*>(L.super);
  std::vector<int> node_of(L.n);
  for (int s = 0; s < static_cast<int>(L.nsuper); ++s)
    std::fill(node_of.begin() + super[s], node_of.begin() + super[s + 1], s);
  return node_of;
}

// The solves of a supernodal factor split into independent pieces. The
// largest subtrees of the supernodal elimination tree (the parent of a
// supernode holds the first row below its columns) are split off their roots
// until none holds more than 1 / pieces_work of the work; the roots split
// off are the top. Each piece keeps CHOLMOD's order within it (the
// supernodes are in postorder: a subtree is the range of supernodes up to its
// root, walked up or down as CHOLMOD walks all of them).
// - Backward, L^T y = z: a supernode's step reads the values of its
//   ancestors' columns alone and writes its own. The top is solved first,
//   one supernode after another, then the subtrees at once.
// - Forward, L y = z: a supernode's step updates the rows below its columns,
//   its ancestors'. The subtrees are solved at once, each keeping its updates
//   of the top's rows aside; then, in CHOLMOD's order of the supernodes, the
//   top's are solved and the kept updates added.
struct solve_plan {
  static constexpr double pieces_work = 32;
  std::vector<int> top;                       // descending
  std::vector<std::pair<int, int>> subtrees;  // first and root, the dearest first
  size_t most_columns = 1;                    // of a supernode
  // Per supernode: the first column after its subtree (0 on the top), and
  // where its kept updates of the top's rows start (outside_start[ns] of
  // them in all).
  std::vector<int> subtree_end;
  std::vector<size_t> outside_start;

  // False when the supernodes are not in postorder (the plan is then empty).
  bool plan(const cholmod_factor& L)
  {
    top.clear();
    subtrees.clear();
    most_columns = 1;
    const int ns = static_cast<int>(L.nsuper);
    const int* super = static_cast<const int*>(L.super);
    const int* row_start = static_cast<const int*>(L.pi);
    const int* rows = static_cast<const int*>(L.s);
    const std::vector<int> node_of = supernode_of_columns(L);
    const size_t m = static_cast<size_t>(ns);
    std::vector<int> parent(m, -1), first(m), size(m, 1);
    std::vector<double> work(m);
    for (int s = 0; s < ns; ++s) first[static_cast<size_t>(s)] = s;
    for (int s = 0; s < ns; ++s) {
      const size_t k = static_cast<size_t>(s);
      const int columns = super[s + 1] - super[s], nrows = row_start[s + 1] - row_start[s];
      most_columns = std::max(most_columns, static_cast<size_t>(columns));
      work[k] += static_cast<double>(columns) * nrows;
      if (nrows == columns) continue;
      const int p = node_of[static_cast<size_t>(rows[row_start[s] + columns])];
      if (p <= s) return false;
      parent[k] = p;
      first[static_cast<size_t>(p)] = std::min(first[static_cast<size_t>(p)], first[k]);
      size[static_cast<size_t>(p)] += size[k];
      work[static_cast<size_t>(p)] += work[k];  // the subtree's work, children before parents
    }
    std::vector<std::vector<int>> children(m);
    std::vector<int> pieces;
    double total = 0.0;
    for (int s = 0; s < ns; ++s) {
      const size_t k = static_cast<size_t>(s);
      if (size[k] != s - first[k] + 1) return false;  // not a postorder
      if (parent[k] < 0) {
        pieces.push_back(s);
        total += work[k];
      } else {
        children[static_cast<size_t>(parent[k])].push_back(s);
      }
    }
    const auto dearer = [&](int a, int b) { return work[static_cast<size_t>(a)] < work[static_cast<size_t>(b)]; };
    std::make_heap(pieces.begin(), pieces.end(), dearer);
    while (!pieces.empty() && work[static_cast<size_t>(pieces.front())] > total / pieces_work) {
      std::pop_heap(pieces.begin(), pieces.end(), dearer);
      const int root = pieces.back();
      pieces.pop_back();
      top.push_back(root);
      for (int c : children[static_cast<size_t>(root)]) {
        pieces.push_back(c);
        std::push_heap(pieces.begin(), pieces.end(), dearer);
      }
    }
    std::sort(top.begin(), top.end(), std::greater<int>());
    std::sort(pieces.begin(), pieces.end(), [&](int a, int b) { return dearer(b, a) || (!dearer(a, b) && a > b); });
    for (int r : pieces) subtrees.emplace_back(first[static_cast<size_t>(r)], r);
    subtree_end.assign(m, 0);
    for (const auto& [from, root] : subtrees)
      std::fill(subtree_end.begin() + from, subtree_end.begin() + root + 1, super[root + 1]);
    outside_start.assign(m + 1, 0);
    for (int s = 0; s < ns; ++s) {
      const size_t k = static_cast<size_t>(s);
      size_t outside = 0;
      if (subtree_end[k] > 0)
        for (int i = row_start[s] + super[s + 1] - super[s]; i < row_start[s + 1]; ++i)
          outside += rows[i] >= subtree_end[k];
      outside_start[k + 1] = outside_start[k] + outside;
    }
    return true;
  }
};

using blas::trsv_buffer;

// Through dtrsv_, whose lock the threads queue on, the subtrees are solved
// on two threads at most: on the 400 000-face dragon (8 cores) the
// eigenvector start (a factorisation and 20 solves) took 8.5 to 9.1 s with
// two threads solving and 10.0 to 10.8 s with eight. Through the kernel it
// took 9.9 to 10.1 s on two, 9.2 to 9.3 s on four and 8.7 to 9.5 s on eight
// (a busier hour): all threads solve.
constexpr int most_solve_threads = 2;

// The threads a half of the solve runs on.
int solve_threads(bool transposed)
{
  return blas::has_trsv_kernel(transposed) ? omp_get_max_threads()
                                           : std::min(omp_get_max_threads(), most_solve_threads);
}

// step(first, root, below, work) for each subtree of the plan, on the threads
// a half of the solve runs on (transposed: the backward half), each thread
// with buffers of its own.
template <class Step>
void on_subtrees(const cholmod_factor& L, const solve_plan& plan, bool transposed, Step step)
{
  const size_t most_below = std::max<size_t>(L.maxesize, 1);
  const int pieces = static_cast<int>(plan.subtrees.size());
#pragma omp parallel num_threads(solve_threads(transposed))
  {
    std::vector<double> below(most_below);
    trsv_buffer work(plan.most_columns);
#pragma omp for schedule(dynamic, 1)
    for (int q = 0; q < pieces; ++q) {
      const auto [first, root] = plan.subtrees[static_cast<size_t>(q)];
      step(first, root, below.data(), work);
    }
  }
}

// Supernode s's step of the forward solve, as CHOLMOD's solve of one
// right-hand side takes it: its columns solved, the rows below them
// gathered, one matrix-vector product subtracted, the rows scattered back.
// Rows from kept_from on (the top's, when a subtree is solved apart) are
// gathered as -0 (which adds nothing, keeping even a zero's sign) and their
// updates go to kept, in the order of the rows.
void forward_step(const cholmod_factor& L, int s, double* y, double* below, trsv_buffer& work,
                  int kept_from = std::numeric_limits<int>::max(), double* kept = nullptr)
{
  const int* super = static_cast<const int*>(L.super);
  const int* row_start = static_cast<const int*>(L.pi);
  const int first = super[s], columns = super[s + 1] - first;
  const int nrows = row_start[s + 1] - row_start[s], nbelow = nrows - columns;
  const int* below_rows = static_cast<const int*>(L.s) + row_start[s] + columns;
  const double* block = static_cast<const double*>(L.x) + static_cast<const int*>(L.px)[s];
  blas::solve_lower(block, columns, nrows, y + first, false, work);
  if (nbelow == 0) return;
  for (int i = 0; i < nbelow; ++i) below[i] = below_rows[i] < kept_from ? y[below_rows[i]] : -0.0;
  const int one = 1;
  const double minus_one = -1.0, unit = 1.0;
  dgemv_("N", &nbelow, &columns, &minus_one, block + columns, &nrows, y + first, &one, &unit, below, &one);
  for (int i = 0; i < nbelow; ++i) {
    if (below_rows[i] < kept_from)
      y[below_rows[i]] = below[i];
    else
      *kept++ = below[i];
  }
}

// y := L \\ y by the plan: the same bits on any thread count. Not quite
// CHOLMOD's: a row of the top takes each subtree supernode's update whole,
// where dgemv_ adds the product of each few columns to it in turn.
void forward_solve(const cholmod_factor& L, const solve_plan& plan, double* y)
{
  std::vector<double> kept(plan.outside_start.back());
  on_subtrees(L, plan, false, [&](int first, int root, double* below, trsv_buffer& work) {
    for (int s = first; s <= root; ++s) {
      const size_t k = static_cast<size_t>(s);
      forward_step(L, s, y, below, work, plan.subtree_end[k], kept.data() + plan.outside_start[k]);
    }
  });
  // CHOLMOD's order: the top's supernodes solved, the subtrees' kept
  // updates added.
  std::vector<double> below(std::max<size_t>(L.maxesize, 1));
  trsv_buffer work(plan.most_columns);
  const int* super = static_cast<const int*>(L.super);
  const int* row_start = static_cast<const int*>(L.pi);
  const int* rows = static_cast<const int*>(L.s);
  for (int s = 0; s < static_cast<int>(L.nsuper); ++s) {
    const size_t k = static_cast<size_t>(s);
    const int end = plan.subtree_end[k];
    if (end == 0) {
      forward_step(L, s, y, below.data(), work);
      continue;
    }
    size_t next = plan.outside_start[k];
    if (next == plan.outside_start[k + 1]) continue;
    for (int i = row_start[s] + super[s + 1] - super[s]; i < row_start[s + 1]; ++i)
      if (rows[i] >= end) y[rows[i]] += kept[next++];
  }
}

// Supernode s's step of the backward solve, as CHOLMOD's solve of one
// right-hand side takes it: the rows below its columns gathered, one
// matrix-vector product, one triangular solve.
void backward_step(const cholmod_factor& L, int s, double* y, double* below, trsv_buffer& work)
{
  const int* super = static_cast<const int*>(L.super);
  const int* row_start = static_cast<const int*>(L.pi);
  const int first = super[s], columns = super[s + 1] - first;
  const int nrows = row_start[s + 1] - row_start[s], nbelow = nrows - columns;
  const int* below_rows = static_cast<const int*>(L.s) + row_start[s] + columns;
  for (int i = 0; i < nbelow; ++i) below[i] = y[below_rows[i]];
  const double* block = static_cast<const double*>(L.x) + static_cast<const int*>(L.px)[s];
  const int one = 1;
  const double minus_one = -1.0, unit = 1.0;
  dgemv_("T", &nbelow, &columns, &minus_one, block + columns, &nrows, below, &one, &unit, y + first, &one);
  blas::solve_lower(block, columns, nrows, y + first, true, work);
}

// y := L^T \\ y by the plan: the same bits on any thread count.
void backward_solve(const cholmod_factor& L, const solve_plan& plan, double* y)
{
  {
    std::vector<double> below(std::max<size_t>(L.maxesize, 1));
    trsv_buffer work(plan.most_columns);
    for (int s : plan.top) backward_step(L, s, y, below.data(), work);
  }
  on_subtrees(L, plan, true, [&](int first, int root, double* below, trsv_buffer& work) {
    for (int s = root; s >= first; --s) backward_step(L, s, y, below, work);
  });
}

// The updates a supernodal factorisation subtracts from each supernode s:
// those of every supernode d below it whose rows reach s's columns, d
// ascending, with where those rows start and end in d's row list.
struct factor_updates {
  struct update {
    int from;   // d
    int first;  // offset of d's first row in s's columns in d's row list
    int end;    // one past its last
  };
  std::vector<int> start;  // s's updates are updates[start[s]] to updates[start[s + 1] - 1]
  std::vector<update> updates;

  void make(const cholmod_factor& L)
  {
    const int ns = static_cast<int>(L.nsuper);
    const int* super = static_cast<const int*>(L.super);
    const int* row_start = static_cast<const int*>(L.pi);
    const int* rows = static_cast<const int*>(L.s);
    const std::vector<int> node_of = supernode_of_columns(L);
    // visit(d, s, first, end) for each run of d's rows below its columns that
    // falls in the columns of one supernode s.
    auto runs = [&](auto&& visit) {
      for (int d = 0; d < ns; ++d) {
        const int begin = row_start[d], last = row_start[d + 1];
        for (int i = begin + super[d + 1] - super[d]; i < last;) {
          const int s = node_of[static_cast<size_t>(rows[i])];
          int j = i + 1;
          while (j < last && rows[j] < super[s + 1]) ++j;
          visit(d, s, i - begin, j - begin);
          i = j;
        }
      }
    };
    start.assign(static_cast<size_t>(ns) + 1, 0);
    runs([&](int, int s, int, int) { ++start[static_cast<size_t>(s) + 1]; });
    for (size_t s = 0; s < static_cast<size_t>(ns); ++s) start[s + 1] += start[s];
    updates.resize(static_cast<size_t>(start.back()));
    std::vector<int> next(start.begin(), start.end() - 1);
    runs([&](int d, int s, int first, int end) {
      updates[static_cast<size_t>(next[static_cast<size_t>(s)]++)] = {d, first, end};
    });
  }
};

// A supernode's block (its rows by its columns) cut into tiles: its columns
// into blocks of tile_columns, its rows into the same blocks over its
// columns' rows and blocks of tile_rows below them. Row block I starts at
// row_begin(I); column block J holds the columns row_begin(J) to
// row_begin(J + 1) - 1. The cut depends on the supernode's shape alone.
constexpr int tile_columns = 192;
constexpr int tile_rows = 384;

struct supernode_tiles {
  int columns, nrows, column_blocks, row_blocks;

  supernode_tiles(int columns_, int nrows_)
      : columns(columns_),
        nrows(nrows_),
        column_blocks((columns_ + tile_columns - 1) / tile_columns),
        row_blocks(column_blocks + (nrows_ - columns_ + tile_rows - 1) / tile_rows)
  {}
  int row_begin(int I) const
  {
    return I <= column_blocks ? std::min(I * tile_columns, columns)
                              : std::min(columns + (I - column_blocks) * tile_rows, nrows);
  }
};

// The supernodal left-looking factorisation, tile by tile. Each tile's
// values are the result of a fixed sequence of BLAS calls on one thread
// (zeroed, A's entries and the shift added, the updates of the supernodes
// below subtracted in ascending order, then the supernode's own dense
// Cholesky steps in the order of its column blocks), so they do not depend
// on which thread makes a tile, nor on how many there are. CHOLMOD adds the
// updates in another order and takes a supernode whole: the bits differ from
// its factor's in the last places.
class tiled_factorisation {
 public:
  tiled_factorisation(cholmod_factor& L, const cholmod_sparse& A, double shift, const factor_updates& updates)
      : super_(static_cast<const int*>(L.super)),
        row_start_(static_cast<const int*>(L.pi)),
        rows_(static_cast<const int*>(L.s)),
        value_start_(static_cast<const int*>(L.px)),
        values_(static_cast<double*>(L.x)),
        Ap_(static_cast<const int*>(A.p)),
        Ai_(static_cast<const int*>(A.i)),
        Ax_(static_cast<const double*>(A.x)),
        shift_(shift),
        updates_(updates)
  {}

  static constexpr size_t buffer_size = static_cast<size_t>(std::max(tile_rows, tile_columns)) * tile_columns;

  // Supernode s on the calling thread, with map (an entry per row of the
  // matrix) and an update buffer of buffer_size: -1, or the column whose
  // pivot is not positive.
  int supernode(int s, int* map, double* buffer) const
  {
    const supernode_tiles t = tiles(s);
    fill_map(s, map, t.nrows);
    for (int J = 0; J < t.column_blocks; ++J)
      for (int I = J; I < t.row_blocks; ++I) gather(s, t, I, J, map, buffer);
    for (int J = 0; J < t.column_blocks; ++J) {
      if (const int info = diagonal(s, t, J)) return super_[s] + t.row_begin(J) + info - 1;
      for (int I = J + 1; I < t.row_blocks; ++I) solve_below(s, t, I, J);
      for (int K = J + 1; K < t.column_blocks; ++K)
        for (int I = K; I < t.row_blocks; ++I) update(s, t, I, K, J);
    }
    return -1;
  }

  // The same on all threads, the tiles of each step shared among them.
  int supernode_on_threads(int s, int* map) const
  {
    const supernode_tiles t = tiles(s);
    std::vector<std::pair<int, int>> lower;  // (I, J) of every tile
    for (int J = 0; J < t.column_blocks; ++J)
      for (int I = J; I < t.row_blocks; ++I) lower.emplace_back(I, J);
    const int ntiles = static_cast<int>(lower.size());
    int failed = -1;
#pragma omp parallel
    {
      std::vector<double> buffer(buffer_size);
#pragma omp for schedule(static)
      for (int i = 0; i < t.nrows; ++i) map[rows_[row_start_[s] + i]] = i;
#pragma omp for schedule(dynamic, 1)
      for (int q = 0; q < ntiles; ++q)
        gather(s, t, lower[static_cast<size_t>(q)].first, lower[static_cast<size_t>(q)].second, map, buffer.data());
      for (int J = 0; J < t.column_blocks; ++J) {
#pragma omp single
        if (const int info = diagonal(s, t, J)) failed = super_[s] + t.row_begin(J) + info - 1;
        if (failed >= 0) break;  // every thread reads it after the single's barrier
#pragma omp for schedule(dynamic, 1)
        for (int I = J + 1; I < t.row_blocks; ++I) solve_below(s, t, I, J);
        // Tiles (I, K) right of column block J, K <= I, numbered row by row
        // of K.
        int count = 0;
        for (int K = J + 1; K < t.column_blocks; ++K) count += t.row_blocks - K;
#pragma omp for schedule(dynamic, 1)
        for (int q = 0; q < count; ++q) {
          int K = J + 1, r = q;
          while (r >= t.row_blocks - K) r -= t.row_blocks - K++;
          update(s, t, K + r, K, J);
        }
      }
    }
    return failed;
  }

 private:
  supernode_tiles tiles(int s) const
  {
    return supernode_tiles(super_[s + 1] - super_[s], row_start_[s + 1] - row_start_[s]);
  }
  void fill_map(int s, int* map, int nrows) const
  {
    for (int i = 0; i < nrows; ++i) map[rows_[row_start_[s] + i]] = i;
  }
  double* block(int s) const { return values_ + value_start_[s]; }

  // Tile (I, J) of s made from A and the updates of the supernodes below.
  void gather(int s, const supernode_tiles& t, int I, int J, const int* map, double* buffer) const
  {
    const int k1 = super_[s], nrows = t.nrows;
    const int r0 = t.row_begin(I), r1 = t.row_begin(I + 1), c0 = t.row_begin(J), c1 = t.row_begin(J + 1);
    double* Ls = block(s);
    for (int c = c0; c < c1; ++c)
      std::fill(Ls + static_cast<size_t>(c) * nrows + r0, Ls + static_cast<size_t>(c) * nrows + r1, 0.0);
    for (int c = c0; c < c1; ++c) {
      double* column = Ls + static_cast<size_t>(c) * nrows;
      for (int q = Ap_[k1 + c]; q < Ap_[k1 + c + 1]; ++q) {
        const int r = map[Ai_[q]];
        if (r >= r0 && r < r1) column[r] += Ax_[q];
      }
      if (I == J) column[c] += shift_;
    }
    const double one = 1.0, zero = 0.0;
    for (int u = updates_.start[static_cast<size_t>(s)]; u < updates_.start[static_cast<size_t>(s) + 1]; ++u) {
      const factor_updates::update& up = updates_.updates[static_cast<size_t>(u)];
      const int d = up.from;
      const int* drows = rows_ + row_start_[d];
      const int dn = row_start_[d + 1] - row_start_[d], dcolumns = super_[d + 1] - super_[d];
      // d's rows in column block J, then in row block I.
      const int ca = static_cast<int>(std::lower_bound(drows + up.first, drows + up.end, k1 + c0) - drows);
      const int cb = static_cast<int>(std::lower_bound(drows + ca, drows + up.end, k1 + c1) - drows);
      if (ca == cb) continue;
      const double* Ld = values_ + value_start_[d];
      const int k = cb - ca;
      if (I == J) {
        dsyrk_("L", "N", &k, &dcolumns, &one, Ld + ca, &dn, &zero, buffer, &k);
        for (int jj = 0; jj < k; ++jj) {
          double* column = Ls + static_cast<size_t>(drows[ca + jj] - k1) * nrows;
          for (int ii = jj; ii < k; ++ii) column[drows[ca + ii] - k1] -= buffer[ii + jj * k];
        }
        continue;
      }
      const int a =
          static_cast<int>(std::partition_point(drows + cb, drows + dn, [&](int r) { return map[r] < r0; }) - drows);
      const int b =
          static_cast<int>(std::partition_point(drows + a, drows + dn, [&](int r) { return map[r] < r1; }) - drows);
      if (a == b) continue;
      const int m = b - a;
      dgemm_("N", "T", &m, &k, &dcolumns, &one, Ld + a, &dn, Ld + ca, &dn, &zero, buffer, &m);
      for (int jj = 0; jj < k; ++jj) {
        double* column = Ls + static_cast<size_t>(drows[ca + jj] - k1) * nrows;
        for (int ii = 0; ii < m; ++ii) column[map[drows[a + ii]]] -= buffer[ii + jj * m];
      }
    }
  }
  // The Cholesky factor of diagonal tile (J, J): LAPACK's info. The rows
  // above the tile in its columns are zeroed (the upper triangle of the
  // supernode's diagonal block, which no tile holds).
  int diagonal(int s, const supernode_tiles& t, int J) const
  {
    const int c0 = t.row_begin(J), w = t.row_begin(J + 1) - c0, nrows = t.nrows;
    double* Ls = block(s);
    for (int c = c0; c < c0 + w; ++c)
      std::fill(Ls + static_cast<size_t>(c) * nrows, Ls + static_cast<size_t>(c) * nrows + c0, 0.0);
    int info = 0;
    dpotrf_("L", &w, Ls + static_cast<size_t>(c0) * nrows + c0, &nrows, &info);
    return info;
  }
  // Tile (I, J) := tile (I, J) L_JJ^-T.
  void solve_below(int s, const supernode_tiles& t, int I, int J) const
  {
    const int c0 = t.row_begin(J), w = t.row_begin(J + 1) - c0, r0 = t.row_begin(I), m = t.row_begin(I + 1) - r0;
    const int nrows = t.nrows;
    double* Ls = block(s) + static_cast<size_t>(c0) * nrows;
    const double one = 1.0;
    dtrsm_("R", "L", "T", "N", &m, &w, &one, Ls + c0, &nrows, Ls + r0, &nrows);
  }
  // Tile (I, K) -= tile (I, J) tile (K, J)^T (the lower triangle where I = K).
  void update(int s, const supernode_tiles& t, int I, int K, int J) const
  {
    const int c0 = t.row_begin(J), wj = t.row_begin(J + 1) - c0;
    const int k0 = t.row_begin(K), wk = t.row_begin(K + 1) - k0;
    const int r0 = t.row_begin(I), m = t.row_begin(I + 1) - r0;
    const int nrows = t.nrows;
    double* Ls = block(s);
    const double* left = Ls + static_cast<size_t>(c0) * nrows;
    double* target = Ls + static_cast<size_t>(k0) * nrows;
    const double one = 1.0, minus_one = -1.0;
    if (I == K)
      dsyrk_("L", "N", &wk, &wj, &minus_one, left + k0, &nrows, &one, target + k0, &nrows);
    else
      dgemm_("N", "T", &m, &wk, &wj, &minus_one, left + r0, &nrows, left + k0, &nrows, &one, target + r0, &nrows);
  }

  const int* super_;
  const int* row_start_;
  const int* rows_;
  const int* value_start_;
  double* values_;
  const int* Ap_;
  const int* Ai_;
  const double* Ax_;
  double shift_;
  const factor_updates& updates_;
};

// Hands the pages of A's entries in columns first to end - 1 back to the
// kernel (the whole pages among them: A stays mapped, and those pages read as
// zero if touched again).
void hand_back_columns(const cholmod_sparse& A, int first, int end)
{
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const int* Ap = static_cast<const int*>(A.p);
  const size_t from = static_cast<size_t>(Ap[first]), to = static_cast<size_t>(Ap[end]);
  const auto hand_back = [](void* array, size_t size, size_t from, size_t to) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(array);
    const uintptr_t begin = (at + from * size + page - 1) & ~(page - 1), stop = (at + to * size) & ~(page - 1);
    if (begin < stop) madvise(reinterpret_cast<void*>(begin), stop - begin, MADV_DONTNEED);
  };
  hand_back(A.i, sizeof(int), from, to);
  hand_back(A.x, sizeof(double), from, to);
}

// The values of supernodal factor L of A(p, p) (its lower triangle, A) plus
// shift times the identity, by the pieces of the solve plan: the subtrees at
// once, one thread each, then the top's supernodes in order, the tiles of
// each on all threads. The same bits on any thread count. Returns -1, or a
// column whose pivot is not positive. A's entries go back to the kernel as
// their columns are done (A must not be read afterwards): its pages and the
// factor's, touched as the columns are made, are then not resident in full
// at once.
int factorise_by_plan(cholmod_factor& L, const cholmod_sparse& A, double shift, const solve_plan& plan,
                      const factor_updates& updates)
{
  const tiled_factorisation f(L, A, shift, updates);
  const int* super = static_cast<const int*>(L.super);
  const int pieces = static_cast<int>(plan.subtrees.size());
  std::atomic<int> failed{-1};
#pragma omp parallel
  {
    std::vector<int> map(L.n);
    std::vector<double> buffer(tiled_factorisation::buffer_size);
#pragma omp for schedule(dynamic, 1)
    for (int q = 0; q < pieces; ++q) {
      const auto [first, root] = plan.subtrees[static_cast<size_t>(q)];
      for (int s = first; s <= root && failed.load(std::memory_order_relaxed) < 0; ++s) {
        const int column = f.supernode(s, map.data(), buffer.data());
        if (column >= 0) failed.store(column, std::memory_order_relaxed);
      }
      hand_back_columns(A, super[first], super[root + 1]);
    }
  }
  if (failed.load() >= 0) return failed.load();
  std::vector<int> map(L.n);
  for (auto s = plan.top.rbegin(); s != plan.top.rend(); ++s) {
    if (const int column = f.supernode_on_threads(*s, map.data()); column >= 0) return column;
    hand_back_columns(A, super[*s], super[*s + 1]);
  }
  return -1;
}

// Values for a supernodal factor's symbolic one, left as they are: the
// factorisation by the plan writes every one. CHOLMOD's conversion would
// clear them first, on one thread (0.3 to 0.6 s for the 400 000-face
// eigenvector start's factor of 1 GB). Fresh pages are not faulted in
// beforehand (the factorisation's threads do, as they write). False when out
// of memory.
bool give_values(cholmod_factor& L, cholmod_common& c)
{
  if (L.xtype == CHOLMOD_REAL && L.is_ll) return true;
  if (L.xtype != CHOLMOD_PATTERN) return cholmod_change_factor(CHOLMOD_REAL, 1, 1, 1, 1, &L, &c) != 0;
  void* values = nullptr;
  {
    const fresh_pages_untouched fresh;
    values = cholmod_malloc(L.xsize, sizeof(double), &c);
  }
  if (!values) return false;
  L.x = values;
  L.z = nullptr;
  L.xtype = CHOLMOD_REAL;
  L.is_ll = 1;
  return true;
}

// Whether every column has a group number in [0, n).
bool valid_groups(const std::vector<int>& group, long n)
{
  if (group.size() != static_cast<size_t>(n)) return false;
  for (int g : group)
    if (g < 0 || g >= n) return false;
  return true;
}

}  // namespace

struct cholmod_llt::impl {
  cholmod_wrapper llt;
  ordering how = ordering::automatic;
  bool analysed = false;
  bool factorised = false;
  size_t n = 0;
  double entries = 0.0;    // entries of the analysed factor
  double flops = 0.0;      // of its factorisation
  std::vector<int> group;  // of each column, or empty
  long metis_from = metis_columns;
  double parallel_from = parallel_entries, forward_from = parallel_forward_entries;
  solve_plan pieces;  // of the analysed factor, once planned
  bool planned = false, split = false;

  // The entries of a factor whose solves may go by the pieces of the plan, or
  // -1.
  double split_entries() const
  {
    const cholmod_factor* L = llt.factor();
    return L && L->is_super && L->is_ll && L->xtype == CHOLMOD_REAL ? static_cast<double>(L->xsize) : -1.0;
  }
  // Whether the forward half goes by the pieces (on every thread count, for
  // the same bits on each).
  bool forward_in_pieces() const { return split_entries() >= forward_from; }
  // Whether solves go by the pieces: the backward half gives CHOLMOD's bits
  // either way, and goes by them on more than one thread.
  bool parallel_solve() const
  {
    return forward_in_pieces() || (split_entries() >= parallel_from && omp_get_max_threads() > 1);
  }
  // Whether the analysed factor's supernodes split into pieces (planned once
  // per analysis).
  bool splits()
  {
    if (!planned) {
      split = pieces.plan(*llt.factor());
      planned = true;
    }
    return split;
  }
  // CHOLMOD's solve (A = L L^T, y = P b, L y' = y, L^T y'' = y', x = P^T y'')
  // with the backward half by the plan's pieces, on all threads, and the
  // forward half too where forward_in_pieces: 0, 1 as solve, or -1 (nothing
  // done) when the factor's supernodes do not split.
  int solve_by_halves(const double* b, double* x);

  // Whether the analysed factor is made by the pieces of the plan
  // (factorise_by_plan) rather than by CHOLMOD: a supernodal factor of
  // forward_from entries or more whose supernodes split.
  bool factorise_in_pieces()
  {
    const cholmod_factor* L = llt.factor();
    return L && L->is_super && static_cast<double>(L->xsize) >= forward_from && splits();
  }
  factor_updates updates;  // of the analysed factor, once made (empty before)

  // cholmod_llt::refactorize; `copied` (when given) is called once the
  // permuted copy is made, before the factorisation: A is not read after it.
  int refactorize(const columns_view& A, double shift, const std::function<void()>& copied);

  // The supernodal factorisation of the permuted copy the wrapper holds:
  // by the pieces of the plan on all threads, or by CHOLMOD in the serial
  // guard. 0, 1 or 2 as status_of_factorisation. The copy is released
  // after, whatever the outcome: the pieces hand its pages back as they are
  // read, and the factor's fresh pages are faulted in as they are written, so
  // that the two are not resident in full at once (at 400 000 faces the
  // singular region's copy holds 78 MB beside its 310 MB factor).
  int factorise_permuted(double shift)
  {
    if (factorise_in_pieces()) {
      cholmod_factor& L = *llt.factor();
      cholmod_common& c = llt.cholmod();
      c.status = CHOLMOD_OK;
      // The symbolic factor gets its values (left as they are: every one is
      // written).
      if (!give_values(L, c)) return cholmod_code::failed;
      if (updates.start.empty()) updates.make(L);
      use_one_blas_thread();
      llt.setShift(shift);
      const int column = factorise_by_plan(L, *llt.permuted(), shift, pieces, updates);
      L.minor = column < 0 ? L.n : static_cast<size_t>(column);
      llt.factorised_elsewhere();
      return status_of_factorisation();
    }
    serial_openmp serial;
    llt.setShift(shift);
    llt.factorise_permuted();
    return status_of_factorisation();
  }

  int status_of_factorisation()
  {
    if (llt.cholmod().status < 0) return cholmod_code::failed;
    if (llt.info() != Eigen::Success) return cholmod_code::not_positive_definite;
    factorised = true;
    return 0;
  }
};

cholmod_llt::cholmod_llt(ordering how, long metis_from) : impl_(std::make_unique<impl>())
{
  impl_->metis_from = metis_from;
  // CHOLMOD would print its own warning lines; callers report instead.
  impl_->llt.cholmod().print = 0;
  impl_->how = how;
  if (how == ordering::least_work) {
    cholmod_common& c = impl_->llt.cholmod();
    c.supernodal = CHOLMOD_AUTO;
    // Flops per factor entry above which the supernodal factorisation is
    // faster with the reference BLAS (CHOLMOD's own switch, 40, assumes a
    // tuned one).
    c.supernodal_switch = 200;
    c.final_ll = 1;
    c.postorder = 1;
    c.nmethods = 1;
    c.method[0].ordering = CHOLMOD_AMD;
  }
}

cholmod_llt::~cholmod_llt() = default;

void cholmod_llt::parallel_solve_from(double entries, double forward_entries)
{
  impl_->parallel_from = entries;
  impl_->forward_from = forward_entries;
}

bool cholmod_llt::solves_in_parallel() const { return impl_->factorised && impl_->parallel_solve() && impl_->splits(); }

int cholmod_llt::impl::solve_by_halves(const double* b, double* x)
{
  if (!splits()) return -1;
  cholmod_factor& L = *llt.factor();
  const int* perm = static_cast<const int*>(L.Perm);
  std::vector<double> y(n);
  for (size_t k = 0; k < n; ++k) y[k] = b[perm ? perm[k] : static_cast<int>(k)];
  use_one_blas_thread();
  if (forward_in_pieces()) {
    forward_solve(L, pieces, y.data());
  } else {
    serial_openmp serial;
    cholmod_common& c = llt.cholmod();
    std::vector<double> workspace(std::max<size_t>(L.maxesize, 1));
    cholmod_dense Y{}, E{};
    Y.nrow = Y.nzmax = Y.d = n;
    Y.ncol = 1;
    Y.x = y.data();
    E.nrow = E.nzmax = E.d = workspace.size();
    E.ncol = 1;
    E.x = workspace.data();
    Y.xtype = E.xtype = CHOLMOD_REAL;
    Y.dtype = E.dtype = CHOLMOD_DOUBLE;
    if (!cholmod_super_lsolve(&L, &Y, &E, &c) || c.status < 0) return cholmod_code::solve_failed;
  }
  backward_solve(L, pieces, y.data());
  for (double v : y)
    if (!std::isfinite(v)) return cholmod_code::solve_failed;
  for (size_t k = 0; k < n; ++k) x[perm ? perm[k] : static_cast<int>(k)] = y[k];
  return 0;
}

void cholmod_llt::group_columns(std::vector<int> group_of_column) { impl_->group = std::move(group_of_column); }

int cholmod_llt::factorize(const sparse_matrix& A, double shift)
{
  const int rc = analyse(A);
  return rc != 0 ? rc : refactorize(A, shift);
}

int cholmod_llt::analyse(const sparse_matrix& A)
{
  if (A.isCompressed()) return analyse(view_of(A));
  sparse_matrix compressed = A;
  compressed.makeCompressed();
  return analyse(view_of(compressed));
}

int cholmod_llt::analyse(const columns_view& A)
{
  impl_->analysed = impl_->factorised = false;
  impl_->planned = false;
  impl_->updates = {};
  impl_->n = static_cast<size_t>(A.n);
  if (impl_->n == 0) {  // nothing to factorise; CHOLMOD refuses an empty matrix
    impl_->analysed = impl_->factorised = true;
    return 0;
  }
  serial_openmp serial;
  cholmod_sparse header = lower_header(A);
  const double entries = static_cast<double>(A.offsets[A.n]);
  cholmod_common& c = impl_->llt.cholmod();
  const bool large = A.n >= impl_->metis_from;
  if (impl_->how == ordering::by_size) {
    c.nmethods = 1;
    c.method[0].ordering = large ? CHOLMOD_METIS : CHOLMOD_AMD;
  }
  // METIS alone: AMD would lose on so large a mesh. By the groups of the
  // columns when they are known (else, or when that fails, by the columns).
  if (large && impl_->how != ordering::automatic) {
    std::vector<int> order;
    if (valid_groups(impl_->group, A.n)) order = grouped_order(A, impl_->group, c);
    if (!order.empty()) {
      impl_->llt.analyse_in_order(header, order.data());
    } else {
      const int first = c.method[0].ordering;
      c.method[0].ordering = CHOLMOD_METIS;
      impl_->llt.analyse(header);
      c.method[0].ordering = first;
    }
    if (c.status < 0 || !impl_->llt.has_factor()) return cholmod_code::failed;
    impl_->entries = c.lnz;
    impl_->flops = c.fl;
    impl_->analysed = true;
    return 0;
  }
  impl_->llt.analyse(header);
  // METIS costs about a microsecond per matrix entry, the factorisation
  // about a nanosecond per flop: it can only pay when AMD's factorisation is
  // several times dearer than METIS itself.
  if (impl_->how == ordering::least_work && c.status >= 0 && c.fl > 5000.0 * entries) {
    const double amd_flops = c.fl;
    c.method[0].ordering = CHOLMOD_METIS;
    impl_->llt.analyse(header);
    if (c.status < 0 || !(c.fl < amd_flops)) {
      c.method[0].ordering = CHOLMOD_AMD;
      impl_->llt.analyse(header);
    }
    c.method[0].ordering = CHOLMOD_AMD;
  }
  if (c.status < 0 || !impl_->llt.has_factor()) return cholmod_code::failed;
  impl_->entries = c.lnz;
  impl_->flops = c.fl;
  impl_->analysed = true;
  return 0;
}

bool cholmod_llt::supernodal() const { return impl_->analysed && impl_->llt.supernodal_factor(); }

double cholmod_llt::factor_flops() const
{
  if (!impl_->analysed || impl_->n == 0) return 0.0;
  return impl_->flops;
}

double cholmod_llt::factor_entries() const
{
  if (!impl_->analysed || impl_->n == 0) return 0.0;
  return impl_->entries;
}

int cholmod_llt::refactorize(const sparse_matrix& A, double shift)
{
  if (A.isCompressed()) return refactorize(view_of(A), shift);
  sparse_matrix compressed = A;
  compressed.makeCompressed();
  return refactorize(view_of(compressed), shift);
}

int cholmod_llt::refactorize(const columns_view& A, double shift) { return impl_->refactorize(A, shift, nullptr); }

int cholmod_llt::impl::refactorize(const columns_view& A, double shift, const std::function<void()>& copied)
{
  if (!analysed) return cholmod_code::failed;
  if (n == 0) return 0;
  factorised = false;
  // A value that is not finite fails whatever the BLAS makes of it: the
  // reference LAPACK refuses a NaN pivot, OpenBLAS carries it on.
  for (long k = 0; k < A.offsets[A.n]; ++k)
    if (!std::isfinite(A.values[k])) return cholmod_code::not_positive_definite;
  cholmod_sparse header = lower_header(A);
  if (llt.reads_permuted(header)) {
    // The permuted copy on the threads, the factorisation in the guard.
    const bool permuted = llt.permute(header);
    if (copied) copied();
    const int rc = permuted ? factorise_permuted(shift) : cholmod_code::failed;
    llt.release_permuted();
    return rc;
  }
  serial_openmp serial;
  llt.setShift(shift);
  llt.factorise(header);
  return status_of_factorisation();
}

int cholmod_llt::factorize_consuming(sparse_matrix& A, double shift)
{
  if (const int rc = analyse(A)) {
    sparse_matrix().swap(A);
    return rc;
  }
  return refactorize_consuming(A, shift);
}

int cholmod_llt::refactorize_consuming(sparse_matrix& A, double shift)
{
  sparse_matrix taken;
  taken.swap(A);
  taken.makeCompressed();
  // Freed once CHOLMOD holds its permuted copy (assigning an empty matrix
  // would keep the storage); read in place otherwise, and freed on return.
  return impl_->refactorize(view_of(taken), shift, [&taken] { sparse_matrix().swap(taken); });
}

int cholmod_llt::solve(const double* b, double* x) const
{
  if (!impl_->factorised) return cholmod_code::solve_failed;
  const Eigen::Index n = static_cast<Eigen::Index>(impl_->n);
  if (n == 0) return 0;
  if (impl_->parallel_solve()) {
    const int status = impl_->solve_by_halves(b, x);
    if (status >= 0) return status;
  }
  serial_openmp serial;
  Eigen::VectorXd y = impl_->llt.solve(Eigen::Map<const Eigen::VectorXd>(b, n));
  if (impl_->llt.info() != Eigen::Success || y.size() != n || !y.allFinite()) return cholmod_code::solve_failed;
  Eigen::Map<Eigen::VectorXd>(x, n) = y;
  return 0;
}

void cholmod_llt::release_values()
{
  cholmod_factor* L = impl_->llt.factor();
  if (!impl_->factorised || L == nullptr || !L->is_super) return;
  // Back to the symbolic supernodal factor: the next factorisation makes
  // the values again on the same supernodes, with the same bits.
  cholmod_change_factor(CHOLMOD_PATTERN, L->is_ll, 1, 1, 1, L, &impl_->llt.cholmod());
  impl_->factorised = false;
}

size_t cholmod_llt::size() const { return impl_->n; }

}  // namespace tolv::solver
