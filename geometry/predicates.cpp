// Adaptive-precision predicates. The exact steps rest on error-free
// transformations: a rounded sum or product together with its exact rounding
// error (two_sum, two_product). Chains of them build expansions, and the
// adaptive tests add tail terms only while the error bounds leave the sign in
// doubt. Every working expansion is a local array sized for its worst case.
#include "geometry/predicates.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Every error bound and the splitter used by split are read from here, so exactinit must fill it
// before any predicate runs.
predicate_constants consts{};  // zero until exactinit

// ---- Error-free transformations -------------------------------------------

// x + y == a + b exactly, x = fl(a + b); needs |a| >= |b| (or a == 0).
inline void fast_two_sum(double a, double b, double& x, double& y)
{
  x = a + b;
  // bvirt is the part of b that made it into x; the condition on |a| makes x - a exact, so b -
  // bvirt is the lost low part.
  const double bvirt = x - a;
  y = b - bvirt;
}

// x + y == a + b exactly, x = fl(a + b), for any a, b.
inline void two_sum(double a, double b, double& x, double& y)
{
  x = a + b;
  // With no order on the magnitudes, the parts of both a and b present in x are recovered and each
  // round-off is measured on its own; y is their sum.
  const double bvirt = x - a;
  const double avirt = x - bvirt;
  const double bround = b - bvirt;
  const double around = a - avirt;
  y = around + bround;
}

// The rounding error y of x = fl(a - b).
inline void two_diff_tail(double a, double b, double x, double& y)
{
  // The two_sum scheme with b negated: bvirt is the b that x implies and avirt the a, and their
  // gaps to the true a and b add up to the error.
  const double bvirt = a - x;
  const double avirt = x + bvirt;
  const double bround = bvirt - b;
  const double around = a - avirt;
  y = around + bround;
}

inline void two_diff(double a, double b, double& x, double& y)
{
  x = a - b;
  // The tail step is separate so the adaptive stages can recover the error of a difference they
  // already rounded without subtracting again.
  two_diff_tail(a, b, x, y);
}

// a == hi + lo, each half with at most 26 significant bits.
inline void split(double a, double& hi, double& lo)
{
  // Multiplying by the splitter (2^27 + 1 for a 53-bit significand) and subtracting a keeps the
  // upper bits in hi; lo is the exact remainder.
  const double c = consts.splitter * a;
  const double abig = c - a;
  hi = c - abig;
  lo = a - hi;
}

// x + y == a * b exactly, x = fl(a * b); b already split.
inline void two_product_presplit(double a, double b, double bhi, double blo, double& x, double& y)
{
  x = a * b;
  double ahi, alo;
  split(a, ahi, alo);
  // Each err step removes one partial product of the halves from x, largest first; every partial
  // product is exact because the halves have at most 26 bits, so alo blo - err3 is the exact
  // error.
  const double err1 = x - ahi * bhi;
  const double err2 = err1 - alo * bhi;
  const double err3 = err2 - ahi * blo;
  y = alo * blo - err3;
}

inline void two_product(double a, double b, double& x, double& y)
{
  // Splits b here; callers multiplying many values by one b use the presplit form to split it
  // once, as scale_zeroelim does.
  double bhi, blo;
  split(b, bhi, blo);
  two_product_presplit(a, b, bhi, blo, x, y);
}

// The exact square of a.
inline void square(double a, double& x, double& y)
{
  x = a * a;
  double ahi, alo;
  split(a, ahi, alo);
  const double err1 = x - ahi * ahi;
  // (ahi + ahi) alo folds the two equal cross products ahi alo into one term.
  const double err3 = err1 - (ahi + ahi) * alo;
  y = alo * alo - err3;
}

// h[0..3] = (a1 + a0) - (b1 + b0): a two-component expansion grown by -b0,
// then by -b1.
inline void two_two_diff(double a1, double a0, double b1, double b0, double* h)
{
  double i, j, k;
  // Traced: i + h[0] is a0 - b0, adding a1 gives j + k, subtracting b1 from k gives i + h[1], and
  // the last sum leaves the largest part in h[3]; zero components are kept.
  two_diff(a0, b0, i, h[0]);
  two_sum(a1, i, j, k);
  two_diff(k, b1, i, h[1]);
  two_sum(j, i, h[3], h[2]);
}

// h[0..3] = a*b - c*d exactly.
inline void cross_exact(double a, double b, double c, double d, double* h)
{
  double x1, x0, y1, y0;
  two_product(a, b, x1, x0);
  two_product(c, d, y1, y0);
  two_two_diff(x1, x0, y1, y0, h);
}

// ---- Expansion kernels on const inputs --------------------------------------

inline bool take_e(double enow, double fnow) { return (fnow > enow) == (fnow > -enow); }

