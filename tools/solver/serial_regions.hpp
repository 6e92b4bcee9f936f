#pragma once
// OpenMP regions that can only run on the calling thread, run as plain calls
// of their bodies.
//
// The runtime starts and ends a team for every parallel region, also for one
// that runs on one thread (an if clause that is false, or no active levels
// left); the end wakes the team's waiters by a system call whether any wait
// or not. CHOLMOD opens a few such regions per supernode, tens of thousands
// per factorisation; where system calls are dear (a virtual machine: about a
// microsecond each) they took two thirds of a small factorisation's time.
// While a serial_regions object lives on a thread, a region that thread
// opens outside any parallel region with at most one thread to run on (its
// thread count 1, or no active levels allowed) is run as a plain call: the
// body sees the same thread number and count (0 of 1), and its worksharing
// loops, barriers and single blocks run as orphaned constructs do, on the one
// thread. Any other region goes to the runtime as it is. Nests.
namespace tolv::solver {

class serial_regions {
 public:
  serial_regions();
  ~serial_regions();
  serial_regions(const serial_regions&) = delete;
  serial_regions& operator=(const serial_regions&) = delete;

  // Whether a serial_regions object lives on the calling thread.
  static bool active();
};

}  // namespace tolv::solver
