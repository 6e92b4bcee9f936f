#pragma once
// Loading the three inputs every field program starts from: a triangle mesh,
// its face frame field (a cross field, one frame per face) and, optionally,
// its feature lines. Each program maps the failed input to its own codes.
#include <memory>
#include <string>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

struct field_inputs {
  std::shared_ptr<tri_mesh> mesh;
  dmat frames;          // 6 x nf, as read
  idmat feature_edges;  // 2 x k vertex-id pairs; empty without a feature-line file
};

// Which input failed.
enum class field_input_error {
  none = 0,
  mesh,               // the mesh cannot be read or is not a valid triangle mesh
  frames,             // the frame file cannot be read, or its n_sym is not 4
  frame_count,        // the frame count differs from the face count
  degenerate_frames,  // a frame is not finite, has a (nearly) zero or parallel directions
  feature_lines,      // the feature-line file cannot be read, or names a vertex the mesh does not have
};

// Whether the file named by the option exists and may be read (asked
// without opening it: a pipe is read once, by its reader); one line naming
// the option, the file and the reason when not.
bool input_opens(const std::string& file, const char* option);

// Reads mesh_file, then ff_file (its frames multiplied by scale), then
// fl_file ("", "null" or "none": no feature lines) into in, stopping at the
// first input that fails after one error line naming it. With
// refuse_degenerate, a frame that cannot steer a parameterisation
// (frames_usable) fails too. in.frames is kept when only the frame count is
// wrong or a frame is degenerate. Feature segments that mark no mesh edge,
// and a feature file without segments, get one warning line.
field_input_error load_field_inputs(const std::string& mesh_file, const std::string& ff_file,
                                    const std::string& fl_file, field_inputs& in, double scale = 1.0,
                                    bool refuse_degenerate = false);

}  // namespace surf_frame
}  // namespace tolv
