#pragma once
// Finding and loading the varnel plug-in (libvarnel.so), once per process.
//
// The plug-in is looked for next to this library (libvelk-optimizer.so) and
// then next to the executable; nothing else (no environment variable, no
// option) is consulted. On success PETSc is running and one PETsc object of
// the plug-in exists for the rest of the process: it is never deleted, since
// deleting it finalises PETSc, which cannot be started again in the process.
#include "plugin/varnel.hpp"

#include <string>
#include <vector>

namespace velk {

struct varnel_plugin {
  std::string path;
  create_PETsc_CG_function create_cg = nullptr;
};

// The plug-in, or null with `why` saying what failed. The first call decides
// for the whole process; later calls return the same answer.
const varnel_plugin* load_varnel(std::string& why);

// The folders searched, in order: this library's, then the executable's
// (without repeats).
std::vector<std::string> varnel_search_dirs();

}  // namespace velk
