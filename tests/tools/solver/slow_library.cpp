// A library whose initialiser holds the dynamic loader's lock (a dlopen holds
// it while initialisers run) for three seconds; it first writes a byte to the
// file descriptor SLOW_LIBRARY_FD names, so that the loading program knows it
// is held.
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void hold_the_loader()
{
  if (const char* fd = std::getenv("SLOW_LIBRARY_FD")) {
    const char byte = 1;
    if (write(std::atoi(fd), &byte, 1) != 1) return;
  }
  sleep(3);
}

}  // namespace