// h = e + f, merging by magnitude; zero components left out.
int sum_zeroelim(int elen, const double* e, int flen, const double* f, double* h)
{
  // Both inputs must be non-overlapping expansions ordered by increasing magnitude with at least
  // one component; h needs room for elen + flen. take_e picks e's current component when f's has
  // the larger magnitude, so the merge takes the smaller first.
  int ei = 0, fi = 0, hi = 0;
  double enow = e[0], fnow = f[0];
  double q, qnew, hh;
  if (take_e(enow, fnow)) {
    q = enow;
    if (++ei < elen) enow = e[ei];
  } else {
    q = fnow;
    if (++fi < flen) fnow = f[fi];
  }
  if (ei < elen && fi < flen) {
    if (take_e(enow, fnow)) {
      // The second merged component is at least as large as q in magnitude, which fast_two_sum
      // needs; later ones meet a growing q, so two_sum is used.
      fast_two_sum(enow, q, qnew, hh);
      if (++ei < elen) enow = e[ei];
    } else {
      fast_two_sum(fnow, q, qnew, hh);
      if (++fi < flen) fnow = f[fi];
    }
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
    while (ei < elen && fi < flen) {
      if (take_e(enow, fnow)) {
        two_sum(q, enow, qnew, hh);
        if (++ei < elen) enow = e[ei];
      } else {
        two_sum(q, fnow, qnew, hh);
        if (++fi < flen) fnow = f[fi];
      }
      q = qnew;
      if (hh != 0.0) h[hi++] = hh;
    }
  }
  // Once one input runs out, the other is added in its remaining order.
  while (ei < elen) {
    two_sum(q, enow, qnew, hh);
    if (++ei < elen) enow = e[ei];
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  while (fi < flen) {
    two_sum(q, fnow, qnew, hh);
    if (++fi < flen) fnow = f[fi];
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  // q is the largest component; a lone zero is stored when everything cancels so the length is
  // never 0. Example: e = {1}, f = {-1} gives h = {0}, length 1.
  if (q != 0.0 || hi == 0) h[hi++] = q;
  return hi;
}

// h = b * e; zero components left out.
int scale_zeroelim(int elen, const double* e, double b, double* h)
{
  // b is split once for every component; each step adds the low product part to q with two_sum and
  // merges the high part with fast_two_sum, giving up to 2 elen components.
  double bhi, blo;
  split(b, bhi, blo);
  double q, hh, p1, p0, s;
  two_product_presplit(e[0], b, bhi, blo, q, hh);
  int hi = 0;
  if (hh != 0.0) h[hi++] = hh;
  for (int i = 1; i < elen; ++i) {
    two_product_presplit(e[i], b, bhi, blo, p1, p0);
    two_sum(q, p0, s, hh);
    if (hh != 0.0) h[hi++] = hh;
    fast_two_sum(p1, s, q, hh);
    if (hh != 0.0) h[hi++] = hh;
  }
  if (q != 0.0 || hi == 0) h[hi++] = q;
  return hi;
}

inline double estimate_of(int elen, const double* e)
{
  // A plain rounded sum from the smallest component; only an approximation, compared against error
  // bounds.
  double q = e[0];
  for (int i = 1; i < elen; ++i) q += e[i];
  return q;
}

inline int negate(int elen, const double* e, double* h)
{
  // Works in place when h is e, as incircleexact and the in-sphere code use it.
  for (int i = 0; i < elen; ++i) h[i] = -e[i];
  return elen;
}

// h = e * f exactly; E and F bound elen and flen, h holds 2 E F.
template <int E, int F>
int product(int elen, const double* e, int flen, const double* f, double* h)
{
  // elen must not exceed E nor flen F, since term holds one scaled copy of e (2E) and h and spare
  // hold the whole sum (2 E F).
  double term[2 * E];
  double spare[2 * E * F];
  // The running sum alternates between h and spare and must end in h.
  double* cur = (flen % 2 == 1) ? h : spare;
  double* other = (cur == h) ? spare : h;
  // Worked for flen = 2: cur starts at spare, the single sum for j = 1 lands in h and the swap
  // leaves cur at h, the buffer returned to the caller.
  int len = scale_zeroelim(elen, e, f[0], cur);
  for (int j = 1; j < flen; ++j) {
    const int tlen = scale_zeroelim(elen, e, f[j], term);
    len = sum_zeroelim(len, cur, tlen, term, other);
    std::swap(cur, other);
  }
  return len;
}

// An expansion that grows by repeated sums, alternating two buffers.
class accumulator {
 public:
  // now_ holds the current expansion of length len_; each add writes into other_ and swaps, so
  // both buffers must hold the largest sum and now_ must be filled before the first add.
  accumulator(double* a, double* b, int len) : now_(a), other_(b), len_(len) {}
  void add(int n, const double* x)
  {
    len_ = sum_zeroelim(len_, now_, n, x, other_);
    std::swap(now_, other_);
  }
  // scratch must hold 2 n components for the scaled copy.
  void add_scaled(int n, const double* x, double b, double* scratch) { add(scale_zeroelim(n, x, b, scratch), scratch); }
  // The largest component, which has the sign of the whole value; the predicates return it.
  double last() const { return now_[len_ - 1]; }

 private:
  double* now_;
  double* other_;
  int len_;
};

// p*q - r*s for tails p, r (often zero) and heads q, s; returns the length.
int tail_terms(double p, double q, double r, double s, double* h)
{
  // Zero tails skip the exact products; a single zero component stands for zero so lengths are
  // never 0.
  if (p == 0.0 && r == 0.0) {
    h[0] = 0.0;
    return 1;
  }
  if (p == 0.0) {
    // Only r is non-zero: the result is -r s in two components.
    two_product(-r, s, h[1], h[0]);
    return 2;
  }
  if (r == 0.0) {
    two_product(p, q, h[1], h[0]);
    return 2;
  }
  cross_exact(p, q, r, s, h);
  return 4;
}

// The exact difference a - b as the two components (low, high).
inline void exact_diff(double a, double b, double* h) { two_diff(a, b, h[1], h[0]); }

// The exact lift x^2 + y^2 (+ z^2) of raw coordinates; up to 6 components.
int exact_lift(const double* p, int dim, double* h)
{
  // Each square is exact in two components; the result has up to 4 components in 2-D and 6 in 3-D.
  double s0[2], s1[2], acc[4];
  square(p[0], s0[1], s0[0]);
  square(p[1], s1[1], s1[0]);
  if (dim == 2) return sum_zeroelim(2, s0, 2, s1, h);
  const int len = sum_zeroelim(2, s0, 2, s1, acc);
  square(p[2], s0[1], s0[0]);
  return sum_zeroelim(len, acc, 2, s0, h);
}

}  // namespace

// Read-only access to the constants exactinit computed.
const predicate_constants& predicate_state() { return consts; }

void exactinit()
{
  double half = 0.5;
  double check = 1.0, lastcheck;
  bool every_other = true;
  double eps = 1.0, split_value = 1.0;
  // Halve eps until 1 + eps rounds to 1: eps ends as half an ulp of 1, and
  // the splitter as 2^ceil(p / 2) + 1 for a p-bit significand.
  do {
    lastcheck = check;
    eps *= half;
    // The splitter doubles on every other halving, gaining one bit per two bits of eps.
    if (every_other) split_value *= 2.0;
    every_other = !every_other;
    check = 1.0 + eps;
  } while (check != 1.0 && check != lastcheck);
  split_value += 1.0;

  predicate_constants c{};
  c.epsilon = eps;
  c.splitter = split_value;
  // Each A or B bound is a small multiple of eps and each C bound a multiple of eps squared;
  // scaled by a permanent or detsum, it bounds the rounding error of that stage.
  c.resulterrbound = (3.0 + 8.0 * eps) * eps;
  c.ccwerrboundA = (3.0 + 16.0 * eps) * eps;
  c.ccwerrboundB = (2.0 + 12.0 * eps) * eps;
  c.ccwerrboundC = (9.0 + 64.0 * eps) * eps * eps;
  c.o3derrboundA = (7.0 + 56.0 * eps) * eps;
  c.o3derrboundB = (3.0 + 28.0 * eps) * eps;
  c.o3derrboundC = (26.0 + 288.0 * eps) * eps * eps;
  c.iccerrboundA = (10.0 + 96.0 * eps) * eps;
  c.iccerrboundB = (4.0 + 48.0 * eps) * eps;
  c.iccerrboundC = (44.0 + 576.0 * eps) * eps * eps;
  c.isperrboundA = (16.0 + 224.0 * eps) * eps;
  c.isperrboundB = (5.0 + 72.0 * eps) * eps;
  c.isperrboundC = (71.0 + 1408.0 * eps) * eps * eps;
  // The whole set is assigned at once at the end.
  consts = c;
}

// ---- Expansion arithmetic -------------------------------------------------

int grow_expansion(int elen, double* e, double b, double* h)
{
  // Adds b to e from the smallest component; each two_sum leaves its rounding error in h[i] and
  // carries the sum, so h gets elen + 1 components, zeros included.
  double q = b, qnew;
  for (int i = 0; i < elen; ++i) {
    two_sum(q, e[i], qnew, h[i]);
    q = qnew;
  }
  h[elen] = q;
  return elen + 1;
}

int grow_expansion_zeroelim(int elen, double* e, double b, double* h)
{
  // As grow_expansion, but zero errors are dropped and a lone zero is stored when all cancel.
  double q = b, qnew, hh;
  int hi = 0;
  for (int i = 0; i < elen; ++i) {
    two_sum(q, e[i], qnew, hh);
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  if (q != 0.0 || hi == 0) h[hi++] = q;
  return hi;
}

int expansion_sum(int elen, double* e, int flen, double* f, double* h)
{
  // The first pass adds f[0] to all of e as grow_expansion does; the length is always elen + flen,
  // zeros kept.
  double q = f[0], qnew;
  for (int i = 0; i < elen; ++i) {
    two_sum(q, e[i], qnew, h[i]);
    q = qnew;
  }
  h[elen] = q;
  int hlast = elen;
  // Each further component of f only meets the components at or above its
  // own position: the lower ones are already smaller than it.
  for (int fi = 1; fi < flen; ++fi) {
    q = f[fi];
    for (int hi = fi; hi <= hlast; ++hi) {
      two_sum(q, h[hi], qnew, h[hi]);
      q = qnew;
    }
    h[++hlast] = q;
  }
  return hlast + 1;
}

int expansion_sum_zeroelim1(int elen, double* e, int flen, double* f, double* h)
{
  // Sums with zeros kept, then compacts h in place; an all-zero result becomes the single
  // component 0.
  const int n = expansion_sum(elen, e, flen, f, h);
  int hi = 0;
  for (int i = 0; i < n; ++i) {
    if (h[i] != 0.0) h[hi++] = h[i];
  }
  if (hi == 0) {
    h[0] = 0.0;
    return 1;
  }
  return hi;
}

int expansion_sum_zeroelim2(int elen, double* e, int flen, double* f, double* h)
{
  // Zeros are dropped as they appear, so each further f component is grown through the compacted h
  // from its bottom rather than from its own position.
  double q = f[0], qnew, hh;
  int hi = 0;
  for (int i = 0; i < elen; ++i) {
    two_sum(q, e[i], qnew, hh);
    q = qnew;
    if (hh != 0.0) h[hi++] = hh;
  }
  // The top is stored even when zero so the next pass can carry it up.
  h[hi] = q;
  int hlast = hi;
  for (int fi = 1; fi < flen; ++fi) {
    hi = 0;
    q = f[fi];
    for (int k = 0; k <= hlast; ++k) {
      two_sum(q, h[k], qnew, hh);
      q = qnew;
      if (hh != 0.0) h[hi++] = hh;
    }
    h[hi] = q;
    hlast = hi;
  }
  return hlast + 1;
}

int fast_expansion_sum(int elen, double* e, int flen, double* f, double* h)
{
  // The same merge order as sum_zeroelim, but every output is stored, so the result always has
  // elen + flen components.
  int ei = 0, fi = 0, hi = 0;
  double enow = e[0], fnow = f[0];
  double q, qnew;
  if (take_e(enow, fnow)) {
    q = enow;
    if (++ei < elen) enow = e[ei];
  } else {
    q = fnow;
    if (++fi < flen) fnow = f[fi];
  }
  if (ei < elen && fi < flen) {
    if (take_e(enow, fnow)) {
      fast_two_sum(enow, q, qnew, h[0]);
      if (++ei < elen) enow = e[ei];
    } else {
      fast_two_sum(fnow, q, qnew, h[0]);
      if (++fi < flen) fnow = f[fi];
    }
    q = qnew;
    hi = 1;
    while (ei < elen && fi < flen) {
      if (take_e(enow, fnow)) {
        two_sum(q, enow, qnew, h[hi]);
        if (++ei < elen) enow = e[ei];
      } else {
        two_sum(q, fnow, qnew, h[hi]);
        if (++fi < flen) fnow = f[fi];
      }
      q = qnew;
      ++hi;
    }
  }
  while (ei < elen) {
    two_sum(q, enow, qnew, h[hi]);
    if (++ei < elen) enow = e[ei];
    q = qnew;
    ++hi;
  }
  while (fi < flen) {
    two_sum(q, fnow, qnew, h[hi]);
    if (++fi < flen) fnow = f[fi];
    q = qnew;
    ++hi;
  }
  h[hi] = q;
  return hi + 1;
}

int fast_expansion_sum_zeroelim(int elen, double* e, int flen, double* f, double* h)
{
  // Forwards to the merge shared with the predicates.
  return sum_zeroelim(elen, e, flen, f, h);
}

namespace {

// The linear-time merge: a Fast-Two-Sum of the next merged component with the
// small running sum q, then a Two-Sum into the large running sum Q. With
// zeroelim the zero outputs are left out.
template <bool zeroelim>
int linear_sum(int elen, const double* e, int flen, const double* f, double* h)
{
  int ei = 0, fi = 0, hi = 0;
  double enow = e[0], fnow = f[0];
  // After one input is exhausted, next_is_e keeps feeding the other, so one loop covers all elen +
  // flen components.
  auto next_is_e = [&]() { return ei < elen && (fi >= flen || take_e(enow, fnow)); };
  double g0;
  if (take_e(enow, fnow)) {
    g0 = enow;
    if (++ei < elen) enow = e[ei];
  } else {
    g0 = fnow;
    if (++fi < flen) fnow = f[fi];
  }
  double big, small, r, hh, bignew;
  if (next_is_e()) {
    // The second component is at least as large as g0, so big and small start as their exact sum.
    fast_two_sum(enow, g0, big, small);
    if (++ei < elen) enow = e[ei];
  } else {
    fast_two_sum(fnow, g0, big, small);
    if (++fi < flen) fnow = f[fi];
  }
  const int total = elen + flen;
  // count is the number of components consumed; the loop runs until all elen + flen are taken.
  for (int count = 2; count < total; ++count) {
    if (next_is_e()) {
      fast_two_sum(enow, small, r, hh);
      if (++ei < elen) enow = e[ei];
    } else {
      fast_two_sum(fnow, small, r, hh);
      if (++fi < flen) fnow = f[fi];
    }
    // Without zeroelim every step stores one component, and small and big add two, so the output
    // has exactly elen + flen components.
    if (!zeroelim || hh != 0.0) h[hi++] = hh;
    two_sum(big, r, bignew, small);
    big = bignew;
  }
  if (!zeroelim || small != 0.0) h[hi++] = small;
  // A lone zero is stored when all components cancel.
  if (!zeroelim || big != 0.0 || hi == 0) h[hi++] = big;
  return hi;
}

}  // namespace

int linear_expansion_sum(int elen, double* e, int flen, double* f, double* h)
{
  return linear_sum<false>(elen, e, flen, f, h);
}

int linear_expansion_sum_zerolim(int elen, double* e, int flen, double* f, double* h)
{
  return linear_sum<true>(elen, e, flen, f, h);
}

int scale_expansion(int elen, double* e, double b, double* h)
{
  double bhi, blo;
  split(b, bhi, blo);
  double q, p1, p0, s;
  two_product_presplit(e[0], b, bhi, blo, q, h[0]);
  int hi = 1;
  for (int i = 1; i < elen; ++i) {
    two_product_presplit(e[i], b, bhi, blo, p1, p0);
    two_sum(q, p0, s, h[hi++]);
    fast_two_sum(p1, s, q, h[hi++]);
  }
  h[hi] = q;
  return elen + elen;
}

int scale_expansion_zeroelim(int elen, double* e, double b, double* h) { return scale_zeroelim(elen, e, b, h); }

int compress(int elen, double* e, double* h)
{
  // Downward pass: carry the running sum from the top; each time it leaves a
  // non-zero remainder, its large part is final and the remainder goes on.
  int bottom = elen - 1;
  // e is ordered smallest first, so q starts at the largest component.
  double q = e[bottom], qnew, small;
  for (int i = elen - 2; i >= 0; --i) {
    fast_two_sum(q, e[i], qnew, small);
    if (small != 0.0) {
      // Final large parts fill h from its top; bottom is the next free slot below them.
      h[bottom--] = qnew;
      q = small;
    } else {
      q = qnew;
    }
  }
  // Upward pass over the kept components.
  int top = 0;
  // The second pass walks the kept parts from the smallest up, pushing the carried remainder into
  // them; non-zero remainders are packed from h[0].
  for (int i = bottom + 1; i < elen; ++i) {
    fast_two_sum(h[i], q, qnew, small);
    if (small != 0.0) h[top++] = small;
    q = qnew;
  }
  h[top] = q;
  return top + 1;
}

double estimate(int elen, double* e) { return estimate_of(elen, e); }

// ---- 2-D orientation ------------------------------------------------------

double orient2dfast(const double* pa, const double* pb, const double* pc)
{
  // The rounded determinant of (a - c, b - c) with no error control; a = (1, 0), b = (0, 1), c =
  // (0, 0) give 1, positive for a counter-clockwise turn.
  const double acx = pa[0] - pc[0];
  const double bcx = pb[0] - pc[0];
  const double acy = pa[1] - pc[1];
  const double bcy = pb[1] - pc[1];
  return acx * bcy - acy * bcx;
}

double orient2dexact(const double* pa, const double* pb, const double* pc)
{
  // ax by - ax cy + bx cy - bx ay + cx ay - cx by, from exact raw products.
  double aterms[4], bterms[4], cterms[4], v[8], w[12];
  // Each cross_exact pairs the two terms sharing a first factor, giving 4 exact components; the
  // two merges need up to 8, then 12.
  cross_exact(pa[0], pb[1], pa[0], pc[1], aterms);
  cross_exact(pb[0], pc[1], pb[0], pa[1], bterms);
  cross_exact(pc[0], pa[1], pc[0], pb[1], cterms);
  const int vlen = sum_zeroelim(4, aterms, 4, bterms, v);
  const int wlen = sum_zeroelim(vlen, v, 4, cterms, w);
  // The largest component has the sign of the exact sum.
  return w[wlen - 1];
}

double orient2dslow(const double* pa, const double* pb, const double* pc)
{
  double acx[2], acy[2], bcx[2], bcy[2];
  // With exact differences, a - c and b - c are two-component expansions, so each cross product is
  // a 2 x 2 expansion product of up to 8 components.
  exact_diff(pa[0], pc[0], acx);
  exact_diff(pa[1], pc[1], acy);
  exact_diff(pb[0], pc[0], bcx);
  exact_diff(pb[1], pc[1], bcy);
  double left[8], right[8], neg[8], det[16];
  const int llen = product<2, 2>(2, acx, 2, bcy, left);
  // negate writes into neg because product's result sits in right.
  const int rlen = negate(product<2, 2>(2, acy, 2, bcx, right), right, neg);
  const int dlen = sum_zeroelim(llen, left, rlen, neg, det);
  return det[dlen - 1];
}

double orient2dadapt(const double* pa, const double* pb, const double* pc, double detsum)
{
  const double acx = pa[0] - pc[0];
  const double bcx = pb[0] - pc[0];
  const double acy = pa[1] - pc[1];
  const double bcy = pb[1] - pc[1];

  double detleft, detlefttail, detright, detrighttail;
  // Stage B: the exact cross of the rounded differences as the 4-component expansion B.
  two_product(acx, bcy, detleft, detlefttail);
  two_product(acy, bcx, detright, detrighttail);
  double B[4];
  two_two_diff(detleft, detlefttail, detright, detrighttail, B);

  double det = estimate_of(4, B);
  // detsum comes from orient2d; the estimate of B is returned when it clears ccwerrboundB times
  // it.
  double errbound = consts.ccwerrboundB * detsum;
  if (det >= errbound || -det >= errbound) return det;

  double acxtail, bcxtail, acytail, bcytail;
  // Each head plus its tail equals the true difference exactly, e.g. acx + acxtail = pa[0] -
  // pc[0].
  two_diff_tail(pa[0], pc[0], acx, acxtail);
  two_diff_tail(pb[0], pc[0], bcx, bcxtail);
  two_diff_tail(pa[1], pc[1], acy, acytail);
  two_diff_tail(pb[1], pc[1], bcy, bcytail);
  // All tails zero means the differences were exact, so B is the exact determinant and its
  // estimate has its sign.
  if (acxtail == 0.0 && acytail == 0.0 && bcxtail == 0.0 && bcytail == 0.0) return det;

  errbound = consts.ccwerrboundC * detsum + consts.resulterrbound * std::fabs(det);
  // First-order correction: products of one tail with one head; the tail-tail products are covered
  // by the error bound.
  det += (acx * bcytail + bcy * acxtail) - (acy * bcxtail + bcx * acytail);
  if (det >= errbound || -det >= errbound) return det;

  // Last stage: the three groups of tail products are added exactly, the expansion growing to 8,
  // 12 and 16 components.
  double u[4], C1[8], C2[12], D[16];
  cross_exact(acxtail, bcy, acytail, bcx, u);
  const int c1len = sum_zeroelim(4, B, 4, u, C1);
  cross_exact(acx, bcytail, acy, bcxtail, u);
  const int c2len = sum_zeroelim(c1len, C1, 4, u, C2);
  cross_exact(acxtail, bcytail, acytail, bcxtail, u);
  const int dlen = sum_zeroelim(c2len, C2, 4, u, D);
  return D[dlen - 1];
}

double orient2d(const double* pa, const double* pb, const double* pc)
{
  // The two products of the rounded determinant, kept apart so their signs can be checked.
  const double detleft = (pa[0] - pc[0]) * (pb[1] - pc[1]);
  const double detright = (pa[1] - pc[1]) * (pb[0] - pc[0]);
  const double det = detleft - detright;
  double detsum;
  // When the products differ in sign or detleft is zero, the subtraction cannot cancel and det is
  // returned as is.
  if (detleft > 0.0) {
    if (detright <= 0.0) return det;
    detsum = detleft + detright;
  } else if (detleft < 0.0) {
    if (detright >= 0.0) return det;
    detsum = -detleft - detright;
  } else {
    return det;
  }
  // Example: detleft = 3 and detright = 1 give det 2 and detsum 4; the bound is about 3 eps times
  // 4, far below 2, so det is returned.
  const double errbound = consts.ccwerrboundA * detsum;
  if (det >= errbound || -det >= errbound) return det;
  return orient2dadapt(pa, pb, pc, detsum);
}

// ---- 3-D orientation ------------------------------------------------------

double orient3dfast(double* pa, double* pb, double* pc, double* pd)
{
  // The rounded determinant of the rows a - d, b - d, c - d, with no error control.
  const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
  const double adz = pa[2] - pd[2], bdz = pb[2] - pd[2], cdz = pc[2] - pd[2];
  return adx * (bdy * cdz - bdz * cdy) + bdx * (cdy * adz - cdz * ady) + cdx * (ady * bdz - adz * bdy);
}

namespace {

// The exact planar minor p.x q.y - q.x p.y of raw coordinates (4 components).
inline void raw_minor(const double* p, const double* q, double* h) { cross_exact(p[0], q[1], q[0], p[1], h); }

// The exact 3 x 3 determinant |p 1; q 1; r 1| over (x, y) from the minors of
// its three pairs: pq + qr - pr (up to 12 components).
int raw_triple(const double* pq, const double* qr, const double* pr, double* h)
{
  // Negating pr turns the third term into a plain sum: 4 + 4 components, then up to 12.
  double neg[4], t8[8];
  negate(4, pr, neg);
  const int len = sum_zeroelim(4, pq, 4, qr, t8);
  return sum_zeroelim(len, t8, 4, neg, h);
}

// The exact 4 x 4 determinant |p 1; q 1; r 1; s 1| over (x, y, z), expanded
// along z, from the planar triples of the other three points (each given
// with its length): zp T(qrs) - zq T(prs) + zr T(pqs) - zs T(pqr).
int raw_quad(double zp, double zq, double zr, double zs, const double* tqrs, int lqrs, const double* tprs, int lprs,
             const double* tpqs, int lpqs, const double* tpqr, int lpqr, double* h)
{
  // Each triple of up to 12 components scaled by a z gives up to 24; negating zq and zs supplies
  // the alternating signs before two sums of 48 and a final one of 96.
  double t1[24], t2[24], t3[24], t4[24], s12[48], s34[48];
  const int l1 = scale_zeroelim(lqrs, tqrs, zp, t1);
  const int l2 = scale_zeroelim(lprs, tprs, -zq, t2);
  const int l3 = scale_zeroelim(lpqs, tpqs, zr, t3);
  const int l4 = scale_zeroelim(lpqr, tpqr, -zs, t4);
  const int l12 = sum_zeroelim(l1, t1, l2, t2, s12);
  const int l34 = sum_zeroelim(l3, t3, l4, t4, s34);
  return sum_zeroelim(l12, s12, l34, s34, h);
}

}  // namespace

double orient3dexact(double* pa, double* pb, double* pc, double* pd)
{
  // All six pairwise minors of the raw x, y coordinates; each triple reuses three of them.
  double ab[4], ac[4], ad[4], bc[4], bd[4], cd[4];
  raw_minor(pa, pb, ab);
  raw_minor(pa, pc, ac);
  raw_minor(pa, pd, ad);
  raw_minor(pb, pc, bc);
  raw_minor(pb, pd, bd);
  raw_minor(pc, pd, cd);
  double tbcd[12], tacd[12], tabd[12], tabc[12], det[96];
  const int lbcd = raw_triple(bc, cd, bd, tbcd);
  const int lacd = raw_triple(ac, cd, ad, tacd);
  const int labd = raw_triple(ab, bd, ad, tabd);
  const int labc = raw_triple(ab, bc, ac, tabc);
  // det holds up to 96 components, and the largest gives the sign.
  const int len = raw_quad(pa[2], pb[2], pc[2], pd[2], tbcd, lbcd, tacd, lacd, tabd, labd, tabc, labc, det);
  return det[len - 1];
}

namespace {

// Exact differences of the coordinates of p and q (two components each).
struct exact_delta {
  double x[2], y[2], z[2];
  exact_delta(const double* p, const double* q, int dim)
  {
    // z is set only when dim is 3, so 2-D callers must not read it.
    exact_diff(p[0], q[0], x);
    exact_diff(p[1], q[1], y);
    if (dim == 3) exact_diff(p[2], q[2], z);
  }
};

// u.x v.y - u.y v.x for exact differences (up to 16 components).
int delta_minor(const exact_delta& u, const exact_delta& v, double* h)
{
  // Each product of two 2-component expansions has up to 8 components, so the difference has up to
  // 16.
  double l[8], r[8], neg[8];
  const int llen = product<2, 2>(2, u.x, 2, v.y, l);
  const int rlen = negate(product<2, 2>(2, u.y, 2, v.x, r), r, neg);
  return sum_zeroelim(llen, l, rlen, neg, h);
}

// The exact squared length of an exact difference (up to 24 components).
int delta_lift(const exact_delta& u, int dim, double* h)
{
  // In 2-D, s is copied into h so both paths return the result through h.
  double xx[8], yy[8], zz[8], s[16];
  const int lx = product<2, 2>(2, u.x, 2, u.x, xx);
  const int ly = product<2, 2>(2, u.y, 2, u.y, yy);
  const int ls = sum_zeroelim(lx, xx, ly, yy, s);
  if (dim == 2) {
    for (int i = 0; i < ls; ++i) h[i] = s[i];
    return ls;
  }
  const int lz = product<2, 2>(2, u.z, 2, u.z, zz);
  return sum_zeroelim(ls, s, lz, zz, h);
}

// The exact 3 x 3 determinant of the rows u, v, w (up to 192 components),
// expanded along z: u.z |v w| - v.z |u w| + w.z |u v|.
int delta_det3(const exact_delta& u, const exact_delta& v, const exact_delta& w, double* h)
{
  // Each 16-component minor times a 2-component z gives up to 64; the middle term takes its minus
  // sign from negating v.z.
  double vw[16], uw[16], uv[16], t1[64], t2[64], t3[64], s12[128], negz[2];
  const int lvw = delta_minor(v, w, vw);
  const int luw = delta_minor(u, w, uw);
  const int luv = delta_minor(u, v, uv);
  const int l1 = product<16, 2>(lvw, vw, 2, u.z, t1);
  negate(2, v.z, negz);
  const int l2 = product<16, 2>(luw, uw, 2, negz, t2);
  const int l3 = product<16, 2>(luv, uv, 2, w.z, t3);
  const int l12 = sum_zeroelim(l1, t1, l2, t2, s12);
  return sum_zeroelim(l12, s12, l3, t3, h);
}

}  // namespace

double orient3dslow(double* pa, double* pb, double* pc, double* pd)
{
  // All three differences are taken exactly against d, so nothing is rounded before the up to
  // 192-component determinant.
  const exact_delta ad(pa, pd, 3), bd(pb, pd, 3), cd(pc, pd, 3);
  double det[192];
  const int len = delta_det3(ad, bd, cd, det);
  return det[len - 1];
}

double orient3dadapt(double* pa, double* pb, double* pc, double* pd, double permanent)
{
  const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
  const double adz = pa[2] - pd[2], bdz = pb[2] - pd[2], cdz = pc[2] - pd[2];

  // Stage B: the exact determinant of the rounded differences.
  double bc[4], ca[4], ab[4];
  // The three minors of the x, y differences, each exact in 4 components; scaled by the z
  // differences they give up to 8 each, merged to 16, then 24.
  cross_exact(bdx, cdy, cdx, bdy, bc);
  cross_exact(cdx, ady, adx, cdy, ca);
  cross_exact(adx, bdy, bdx, ady, ab);
  double adet[8], bdet[8], cdet[8], abdet[16];
  const int alen = scale_zeroelim(4, bc, adz, adet);
  const int blen = scale_zeroelim(4, ca, bdz, bdet);
  const int clen = scale_zeroelim(4, ab, cdz, cdet);
  const int ablen = sum_zeroelim(alen, adet, blen, bdet, abdet);
  // fin1 and fin2 are sized for every later addition in stage D, since the accumulator alternates
  // between them.
  double fin1[192], fin2[192];
  const int finlen = sum_zeroelim(ablen, abdet, clen, cdet, fin1);

  double det = estimate_of(finlen, fin1);
  // permanent comes from orient3d; the stage B estimate is returned when it clears o3derrboundB
  // times it.
  double errbound = consts.o3derrboundB * permanent;
  if (det >= errbound || -det >= errbound) return det;

  double adxtail, bdxtail, cdxtail, adytail, bdytail, cdytail, adztail, bdztail, cdztail;
  two_diff_tail(pa[0], pd[0], adx, adxtail);
  two_diff_tail(pb[0], pd[0], bdx, bdxtail);
  two_diff_tail(pc[0], pd[0], cdx, cdxtail);
  two_diff_tail(pa[1], pd[1], ady, adytail);
  two_diff_tail(pb[1], pd[1], bdy, bdytail);
  two_diff_tail(pc[1], pd[1], cdy, cdytail);
  two_diff_tail(pa[2], pd[2], adz, adztail);
  two_diff_tail(pb[2], pd[2], bdz, bdztail);
  two_diff_tail(pc[2], pd[2], cdz, cdztail);
  // All tails zero means the differences were exact, so the stage B expansion already is the exact
  // determinant.
  if (adxtail == 0.0 && bdxtail == 0.0 && cdxtail == 0.0 && adytail == 0.0 && bdytail == 0.0 && cdytail == 0.0 &&
      adztail == 0.0 && bdztail == 0.0 && cdztail == 0.0) {
    return det;
  }

  // Stage C: the first-order effect of the tails, in floating point.
  errbound = consts.o3derrboundC * permanent + consts.resulterrbound * std::fabs(det);
  det +=
      (adz * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) + adztail * (bdx * cdy - bdy * cdx)) +
      (bdz * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) + bdztail * (cdx * ady - cdy * adx)) +
      (cdz * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) + cdztail * (adx * bdy - ady * bdx));
  if (det >= errbound || -det >= errbound) return det;

  // Stage D: add every tail term exactly. With full differences
  // x = head + tail, each planar minor splits into its head part (bc, ca,
  // ab above), single-tail parts and a double-tail part.
  double at_b[4], at_c[4], bt_c[4], bt_a[4], ct_a[4], ct_b[4];
  // Each call pairs one point's tails with another's heads: at_b is adxtail bdy - adytail bdx, and
  // with bt_a it forms the single-tail part of the a-b minor.
  const int at_blen = tail_terms(adxtail, bdy, adytail, bdx, at_b);
  const int at_clen = tail_terms(adytail, cdx, adxtail, cdy, at_c);
  const int bt_clen = tail_terms(bdxtail, cdy, bdytail, cdx, bt_c);
  const int bt_alen = tail_terms(bdytail, adx, bdxtail, ady, bt_a);
  const int ct_alen = tail_terms(cdxtail, ady, cdytail, adx, ct_a);
  const int ct_blen = tail_terms(cdytail, bdx, cdxtail, bdy, ct_b);
  double bct[8], cat[8], abt[8];
  const int bctlen = sum_zeroelim(bt_clen, bt_c, ct_blen, ct_b, bct);
  const int catlen = sum_zeroelim(ct_alen, ct_a, at_clen, at_c, cat);
  const int abtlen = sum_zeroelim(at_blen, at_b, bt_alen, bt_a, abt);

  // The accumulator starts from the stage B expansion already in fin1 and alternates with fin2.
  accumulator fin(fin1, fin2, finlen);
  double w[16];
  // Single-tail minors times head z values, then head minors times z tails.
  fin.add_scaled(bctlen, bct, adz, w);
  fin.add_scaled(catlen, cat, bdz, w);
  fin.add_scaled(abtlen, abt, cdz, w);
  if (adztail != 0.0) fin.add_scaled(4, bc, adztail, w);
  if (bdztail != 0.0) fin.add_scaled(4, ca, bdztail, w);
  if (cdztail != 0.0) fin.add_scaled(4, ab, cdztail, w);

  // Products of two tails, times the third point's z (head and tail).
  auto add_tail_pair = [&](double xt, double yt, double z, double zt) {
    if (xt == 0.0 || yt == 0.0) return;
    double p[2];
    two_product(xt, yt, p[1], p[0]);
    fin.add_scaled(2, p, z, w);
    if (zt != 0.0) fin.add_scaled(2, p, zt, w);
  };
  // The signs follow the double-tail part of each minor: cdz gets adxtail bdytail - bdxtail
  // adytail from the first and fourth calls, and so on.
  add_tail_pair(adxtail, bdytail, cdz, cdztail);
  add_tail_pair(-adxtail, cdytail, bdz, bdztail);
  add_tail_pair(bdxtail, cdytail, adz, adztail);
  add_tail_pair(-bdxtail, adytail, cdz, cdztail);
  add_tail_pair(cdxtail, adytail, bdz, bdztail);
  add_tail_pair(-cdxtail, bdytail, adz, adztail);

  // Last come the single-tail minors times the z tails.
  if (adztail != 0.0) fin.add_scaled(bctlen, bct, adztail, w);
  if (bdztail != 0.0) fin.add_scaled(catlen, cat, bdztail, w);
  if (cdztail != 0.0) fin.add_scaled(abtlen, abt, cdztail, w);
  // The largest component of the exact sum carries its sign.
  return fin.last();
}

