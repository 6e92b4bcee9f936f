#pragma once
// A periodic field solved in-process on a mesh and frame field of the shared
// data folder, for the real-data tests of the later stages.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "mesh/mesh_types.hpp"
#include "psi/build_psi_simple.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace tess_test {

struct solved_field {
  boost::property_tree::ptree pt;  // in_mesh and in_ff set
  std::shared_ptr<tolv::tri_mesh> mesh;
  tolv::idmat fl;
  tolv::dmat ff, psi, uv;
};

// Loads the mesh and field and solves psi (full mode, default options). The
// captured streams of the step that failed, or of the solve; code 0 when
// both steps succeeded.
inline captured solve_field(const std::string& mesh_file, const std::string& ff_file, solved_field& s)
{
  namespace mo = tolv::morse;
  s.pt.put("in_mesh.value", mesh_file);
  s.pt.put("in_ff.value", ff_file);
  captured log;
  capture([&] { return mo::prepare_init_data(s.pt, s.mesh, s.fl, s.ff); }, log);
  if (log.code != 0) return log;
  capture([&] { return mo::build_psi_simple(s.pt, *s.mesh, s.fl, s.ff, s.psi, s.uv, mo::PSI_FULL); }, log);
  return log;
}

}  // namespace tess_test

// Defines mesh_file and ff_file, the paths of a shared field pair; skips the
// current test when a file is missing, and for dragon unless TESS_LONG_TESTS
// is set in the environment (its cases are long).
#define TESS_REQUIRE_FIELD_PAIR(pair, mesh_file, ff_file)                                 \
  TESS_REQUIRE_SHARED_DATA(tess_shared_dir_);                                             \
  const std::string mesh_file = tess_shared_dir_ + "/fields/" + (pair).first;             \
  const std::string ff_file = tess_shared_dir_ + "/fields/" + (pair).second;              \
  for (const std::string& tess_file_ : {mesh_file, ff_file})                              \
    if (!std::ifstream(tess_file_)) GTEST_SKIP() << tess_file_ << " not found: skipping"; \
  if (std::string((pair).first) == "dragon.off" && !std::getenv("TESS_LONG_TESTS"))       \
  GTEST_SKIP() << "long case: set TESS_LONG_TESTS to run it"
