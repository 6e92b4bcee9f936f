// Runs fuzz target inputs once each with the normal build:
//   fuzz_replay <target> <file>...
// for looking at a finding (or timing a large input) without clang.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_targets.hpp"

int main(int argc, char** argv)
{
  const tolv::fuzz::target* t = argc > 1 ? tolv::fuzz::find_target(argv[1]) : nullptr;
  if (!t) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <file>...; targets:");
    for (const auto& each : tolv::fuzz::targets()) std::fprintf(stderr, " %s", each.name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  tolv::fuzz::silence_reader_output();
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto start = std::chrono::steady_clock::now();
    tolv::fuzz::run_on_bytes(*t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: %zu bytes, %.3f s\n", argv[i], bytes.size(), took.count());
  }
  return 0;
}
