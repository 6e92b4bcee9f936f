#include "platform/blas/triangular_solve.hpp"

#include <dlfcn.h>

#include <cmath>

extern "C" {
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx);
}

namespace tolv {
namespace blas {

namespace {

using trsv_kernel = int (*)(long, const double*, long, double*, long, void*);

// Whether kernel gives dtrsv_'s bits (trans "N" or "T") on a system of more
// columns than one of OpenBLAS's blocks: not where OpenBLAS is loaded beside
// another BLAS that dtrsv_ comes from (CHOLMOD's own solves use dtrsv_).
bool same_bits_as_dtrsv(trsv_kernel kernel, const char* trans)
{
  const int n = 150;
  std::vector<double> a(static_cast<size_t>(n) * n, 0.0), x(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    a[static_cast<size_t>(j) * n + j] = 2.0 + 0.01 * j;
    for (int i = j + 1; i < n; ++i) a[static_cast<size_t>(j) * n + i] = 0.1 * std::sin(0.7 * i + 1.3 * j);
    x[static_cast<size_t>(j)] = std::cos(0.3 * j);
  }
  std::vector<double> y = x;
  const int one = 1;
  dtrsv_("L", trans, "N", &n, a.data(), &n, x.data(), &one);
  trsv_buffer work(static_cast<size_t>(n));
  kernel(n, a.data(), n, y.data(), 1, work.aligned());
  return x == y;
}

trsv_kernel checked_kernel(const char* name, const char* trans)
{
  const auto found = reinterpret_cast<trsv_kernel>(dlsym(RTLD_DEFAULT, name));
  return found && same_bits_as_dtrsv(found, trans) ? found : nullptr;
}

trsv_kernel lower_trsv()
{
  static const trsv_kernel kernel = checked_kernel("dtrsv_NLN", "N");
  return kernel;
}

trsv_kernel transposed_lower_trsv()
{
  static const trsv_kernel kernel = checked_kernel("dtrsv_TLN", "T");
  return kernel;
}

}  // namespace

bool has_trsv_kernel(bool transposed) { return (transposed ? transposed_lower_trsv() : lower_trsv()) != nullptr; }

void solve_lower(const double* block, int columns, int nrows, double* y, bool transposed, trsv_buffer& work)
{
  const int one = 1;
  if (const trsv_kernel kernel = transposed ? transposed_lower_trsv() : lower_trsv())
    kernel(columns, block, nrows, y, 1, work.aligned());
  else
    dtrsv_("L", transposed ? "T" : "N", "N", &columns, block, &nrows, y, &one);
}

}  // namespace blas
}  // namespace tolv
