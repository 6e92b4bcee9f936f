#pragma once
// What the refinement programs share on the way in: the scale check and the
// loading of mesh, frames and feature lines with each program's own codes.
#include <string>

#include "frame/load_field_inputs.hpp"

namespace tolv {
namespace morse {

// Prints "-- [ ERROR ] scale is so small: " (below 1e-8) or that it is not
// finite, and returns false; a vanishing or infinite scale would make every
// frame degenerate or every written frame NaN.
bool scale_usable(double scale);

// The codes of one program for the input that fails.
struct input_codes {
  int mesh, frames, feature_lines;
};

// Loads mesh_file, ff_file (n_sym 4, one frame per face) and fl_file ("",
// "null", "none": none) into in and multiplies the frames by scale. Returns
// 0 or the code of the failing input (after the loader's line).
int load_program_inputs(const std::string& mesh_file, const std::string& ff_file, const std::string& fl_file,
                        double scale, const input_codes& codes, tolv::surf_frame::field_inputs& in);

}  // namespace morse
}  // namespace tolv
