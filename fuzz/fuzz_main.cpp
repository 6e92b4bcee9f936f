// libFuzzer entry of one reader target; TESS_FUZZ_TARGET names it.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.hpp"

namespace {
const tolv::fuzz::target* the_target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The target is resolved once, before any input, from the name compiled in as TESS_FUZZ_TARGET.
  // An unknown name aborts, so no input is ever run without a target.
  the_target = tolv::fuzz::find_target(TESS_FUZZ_TARGET);
  if (!the_target) {
    std::fprintf(stderr, "no fuzz target named %s\n", TESS_FUZZ_TARGET);
    std::abort();
  }
  tolv::fuzz::silence_reader_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
  // the_target is non-null here, because initialization aborts otherwise.
  tolv::fuzz::run_on_bytes(*the_target, data, size);
  return 0;
}