double orient3d(double* pa, double* pb, double* pc, double* pd)
{
  const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];
  const double adz = pa[2] - pd[2], bdz = pb[2] - pd[2], cdz = pc[2] - pd[2];

  // permanent sums the magnitudes of the same products, bounding how far rounding can move det.
  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * std::fabs(adz) +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * std::fabs(bdz) +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * std::fabs(cdz);
  const double errbound = consts.o3derrboundA * permanent;
  // A det exactly at the bound goes on to the adaptive stages.
  if (det > errbound || -det > errbound) return det;
  return orient3dadapt(pa, pb, pc, pd, permanent);
}

// ---- In-circle ------------------------------------------------------------

double incirclefast(double* pa, double* pb, double* pc, double* pd)
{
  // The rounded determinant of the rows (x, y, x^2 + y^2) of a - d, b - d, c - d, with no error
  // control.
  const double adx = pa[0] - pd[0], ady = pa[1] - pd[1];
  const double bdx = pb[0] - pd[0], bdy = pb[1] - pd[1];
  const double cdx = pc[0] - pd[0], cdy = pc[1] - pd[1];
  const double alift = adx * adx + ady * ady;
  const double blift = bdx * bdx + bdy * bdy;
  const double clift = cdx * cdx + cdy * cdy;
  return alift * (bdx * cdy - cdx * bdy) + blift * (cdx * ady - adx * cdy) + clift * (adx * bdy - bdx * ady);
}

