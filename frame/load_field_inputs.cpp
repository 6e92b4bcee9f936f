/*
 * Loads the mesh, then its frame field, then the optional feature lines into `in`, returning at
 * the first input that fails with that input's code. Each file's readability is tested first, so a
 * missing file gets a single line naming its option. The frames must declare 4-symmetry and give
 * one column per face; they are scaled, then optionally checked for degeneracy. Feature pairs must
 * name existing vertices, and pairs that join no mesh edge are dropped. Fields filled before a
 * failure stay set in `in`.
 */
#include "frame/load_field_inputs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "frame/check_frame.hpp"
#include "frame/read_frame.hpp"
#include "frame/singularity.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace surf_frame {

bool input_opens(const std::string& file, const char* option)
{
  // `access` tests read permission without opening, so a pipe is not consumed; `errno` is read
  // right after, before other calls can change it.
  if (::access(file.c_str(), R_OK) == 0) return true;
  std::cerr << "# [ ERROR ] " << option << ": cannot open " << file << " (" << std::strerror(errno) << ")."
            << std::endl;
  return false;
}

field_input_error load_field_inputs(const std::string& mesh_file, const std::string& ff_file,
                                    const std::string& fl_file, field_inputs& in, double scale, bool refuse_degenerate)
{
  // The reader's own line names the file and what is wrong with it.
  if (!input_opens(mesh_file, "in_mesh")) return field_input_error::mesh;
  in.mesh = tolv::mesh::create_mesh<tri_mesh>(mesh_file);
  if (!in.mesh) return field_input_error::mesh;

  size_t n_sym = 0;
  if (!input_opens(ff_file, "in_ff")) return field_input_error::frames;
  // The reader sets `n_sym` to 4 when the header gives no symmetry count, so such a file passes
  // the check below.
  if (read_vector_field_frame(ff_file, in.frames, n_sym) != 0) return field_input_error::frames;
  if (n_sym != 4) {
    std::cerr << "# [ ERROR ] frame field file " << ff_file << " has symmetry " << n_sym
              << "; a 4-symmetry (cross) field is needed." << std::endl;
    return field_input_error::frames;
  }
  // Scaling happens before `frames_usable` and `warn_far_from_smooth`, so they judge the scaled
  // frames.
  if (scale != 1.0)
    for (double& x : in.frames) x *= scale;
  // Later stages index the frames by face id.
  if (static_cast<size_t>(in.frames.cols()) != in.mesh->faces_num) {
    std::cerr << "# [ ERROR ] Input frame field is not compatible with mesh: " << ff_file << " holds "
              << in.frames.cols() << " face frames, " << mesh_file << " has " << in.mesh->faces_num << " faces."
              << std::endl;
    return field_input_error::frame_count;
  }
  if (refuse_degenerate && !frames_usable(in.frames, ff_file)) return field_input_error::degenerate_frames;
  warn_far_from_smooth(*in.mesh, in.frames, ff_file);

  // Reset first so that, without a feature file, no pairs from an earlier use of `in` survive.
  in.feature_edges = idmat();
  if (!pelmora::names_a_file(fl_file)) return field_input_error::none;
  if (!input_opens(fl_file, "in_fl")) return field_input_error::feature_lines;
  if (tolv::surf_feature::read_feature_lines(fl_file, in.feature_edges) != 0) return field_input_error::feature_lines;
  // Each id is checked against the vertex count before `adj_verts_edge` is given it below.
  for (size_t id : in.feature_edges)
    if (id >= in.mesh->verts_num) {
      std::cerr << "# [ ERROR ] feature-line file " << fl_file << ": vertex id " << id
                << " is not below the mesh's vertex count " << in.mesh->verts_num << "." << std::endl;
      return field_input_error::feature_lines;
    }
  // The segments that join no mesh edge mark nothing: dropped here as the
  // warning says, so that no later stage warns of them again or counts a
  // line made of them as one the quads lost.
  if (tolv::surf_feature::warn_unused_feature_edges(*in.mesh, in.feature_edges, fl_file) == 0)
    return field_input_error::none;
  // The pairs are read as consecutive (u, v) ids through linear indexing and rewritten in place
  // through `data()`.
  const size_t pairs = static_cast<size_t>(in.feature_edges.size()) / 2;
  std::vector<size_t> kept;
  kept.reserve(2 * pairs);
  for (size_t i = 0; i < pairs; ++i) {
    const size_t u = in.feature_edges(2 * i), v = in.feature_edges(2 * i + 1);
    // Only pairs that `adj_verts_edge` finds as an edge are kept: pairs (0,1),(0,5) with no edge
    // 0-5 give kept = {0,1}.
    if (in.mesh->adj_verts_edge(u, v) != tolv::mesh::INVALID_ID) kept.insert(kept.end(), {u, v});
  }
  // `kept` holds whole pairs, so its size is even and the resize gives 2 x (kept.size()/2) before
  // the copy fills it.
  in.feature_edges.resize(2, static_cast<long>(kept.size() / 2));
  std::copy(kept.begin(), kept.end(), in.feature_edges.data());
  return field_input_error::none;
}

}  // namespace surf_frame
}  // namespace tolv
