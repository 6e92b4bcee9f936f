#pragma once
// The process's large memory blocks (factors, Jacobians, normal matrices)
// kept for reuse when freed, instead of going back to the kernel.
//
// Linked into a program (the object library tess_freed_blocks), this file
// replaces malloc, calloc, realloc, free and the aligned allocations for
// blocks of large_block_bytes and more (the C library's mapping threshold as
// return_freed_memory sets it); smaller ones go to the C library's malloc as
// before. A large block is its own mapping, laid out as the C
// library lays out its mapped blocks (so that its own free, realloc and
// malloc_usable_size handle one correctly). When freed, its pages are kept
// (up to kept_limit bytes in all or more past a high mark, and no more than
// the large blocks in use hold, or leave of the most they ever held, see
// keep_idle_from; nor, looked at as the heap grows, any that would take the
// resident set past the most the process needed without them) and the next
// large block is made of them,
// moved into place by the kernel without copying, plus fresh pages for the
// rest. A fresh page costs a fault and the kernel clearing it (under a
// hypervisor that takes freed pages back, a second fault on the host): a run
// at 400 000 faces maps about 6 GB of large blocks in turn for a peak of
// 1.8 GB, and paid seconds for it. Before a large block takes fresh pages,
// the C library's heap hands back the free pages it holds (malloc_trim) once
// they reach trim_heap_from and the block would take the process past its
// highest resident mark and trim_resident_from: no large block can use them,
// and a stage's freed rows and matrices stayed resident beside the next
// stage's factor.
//
// A block from calloc is zero; a kept page reused by malloc holds whatever
// it held (as a reused block of the heap always has).
#include "platform/blas/blas_threads.hpp"

#include <cstddef>

namespace tolv::solver {

// At most this many freed bytes are kept, or the highest mark of the large
// blocks less this many where that is more, and no more than the large
// blocks in use hold; beyond it the pages go back. Once the large blocks have
// held keep_idle_from bytes at once, no more than they leave of that mark
// (pages freed at the end of one stage wait for the next): below it the heap
// would grow beside the idle pages by as much as they hold (the 100 000-face
// pipeline's peak rose from 496 to 617 MB, the 400 000-face one's by 30 MB),
// less what the C library's heap has grown since that mark. The cap grows
// with the mark: a fixed 1 GiB left the 1.6 million-face pipeline faulting in
// 15.9 GB of fresh pages over its first pass against 1.9 GB at 400 000 faces
// (its factors take several GB each); the first GiB of the mark stays out,
// as without it the 400 000-face pipeline's peak rose by 30 to 40 MB.
constexpr size_t kept_limit = size_t(1) << 30;
constexpr size_t keep_idle_from = size_t(1) << 30;
// The free bytes of the C library's main heap from which a large block's
// fresh pages have it hand them back first, and the resident set the block
// must take the process past (beside its highest mark so far). Below, the
// heap grows into the pages handed back again before the peak, a fault each:
// the 25 000-face pipeline, peak 203 MB, faulted 16 000 -> 25 000 times for a
// peak 7 MB lower. At 64 MiB the pages that a Gauss-Newton step's conjugate
// gradients freed (30 to 50 MB on the 100 000-face dragon) stayed resident
// beside the next step's Jacobian, the field solve's peak.
constexpr size_t trim_heap_from = size_t(16) << 20;
constexpr size_t trim_resident_from = size_t(256) << 20;

// What the large-block cache holds and has done (for tests and diagnostics).
struct freed_block_counts {
  size_t kept_bytes = 0;         // freed pages held now
  size_t reused_bytes = 0;       // pages handed out again, in all
  size_t fresh_bytes = 0;        // pages newly mapped for large blocks, in all
  size_t live_bytes = 0;         // in large blocks in use
  size_t most_live_bytes = 0;    // the most live_bytes has been
  bool replaces_malloc = false;  // this process's malloc is the one here
};
freed_block_counts freed_blocks();

// Returns every kept page to the kernel.
void give_back_kept_blocks();

// The fresh pages of a large block are faulted in by this many threads
// before the block is handed out (1, the default: none are, the caller's
// first writes fault them in one by one). Clearing fresh pages is the
// kernel's work, a page at a time on the faulting thread: under a hypervisor
// the 400 000-face eigenvector start's factor spent over a second there,
// written through by one thread. For programs, whose large blocks are
// written through soon after they are made; untouched, a block would take
// memory it did not before. Blocks grown by realloc are left as they are.
void fault_in_fresh_pages_on(int threads);

}  // namespace tolv::solver