double incircleexact(double* pa, double* pb, double* pc, double* pd)
{
  // |x y x^2+y^2 1| over the four points, expanded along the lift column.
  double ab[4], ac[4], ad[4], bc[4], bd[4], cd[4];
  raw_minor(pa, pb, ab);
  raw_minor(pa, pc, ac);
  raw_minor(pa, pd, ad);
  raw_minor(pb, pc, bc);
  raw_minor(pb, pd, bd);
  raw_minor(pc, pd, cd);
  double tbcd[12], tacd[12], tabd[12], tabc[12];
  const int lbcd = raw_triple(bc, cd, bd, tbcd);
  const int lacd = raw_triple(ac, cd, ad, tacd);
  const int labd = raw_triple(ab, bd, ad, tabd);
  const int labc = raw_triple(ab, bc, ac, tabc);
  // Raw lifts have up to 4 components; b and d are negated in place to give their cofactors' minus
  // signs.
  double la[4], lb[4], lc[4], ld[4];
  const int lla = exact_lift(pa, 2, la);
  int llb = exact_lift(pb, 2, lb);
  const int llc = exact_lift(pc, 2, lc);
  int lld = exact_lift(pd, 2, ld);
  negate(llb, lb, lb);
  negate(lld, ld, ld);
  double t1[96], t2[96], t3[96], t4[96], s12[192], s34[192], det[384];
  // Each lift times a 12-component triple gives up to 96 components; pairwise merges give 192,
  // then 384 in det.
  const int l1 = product<4, 12>(lla, la, lbcd, tbcd, t1);
  const int l2 = product<4, 12>(llb, lb, lacd, tacd, t2);
  const int l3 = product<4, 12>(llc, lc, labd, tabd, t3);
  const int l4 = product<4, 12>(lld, ld, labc, tabc, t4);
  const int l12 = sum_zeroelim(l1, t1, l2, t2, s12);
  const int l34 = sum_zeroelim(l3, t3, l4, t4, s34);
  const int len = sum_zeroelim(l12, s12, l34, s34, det);
  return det[len - 1];
}

