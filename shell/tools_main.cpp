// Entry point of tessaline-tools: the analysis and helper programs that no
// prog of tessaline selects, dispatched the same way.
#include "shell/dispatch.hpp"
#include "tools/solver/blas_threads.hpp"

#include <iostream>

int main(int argc, char* argv[])
{
  tolv::solver::use_one_blas_thread();  // results independent of the machine's core count
  const auto& tools = tolv::shell::tool_programs();
  if (argc < 2) {
    std::cerr << "usage: tessaline-tools prog=<name> [option=value ...]\nprograms:";
    for (const auto& t : tools) std::cerr << ' ' << t.prog;
    std::cerr << std::endl;
  }
  return tolv::shell::dispatch(argc, argv, tools);
}
