#pragma once
// The dragon levels of out/bench_psi (dragon_s<k>.off, .ff and .uv, written
// by scripts/bench_psi_simple.sh), loaded once per level for the
// parameterisation benchmarks.
#include <map>
#include <memory>
#include <string>

#include "frame/read_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_types.hpp"
#include "tests/support/capture.hpp"

namespace param_bench {

struct level_data {
  std::shared_ptr<tolv::tri_mesh> mesh;
  tolv::dmat frames, uv;
  tolv::idmat features;
};

// Null when the level's files are missing.
inline const level_data* load(int level)
{
  static std::map<int, std::unique_ptr<level_data>> cache;
  auto it = cache.find(level);
  if (it != cache.end()) return it->second.get();
  const std::string base = std::string(TESS_BENCH_PSI_DIR) + "/dragon_s" + std::to_string(level);
  auto d = std::make_unique<level_data>();
  size_t n_sym = 0;
  tess_test::output_capture quiet;
  d->mesh = tolv::mesh::create_mesh<tolv::tri_mesh>(base + ".off");
  const bool ok = d->mesh && tolv::surf_frame::read_vector_field_frame(base + ".ff", d->frames, n_sym) == 0 &&
                  tolv::io::read_matrix_with_binary(base + ".uv", d->uv) == 0;
  quiet.stop();
  if (!ok) d.reset();
  return (cache[level] = std::move(d)).get();
}

}  // namespace param_bench
