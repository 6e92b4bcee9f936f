// Opens its first OpenMP region while another thread loads a library whose
// initialiser holds the dynamic loader's lock for three seconds; prints the
// seconds the region took.
#include <dlfcn.h>
#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
  if (argc < 2) return 2;
  int fds[2];
  if (pipe(fds) != 0) return 2;
  setenv("SLOW_LIBRARY_FD", std::to_string(fds[1]).c_str(), 1);
  std::thread loader([&] { dlopen(argv[1], RTLD_NOW | RTLD_LOCAL); });
  char byte = 0;
  if (read(fds[0], &byte, 1) != 1) return 2;  // the lock is held now
  const auto start = std::chrono::steady_clock::now();
  int threads = 0;
#pragma omp parallel num_threads(1)
  threads = omp_get_num_threads();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  loader.join();
  std::printf("%d %.3f\n", threads, seconds);
  return 0;
}
