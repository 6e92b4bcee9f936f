# Debian 12 packages; scripts/install-deps.sh installs all of them.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(CGAL REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(LAPACK REQUIRED)
find_package(OpenMP REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PETSC REQUIRED IMPORTED_TARGET PETSc)
# petsc.pc lacks the mpi.h include directory.
find_package(MPI REQUIRED COMPONENTS C)
# SuiteSparse 5 ships neither a CMake config nor a .pc file.
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
find_path(ALGLIB_INCLUDE_DIR libalglib/optimization.h REQUIRED)
find_library(ALGLIB_LIBRARY alglib REQUIRED)

if(NOT TARGET tess::petsc)
  add_library(tess_petsc INTERFACE)
  target_link_libraries(tess_petsc INTERFACE PkgConfig::PETSC MPI::MPI_C)
  target_compile_definitions(tess_petsc INTERFACE OMPI_SKIP_MPICXX)
  add_library(tess::petsc ALIAS tess_petsc)

  add_library(tess_cholmod INTERFACE)
  target_include_directories(tess_cholmod SYSTEM INTERFACE ${CHOLMOD_INCLUDE_DIR})
  target_link_libraries(tess_cholmod INTERFACE ${CHOLMOD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY})
  add_library(tess::cholmod ALIAS tess_cholmod)

  # Include as <libalglib/optimization.h>; the libalglib folder itself holds
  # generic header names and must never be on the include path.
  add_library(tess_alglib INTERFACE)
  target_include_directories(tess_alglib SYSTEM INTERFACE ${ALGLIB_INCLUDE_DIR})
  target_link_libraries(tess_alglib INTERFACE ${ALGLIB_LIBRARY})
  add_library(tess::alglib ALIAS tess_alglib)
endif()