double incircleslow(double* pa, double* pb, double* pc, double* pd)
{
  // Differences against d are exact; lifts and minors reach 16 components, the three products 512
  // each, and the sum 1536.
  const exact_delta a(pa, pd, 2), b(pb, pd, 2), c(pc, pd, 2);
  double bc[16], ca[16], ab[16], la[16], lb[16], lc[16];
  const int lbc = delta_minor(b, c, bc);
  const int lca = delta_minor(c, a, ca);
  const int lab = delta_minor(a, b, ab);
  const int lla = delta_lift(a, 2, la);
  const int llb = delta_lift(b, 2, lb);
  const int llc = delta_lift(c, 2, lc);
  double t1[512], t2[512], t3[512], s12[1024], det[1536];
  const int l1 = product<16, 16>(lla, la, lbc, bc, t1);
  const int l2 = product<16, 16>(llb, lb, lca, ca, t2);
  const int l3 = product<16, 16>(llc, lc, lab, ab, t3);
  const int l12 = sum_zeroelim(l1, t1, l2, t2, s12);
  const int len = sum_zeroelim(l12, s12, l3, t3, det);
  return det[len - 1];
}

double incircleadapt(double* pa, double* pb, double* pc, double* pd, double permanent)
{
  const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];

  // Stage B: the exact determinant of the rounded differences.
  auto lifted = [](const double* minor, double x, double y, double* h) {
    double tx[8], txx[16], ty[8], tyy[16];
    const int lx = scale_zeroelim(4, minor, x, tx);
    const int lxx = scale_zeroelim(lx, tx, x, txx);
    const int ly = scale_zeroelim(4, minor, y, ty);
    const int lyy = scale_zeroelim(ly, ty, y, tyy);
    return sum_zeroelim(lxx, txx, lyy, tyy, h);
  };
  double bc[4], ca[4], ab[4];
  cross_exact(bdx, cdy, cdx, bdy, bc);
  cross_exact(cdx, ady, adx, cdy, ca);
  cross_exact(adx, bdy, bdx, ady, ab);
  double adet[32], bdet[32], cdet[32], abdet[64], fin[96];
  const int alen = lifted(bc, adx, ady, adet);
  const int blen = lifted(ca, bdx, bdy, bdet);
  const int clen = lifted(ab, cdx, cdy, cdet);
  const int ablen = sum_zeroelim(alen, adet, blen, bdet, abdet);
  const int finlen = sum_zeroelim(ablen, abdet, clen, cdet, fin);

  double det = estimate_of(finlen, fin);
  // permanent comes from incircle; the stage B estimate is returned when it clears iccerrboundB
  // times it.
  double errbound = consts.iccerrboundB * permanent;
  if (det >= errbound || -det >= errbound) return det;

  double adxtail, bdxtail, cdxtail, adytail, bdytail, cdytail;
  two_diff_tail(pa[0], pd[0], adx, adxtail);
  two_diff_tail(pa[1], pd[1], ady, adytail);
  two_diff_tail(pb[0], pd[0], bdx, bdxtail);
  two_diff_tail(pb[1], pd[1], bdy, bdytail);
  two_diff_tail(pc[0], pd[0], cdx, cdxtail);
  two_diff_tail(pc[1], pd[1], cdy, cdytail);
  // All tails zero means the differences were exact and stage B was already exact.
  if (adxtail == 0.0 && bdxtail == 0.0 && cdxtail == 0.0 && adytail == 0.0 && bdytail == 0.0 && cdytail == 0.0) {
    return det;
  }

  // Stage C: the first-order effect of the tails on lifts and minors.
  errbound = consts.iccerrboundC * permanent + consts.resulterrbound * std::fabs(det);
  // For each point: its lift times the tail part of the opposite minor, plus twice the head-tail
  // part of the lift times the head minor.
  det += ((adx * adx + ady * ady) * ((bdx * cdytail + cdy * bdxtail) - (bdy * cdxtail + cdx * bdytail)) +
          2.0 * (adx * adxtail + ady * adytail) * (bdx * cdy - bdy * cdx)) +
         ((bdx * bdx + bdy * bdy) * ((cdx * adytail + ady * cdxtail) - (cdy * adxtail + adx * cdytail)) +
          2.0 * (bdx * bdxtail + bdy * bdytail) * (cdx * ady - cdy * adx)) +
         ((cdx * cdx + cdy * cdy) * ((adx * bdytail + bdy * adxtail) - (ady * bdxtail + bdx * adytail)) +
          2.0 * (cdx * cdxtail + cdy * cdytail) * (adx * bdy - ady * bdx));
  if (det >= errbound || -det >= errbound) return det;

  // Stage D: the exact determinant of the exact differences.
  return incircleslow(pa, pb, pc, pd);
}

