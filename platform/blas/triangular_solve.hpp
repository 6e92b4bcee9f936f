#pragma once
// Triangular solves of a lower triangular block, y := L \ y or L^T \ y,
// through the BLAS.
//
// OpenBLAS's dtrsv_ takes a work buffer from the library's pool, under one
// lock for the whole process, at every call, and gives it back: solves that
// run a triangular solve per supernode on two threads spent about 40 % of
// their time on that lock. The kernels dtrsv_ then calls for L x = b and
// L^T x = b are exported (dtrsv_NLN and dtrsv_TLN: size, matrix, leading
// dimension, vector, its stride, buffer); they are looked up by name once and
// used, with a buffer of the caller's, where they give dtrsv_'s bits: the same
// code on the same numbers, without the lock. Elsewhere dtrsv_ is called.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolv {
namespace blas {

// The buffer for the kernel: with a unit stride it needs no copy of the
// vector; the room is for a copy of it and the kernel's own blocks, page
// aligned, with ample margin. One per thread.
struct trsv_buffer {
  explicit trsv_buffer(size_t most_columns) : room(most_columns + 2 * kernel_block + 4096 / sizeof(double)) {}
  void* aligned()
  {
    const uintptr_t at = reinterpret_cast<uintptr_t>(room.data());
    return reinterpret_cast<void*>((at + 4095) & ~uintptr_t(4095));
  }
  static constexpr size_t kernel_block = 16384;
  std::vector<double> room;
};

// Whether the lock-free kernel is used for L \ y (transposed: L^T \ y).
bool has_trsv_kernel(bool transposed);

// y := L \ y or L^T \ y for the lower triangle of the first `columns` columns
// of a column-major block with leading dimension nrows.
void solve_lower(const double* block, int columns, int nrows, double* y, bool transposed, trsv_buffer& work);

}  // namespace blas
}  // namespace tolv
