/*
 * Checks the scale and loads a program's inputs, turning the loader's error into that program's
 * own code and scaling the frames on success.
 */
#include "refine/program_inputs.hpp"
#include "frame/quad_size.hpp"

#include <cmath>
#include <iostream>

namespace tolv {
namespace morse {

bool scale_usable(double scale)
{
  // The negated comparison also rejects NaN, since every comparison with NaN is false.
  if (!(scale >= tolv::surf_frame::smallest_scale)) {
    std::cerr << "-- [ ERROR ] scale is so small: " << scale << std::endl;
    return false;
  }
  // Infinity passes the first check and is caught here.
  if (!std::isfinite(scale)) {
    std::cerr << "-- [ ERROR ] scale is not finite: " << scale << std::endl;
    return false;
  }
  return true;
}

int load_program_inputs(const std::string& mesh_file, const std::string& ff_file, const std::string& fl_file,
                        double scale, const input_codes& codes, tolv::surf_frame::field_inputs& in)
{
  switch (tolv::surf_frame::load_field_inputs(mesh_file, ff_file, fl_file, in)) {
    case tolv::surf_frame::field_input_error::none:
      break;
    case tolv::surf_frame::field_input_error::mesh:
      return codes.mesh;
    case tolv::surf_frame::field_input_error::feature_lines:
      return codes.feature_lines;
    // Any other loader error is reported as a frames failure.
    default:
      return codes.frames;
  }
  for (double& x : in.frames) x *= scale;
  return 0;
}

}  // namespace morse
}  // namespace tolv