double incircle(double* pa, double* pb, double* pc, double* pd)
{
  const double adx = pa[0] - pd[0], bdx = pb[0] - pd[0], cdx = pc[0] - pd[0];
  const double ady = pa[1] - pd[1], bdy = pb[1] - pd[1], cdy = pc[1] - pd[1];

  const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const double alift = adx * adx + ady * ady;
  const double cdxady = cdx * ady, adxcdy = adx * cdy;
  const double blift = bdx * bdx + bdy * bdy;
  const double adxbdy = adx * bdy, bdxady = bdx * ady;
  const double clift = cdx * cdx + cdy * cdy;

  const double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  // The lifts are non-negative, so only the minor products need absolute values.
  const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                           (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                           (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  const double errbound = consts.iccerrboundA * permanent;
  if (det > errbound || -det > errbound) return det;
  return incircleadapt(pa, pb, pc, pd, permanent);
}

// ---- In-sphere ------------------------------------------------------------

double inspherefast(double* pa, double* pb, double* pc, double* pd, double* pe)
{
  // abc, bcd, cda and dab are the 3 x 3 determinants of three shifted points each, combined with
  // the lifts in alternating signs.
  const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
  const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
  const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];
  const double ab = aex * bey - bex * aey, bc = bex * cey - cex * bey;
  const double cd = cex * dey - dex * cey, da = dex * aey - aex * dey;
  const double ac = aex * cey - cex * aey, bd = bex * dey - dex * bey;
  const double abc = aez * bc - bez * ac + cez * ab;
  const double bcd = bez * cd - cez * bd + dez * bc;
  const double cda = cez * da + dez * ac + aez * cd;
  const double dab = dez * ab + aez * bd + bez * da;
  const double alift = aex * aex + aey * aey + aez * aez;
  const double blift = bex * bex + bey * bey + bez * bez;
  const double clift = cex * cex + cey * cey + cez * cez;
  const double dlift = dex * dex + dey * dey + dez * dez;
  return (dlift * abc - clift * dab) + (blift * cda - alift * bcd);
}

double insphereexact(double* pa, double* pb, double* pc, double* pd, double* pe)
{
  // |x y z lift 1| over the five points, expanded along the lift column; each
  // cofactor is a 4 x 4 orientation determinant of raw coordinates.
  double* p[5] = {pa, pb, pc, pd, pe};
  // Only minor[i][j] with i < j is filled and read.
  double minor[5][5][4];
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) raw_minor(p[i], p[j], minor[i][j]);
  }
  // Triples are built for all ten point triples, each from three of the pairwise minors.
  double triple[5][5][5][12];
  int tlen[5][5][5];
  for (int i = 0; i < 5; ++i) {
    for (int j = i + 1; j < 5; ++j) {
      for (int k = j + 1; k < 5; ++k) {
        tlen[i][j][k] = raw_triple(minor[i][j], minor[j][k], minor[i][k], triple[i][j][k]);
      }
    }
  }
  // Five terms of up to 1152 components each (6 lift times 96 quad, doubled) give the 5760 the
  // accumulator buffers hold.
  double acc1[5760], acc2[5760], term[1152], quad[96], lift[6];
  accumulator det(acc1, acc2, 1);
  // The accumulator starts as the single component 0 in acc1, set before the first add reads it.
  acc1[0] = 0.0;
  for (int skip = 0; skip < 5; ++skip) {
    int q[4], n = 0;
    // q lists the four points other than skip, in increasing order, as raw_quad expects.
    for (int i = 0; i < 5; ++i) {
      if (i != skip) q[n++] = i;
    }
    const int qlen =
        raw_quad(p[q[0]][2], p[q[1]][2], p[q[2]][2], p[q[3]][2], triple[q[1]][q[2]][q[3]], tlen[q[1]][q[2]][q[3]],
                 triple[q[0]][q[2]][q[3]], tlen[q[0]][q[2]][q[3]], triple[q[0]][q[1]][q[3]], tlen[q[0]][q[1]][q[3]],
                 triple[q[0]][q[1]][q[2]], tlen[q[0]][q[1]][q[2]], quad);
    int llen = exact_lift(p[skip], 3, lift);
    // Cofactor signs along the fourth column: -, +, -, +, - for rows 0..4.
    if (skip % 2 == 0) llen = negate(llen, lift, lift);
    // product<6, 96> needs llen at most 6 and qlen at most 96, the bounds of exact_lift and
    // raw_quad.
    det.add(product<6, 96>(llen, lift, qlen, quad, term), term);
  }
  return det.last();
}

