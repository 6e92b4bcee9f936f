// Built with the session helper alone and without the build tree's module
// folder: it looks for the PETSc module beside itself only. Loads the module
// in the background, then asks for PETSc twice and prints both codes.
#include "tools/solver/petsc_session.hpp"

#include <cstdio>

int main()
{
  const tolv::solver::petsc_preload load;
  const int first = tolv::solver::petsc_initialize();
  const int second = tolv::solver::petsc_initialize();
  std::printf("%d %d\n", first, second);
  return 0;
}
