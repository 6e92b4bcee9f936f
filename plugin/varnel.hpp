#pragma once
// Binary interface of the varnel plug-in, shared by the library and the
// programs that load it with dlopen.
//
// A loader resolves the two factories with dlsym("create_PETsc") and
// dlsym("create_PETsc_CG"), owns every object they return and deletes it
// through the virtual destructor: every solver first, the PETsc object last
// (deleting it finalises PETSc). The order of the virtual functions below is
// the binary interface: never reorder them or insert new ones before them.
//
// This header is deliberately plain: no PETSc or MPI includes.
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>

#if defined(VARNEL_BUILDING_LIBRARY)
#define VARNEL_EXPORT __attribute__((visibility("default")))
#else
#define VARNEL_EXPORT
#endif

// Stands for the initialised PETSc library: creating one initialises PETSc
// unless it is initialised already; deleting one finalises PETSc unless it is
// finalised already.
class PETsc {
 public:
  virtual ~PETsc() = 0;  // the only virtual function
};
inline PETsc::~PETsc() = default;

// Conjugate-gradient solver over a sparse symmetric matrix held in the
// caller's compressed-sparse-row arrays.
class PETsc_CG {
 public:
  // Solves A x = b. b and x hold one value per row; x is the start vector on
  // entry and the solution on return. The count and the options are not used.
  // Returns 0 when the solve converged to a finite solution, non-zero on any
  // failure (PETSc error, divergence, indefinite matrix, breakdown, NaN/Inf).
  virtual int solve(const double* b, double* x, std::uint64_t count,
                    boost::property_tree::ptree& options) = 0;  // first
  virtual ~PETsc_CG() = default;                                // second
};

extern "C" {

// New PETsc object, or null when PETSc cannot be initialised (also when it was
// finalised already: PETSc cannot be initialised twice in one process).
VARNEL_EXPORT PETsc* create_PETsc();

// New solver over the n x n matrix in compressed sparse rows: row_offsets has
// rows + 1 entries starting at 0, each row lists its column indices in strictly
// increasing order with their values. The arrays are used in place, not
// copied: they must outlive the solver and keep their layout (changed values
// are seen by the next solve; the preconditioner is built once and reused).
// preconditioner is a PETSc preconditioner name ("none", "jacobi", "icc", ...).
// PETSc must be initialised (create_PETsc) first. Returns null, after one line
// on the error stream, for malformed input or when a PETSc call fails.
VARNEL_EXPORT PETsc_CG* create_PETsc_CG(const double* values, const int* column_indices, const int* row_offsets,
                                        const int* unused, int rows, int columns, const char* preconditioner);
}

// Types of the two factories, for dlsym.
using create_PETsc_function = PETsc* (*)();
using create_PETsc_CG_function = PETsc_CG* (*)(const double*, const int*, const int*, const int*, int, int,
                                               const char*);