double insphereslow(double* pa, double* pb, double* pc, double* pd, double* pe)
{
  // Differences against e are exact; the 4 x 4 determinant of rows (difference, lift) is expanded
  // along the lift column.
  const exact_delta a(pa, pe, 3), b(pb, pe, 3), c(pc, pe, 3), d(pd, pe, 3);
  const exact_delta* rows[4] = {&a, &b, &c, &d};
  // Each term is a lift of up to 24 times a det3 of up to 192, doubled: 9216; four of them give
  // 36864.
  double acc1[36864], acc2[36864], term[9216], det3[192], lift[24];
  accumulator det(acc1, acc2, 1);
  acc1[0] = 0.0;
  for (int skip = 0; skip < 4; ++skip) {
    int q[3], n = 0;
    for (int i = 0; i < 4; ++i) {
      if (i != skip) q[n++] = i;
    }
    const int l3 = delta_det3(*rows[q[0]], *rows[q[1]], *rows[q[2]], det3);
    int llen = delta_lift(*rows[skip], 3, lift);
    // Cofactor signs along the lift column: -, +, -, + for rows 0..3.
    if (skip % 2 == 0) llen = negate(llen, lift, lift);
    det.add(product<24, 192>(llen, lift, l3, det3, term), term);
  }
  return det.last();
}

double insphereadapt(double* pa, double* pb, double* pc, double* pd, double* pe, double permanent)
{
  const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
  const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
  const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];

  // Stage B: the exact determinant of the rounded differences.
  double ab[4], bc[4], cd[4], da[4], ac[4], bd[4];
  // The six minors of the x, y differences, each exact in 4 components.
  cross_exact(aex, bey, bex, aey, ab);
  cross_exact(bex, cey, cex, bey, bc);
  cross_exact(cex, dey, dex, cey, cd);
  cross_exact(dex, aey, aex, dey, da);
  cross_exact(aex, cey, cex, aey, ac);
  cross_exact(bex, dey, dex, bey, bd);

  // sign * lift(x, y, z) * (s1 m1 + s2 m2 + s3 m3), up to 288 components.
  auto lifted = [](const double* m1, double s1, const double* m2, double s2, const double* m3, double s3, double x,
                   double y, double z, double sign, double* h) {
    double t8a[8], t8b[8], t8c[8], t16[16], t24[24], t48[48], xdet[96], ydet[96], zdet[96], xydet[192];
    const int la = scale_zeroelim(4, m1, s1, t8a);
    const int lb = scale_zeroelim(4, m2, s2, t8b);
    const int lc = scale_zeroelim(4, m3, s3, t8c);
    const int l16 = sum_zeroelim(la, t8a, lb, t8b, t16);
    const int l24 = sum_zeroelim(lc, t8c, l16, t16, t24);
    // Scaling by x and then by sign * x gives sign x^2 times the sum with no rounded square;
    // likewise for y and z.
    int l48 = scale_zeroelim(l24, t24, x, t48);
    const int lx = scale_zeroelim(l48, t48, sign * x, xdet);
    l48 = scale_zeroelim(l24, t24, y, t48);
    const int ly = scale_zeroelim(l48, t48, sign * y, ydet);
    l48 = scale_zeroelim(l24, t24, z, t48);
    const int lz = scale_zeroelim(l48, t48, sign * z, zdet);
    const int lxy = sum_zeroelim(lx, xdet, ly, ydet, xydet);
    return sum_zeroelim(lxy, xydet, lz, zdet, h);
  };
  double adet[288], bdet[288], cdet[288], ddet[288], abdet[576], cddet[576], fin[1152];
  const int alen = lifted(cd, bez, bd, -cez, bc, dez, aex, aey, aez, -1.0, adet);  // -alift bcd
  const int blen = lifted(da, cez, ac, dez, cd, aez, bex, bey, bez, 1.0, bdet);    // blift cda
  const int clen = lifted(ab, dez, bd, aez, da, bez, cex, cey, cez, -1.0, cdet);   // -clift dab
  const int dlen = lifted(bc, aez, ac, -bez, ab, cez, dex, dey, dez, 1.0, ddet);   // dlift abc
  const int ablen = sum_zeroelim(alen, adet, blen, bdet, abdet);
  const int cdlen = sum_zeroelim(clen, cdet, dlen, ddet, cddet);
  const int finlen = sum_zeroelim(ablen, abdet, cdlen, cddet, fin);

  double det = estimate_of(finlen, fin);
  // permanent comes from insphere; the stage B estimate is returned when it clears isperrboundB
  // times it.
  double errbound = consts.isperrboundB * permanent;
  if (det >= errbound || -det >= errbound) return det;

  double aextail, aeytail, aeztail, bextail, beytail, beztail;
  double cextail, ceytail, ceztail, dextail, deytail, deztail;
  two_diff_tail(pa[0], pe[0], aex, aextail);
  two_diff_tail(pa[1], pe[1], aey, aeytail);
  two_diff_tail(pa[2], pe[2], aez, aeztail);
  two_diff_tail(pb[0], pe[0], bex, bextail);
  two_diff_tail(pb[1], pe[1], bey, beytail);
  two_diff_tail(pb[2], pe[2], bez, beztail);
  two_diff_tail(pc[0], pe[0], cex, cextail);
  two_diff_tail(pc[1], pe[1], cey, ceytail);
  two_diff_tail(pc[2], pe[2], cez, ceztail);
  two_diff_tail(pd[0], pe[0], dex, dextail);
  two_diff_tail(pd[1], pe[1], dey, deytail);
  two_diff_tail(pd[2], pe[2], dez, deztail);
  // All tails zero means the differences were exact and stage B was already exact.
  if (aextail == 0.0 && aeytail == 0.0 && aeztail == 0.0 && bextail == 0.0 && beytail == 0.0 && beztail == 0.0 &&
      cextail == 0.0 && ceytail == 0.0 && ceztail == 0.0 && dextail == 0.0 && deytail == 0.0 && deztail == 0.0) {
    return det;
  }

  // Stage C: the first-order effect of the tails on the lifts and minors.
  errbound = consts.isperrboundC * permanent + consts.resulterrbound * std::fabs(det);
  // The first-order tail part of each minor: one tail times one head, tail-tail products left to
  // the bound.
  const double abeps = (aex * beytail + bey * aextail) - (aey * bextail + bex * aeytail);
  const double bceps = (bex * ceytail + cey * bextail) - (bey * cextail + cex * beytail);
  const double cdeps = (cex * deytail + dey * cextail) - (cey * dextail + dex * ceytail);
  const double daeps = (dex * aeytail + aey * dextail) - (dey * aextail + aex * deytail);
  const double aceps = (aex * ceytail + cey * aextail) - (aey * cextail + cex * aeytail);
  const double bdeps = (bex * deytail + dey * bextail) - (bey * dextail + dex * beytail);
  // The largest component of each exact minor stands for it in the correction.
  const double ab3 = ab[3], bc3 = bc[3], cd3 = cd[3], da3 = da[3], ac3 = ac[3], bd3 = bd[3];
  det += (((bex * bex + bey * bey + bez * bez) *
               ((cez * daeps + dez * aceps + aez * cdeps) + (ceztail * da3 + deztail * ac3 + aeztail * cd3)) +
           (dex * dex + dey * dey + dez * dez) *
               ((aez * bceps - bez * aceps + cez * abeps) + (aeztail * bc3 - beztail * ac3 + ceztail * ab3))) -
          ((aex * aex + aey * aey + aez * aez) *
               ((bez * cdeps - cez * bdeps + dez * bceps) + (beztail * cd3 - ceztail * bd3 + deztail * bc3)) +
           (cex * cex + cey * cey + cez * cez) *
               ((dez * abeps + aez * bdeps + bez * daeps) + (deztail * ab3 + aeztail * bd3 + beztail * da3)))) +
         2.0 * (((bex * bextail + bey * beytail + bez * beztail) * (cez * da3 + dez * ac3 + aez * cd3) +
                 (dex * dextail + dey * deytail + dez * deztail) * (aez * bc3 - bez * ac3 + cez * ab3)) -
                ((aex * aextail + aey * aeytail + aez * aeztail) * (bez * cd3 - cez * bd3 + dez * bc3) +
                 (cex * cextail + cey * ceytail + cez * ceztail) * (dez * ab3 + aez * bd3 + bez * da3)));
  if (det >= errbound || -det >= errbound) return det;

  // Stage D recomputes the determinant exactly from raw coordinates rather than adding the
  // remaining tails.
  return insphereexact(pa, pb, pc, pd, pe);
}

double insphere(double* pa, double* pb, double* pc, double* pd, double* pe)
{
  const double aex = pa[0] - pe[0], bex = pb[0] - pe[0], cex = pc[0] - pe[0], dex = pd[0] - pe[0];
  const double aey = pa[1] - pe[1], bey = pb[1] - pe[1], cey = pc[1] - pe[1], dey = pd[1] - pe[1];
  const double aez = pa[2] - pe[2], bez = pb[2] - pe[2], cez = pc[2] - pe[2], dez = pd[2] - pe[2];

  const double aexbey = aex * bey, bexaey = bex * aey;
  const double bexcey = bex * cey, cexbey = cex * bey;
  const double cexdey = cex * dey, dexcey = dex * cey;
  const double dexaey = dex * aey, aexdey = aex * dey;
  const double aexcey = aex * cey, cexaey = cex * aey;
  const double bexdey = bex * dey, dexbey = dex * bey;
  const double ab = aexbey - bexaey, bc = bexcey - cexbey, cd = cexdey - dexcey;
  const double da = dexaey - aexdey, ac = aexcey - cexaey, bd = bexdey - dexbey;

  const double abc = aez * bc - bez * ac + cez * ab;
  const double bcd = bez * cd - cez * bd + dez * bc;
  const double cda = cez * da + dez * ac + aez * cd;
  const double dab = dez * ab + aez * bd + bez * da;

  const double alift = aex * aex + aey * aey + aez * aez;
  const double blift = bex * bex + bey * bey + bez * bez;
  const double clift = cex * cex + cey * cey + cez * cez;
  const double dlift = dex * dex + dey * dey + dez * dez;

  const double det = (dlift * abc - clift * dab) + (blift * cda - alift * bcd);

  // Absolute values of every product and z difference, so permanent bounds the magnitude of each
  // term in det.
  const double aezp = std::fabs(aez), bezp = std::fabs(bez);
  const double cezp = std::fabs(cez), dezp = std::fabs(dez);
  const double aexbeyp = std::fabs(aexbey), bexaeyp = std::fabs(bexaey);
  const double bexceyp = std::fabs(bexcey), cexbeyp = std::fabs(cexbey);
  const double cexdeyp = std::fabs(cexdey), dexceyp = std::fabs(dexcey);
  const double dexaeyp = std::fabs(dexaey), aexdeyp = std::fabs(aexdey);
  const double aexceyp = std::fabs(aexcey), cexaeyp = std::fabs(cexaey);
  const double bexdeyp = std::fabs(bexdey), dexbeyp = std::fabs(dexbey);
  const double permanent =
      ((cexdeyp + dexceyp) * bezp + (dexbeyp + bexdeyp) * cezp + (bexceyp + cexbeyp) * dezp) * alift +
      ((dexaeyp + aexdeyp) * cezp + (aexceyp + cexaeyp) * dezp + (cexdeyp + dexceyp) * aezp) * blift +
      ((aexbeyp + bexaeyp) * dezp + (bexdeyp + dexbeyp) * aezp + (dexaeyp + aexdeyp) * bezp) * clift +
      ((bexceyp + cexbeyp) * aezp + (cexaeyp + aexceyp) * bezp + (aexbeyp + bexaeyp) * cezp) * dlift;
  const double errbound = consts.isperrboundA * permanent;
  // A det exactly at the bound goes on to the adaptive stages.
  if (det > errbound || -det > errbound) return det;
  return insphereadapt(pa, pb, pc, pd, pe, permanent);
}

// ---- Random test values ---------------------------------------------------

namespace {

// (a - 2^30) 2^23 + (b >> 8): a uniformly random 54-bit signed integer.
double uniform_bits()
{
  const long a = random();
  const long b = random();
  // random() gives 31 bits: a - 2^30 is signed and moved up 23 bits, and b >> 8 fills the low 23.
  // Example: a = 2^30 and b = 256 give 1.
  return static_cast<double>(a - 1073741824L) * 8388608.0 + static_cast<double>(b >> 8);
}

// Scales by 2^(2^(k-9)) for every set bit k = 9 .. last_bit of a random word.
double wide_exponent(double value, long last_bit)
{
  const long c = random();
  double factor = 2.0;
  // Example: c with bits 512 and 1024 set scales by 2 times 4 = 8; with last_bit 17 the nine bits
  // can scale by up to 2^511.
  for (long bit = 512; bit <= (1L << last_bit); bit *= 2, factor = factor * factor) {
    if (c & bit) value *= factor;
  }
  return value;
}

float wide_exponent_float(float value, long last_bit)
{
  const long c = random();
  float factor = 2.0f;
  for (long bit = 512; bit <= (1L << last_bit); bit *= 2, factor = factor * factor) {
    if (c & bit) value *= factor;
  }
  return value;
}

// (random() - 2^30) >> 6 gives a signed integer in [-2^24, 2^24), which a float holds exactly.
float uniform_float_bits() { return static_cast<float>((random() - 1073741824L) >> 6); }

}  // namespace

double doublerand()
{
  const double v = uniform_bits();
  // last_bit 17: scaled by 2^k with k from 0 to 511.
  return wide_exponent(v, 17);
}

double narrowdoublerand()
{
  const double v = uniform_bits();
  // last_bit 11: three bits, scaled by up to 2^7.
  return wide_exponent(v, 11);
}

// No exponent scaling: integers of magnitude below 2^53.
double uniformdoublerand() { return uniform_bits(); }

float floatrand()
{
  const float v = uniform_float_bits();
  // last_bit 14: six bits, scaled by up to 2^63.
  return wide_exponent_float(v, 14);
}

float narrowfloatrand()
{
  const float v = uniform_float_bits();
  // last_bit 11: scaled by up to 2^7.
  return wide_exponent_float(v, 11);
}

float uniformfloatrand() { return uniform_float_bits(); }
