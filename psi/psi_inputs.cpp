// Inputs of the periodic-field stage: node constraint files, the mesh, frame
// field and feature lines, and the reproducible random start.
#include "psi/build_psi_simple.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>

#include "frame/check_frame.hpp"
#include "frame/load_field_inputs.hpp"
#include "frame/quad_size.hpp"
#include "mesh/vec3.hpp"
#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {
namespace {

// Accepts only a nonempty run of ASCII digits, which excludes the sign and leading space that
// strtoull would otherwise take (a leading '-' would wrap to a huge value). errno catches a number
// beyond unsigned long long.
bool parse_index(const std::string& token, size_t& out)
{
  if (token.empty()) return false;
  for (char c : token)
    if (c < '0' || c > '9') return false;
  errno = 0;
  const unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
  if (errno != 0) return false;
  out = static_cast<size_t>(v);
  return true;
}

// The whole token must be consumed and the result must be finite, so "1.5x", "inf", "nan" and
// out-of-range numbers that set errno are refused. out is written only on success.
bool parse_value(const std::string& token, double& out)
{
  if (token.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(token.c_str(), &end);
  if (errno != 0 || end != token.c_str() + token.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace

// Expects a count followed by that many whitespace-separated index-value pairs. Returns 0, or the
// node-file code after one error line.
int read_node_cons(const std::string& file, node_constraints& cons)
{
  // Tokens are read whole, so an input that may never end is refused.
  if (!pelmora::regular_input(file, "read node constraints")) return field_inputs_code::node_file;
  std::ifstream in(file);
  if (!in) {
    std::cerr << "-- [ ERROR ] cannot open file: " << file << std::endl;
    return field_inputs_code::node_file;
  }
  std::string token;
  size_t count = 0;
  // The count must be a digits-only token; for example, "-3" and "3.0" are refused.
  if (!(in >> token) || !parse_index(token, count)) {
    std::cerr << "-- [ ERROR ] node constraint file " << file << ": the first entry is not a count." << std::endl;
    return field_inputs_code::node_file;
  }
  std::cout << "-- node constraints number: " << count << std::endl;
  // The count is not trusted for sizing: pairs are appended as they are read.
  for (size_t i = 0; i < count; ++i) {
    std::string index_text, value_text;
    size_t index = 0;
    double value = 0;
    // Fewer pairs than the count is an error. Tokens after the last counted pair are never read.
    if (!(in >> index_text) || !(in >> value_text)) {
      std::cerr << "-- [ ERROR ] node constraint file " << file << ": it holds " << i << " of " << count << " pairs."
                << std::endl;
      return field_inputs_code::node_file;
    }
    if (!parse_index(index_text, index) || !parse_value(value_text, value)) {
      std::cerr << "-- [ ERROR ] node constraint file " << file << ": pair " << i << " (\"" << index_text << "\", \""
                << value_text << "\") is not an index and a finite value." << std::endl;
      return field_inputs_code::node_file;
    }
    // Pairs go after whatever cons already held, and a later failure leaves the pairs appended so
    // far in it.
    cons.emplace_back(index, value);
  }
  return 0;
}

field_files read_field_files(const boost::property_tree::ptree& pt)
{
  field_files files;
  // in_mesh and in_ff get no default here, while in_fl defaults to the text "null".
  files.mesh = pelmora::option_string(pt, "in_mesh");
  files.fl = pelmora::option_string(pt, "in_fl", "null");
  files.ff = pelmora::option_string(pt, "in_ff");
  return files;
}

// Loads the inputs; the frames are multiplied by the scale that `size` names
// or implies. A quad count or an edge length is turned into a scale once the
// mesh, frames and feature lines are read (the estimate needs all three).
int load_sized_inputs(const field_files& files, const tolv::surf_frame::quad_size& size,
                      std::shared_ptr<tri_mesh>& mesh, pelmora::matrix::matrix<size_t>& feature_edges,
                      pelmora::matrix::matrix<double>& frames, double* chosen_scale)
{
  using tolv::surf_frame::quad_size;
  // A given scale is applied by the loader itself; any other size loads the frames at scale 1 and
  // multiplies them below.
  const bool given_scale = size.how == quad_size::scale;
  if (given_scale) {
    std::cout << "-- scale : " << size.value << std::endl;
    // !(x > 0) also refuses NaN, which fails every comparison.
    if (!(size.value > 0) || !std::isfinite(size.value)) {
      std::cerr << "# [ ERROR ] option scale: " << size.value << "; the frame field needs a finite scale above 0."
                << std::endl;
      return field_inputs_code::frames;
    }
  }

  tolv::surf_frame::field_inputs in;
  const auto failed =
      tolv::surf_frame::load_field_inputs(files.mesh, files.ff, files.fl, in, given_scale ? size.value : 1.0, true);
  // mesh is handed out before any failure check, so the caller holds whatever the loader read even
  // when a failure is returned.
  mesh = in.mesh;
  if (failed == tolv::surf_frame::field_input_error::mesh) return field_inputs_code::mesh;
  if (failed == tolv::surf_frame::field_input_error::frames) return field_inputs_code::frames;
  frames = std::move(in.frames);

  // The estimate runs only after a clean load. On a frame-count, degenerate-frame or feature-line
  // failure, the frames stay unscaled and those codes are returned after the length line below.
  if (!given_scale && failed == tolv::surf_frame::field_input_error::none) {
    double scale = 0;
    if (size.how == quad_size::edge_length) {
      // For example, edge_length 0.5 with a mean frame length of 0.25 gives scale 2, after which
      // the mean length printed below is 0.5.
      scale = size.value / tolv::surf_frame::mean_frame_length(frames);
    } else {
      const tolv::surf_frame::quad_count_model model(*mesh->verts, *mesh->faces, in.feature_edges, frames);
      scale = model.scale_for(size.value);
      // A count too small to give each patch a quad yields no positive scale; the message gives
      // the patch count as the bound to exceed.
      if (!(scale > 0)) {
        std::cerr << "# [ ERROR ] " << size.describe() << ": too few quads for this surface; its feature lines and "
                  << "boundary cut it into " << model.patches() << " patches, each of at least one quad: ask for "
                  << "more than " << model.patches() << "." << std::endl;
        return field_inputs_code::frames;
      }
    }
    // This also catches an infinite or NaN quotient, for example from a mean frame length of 0.
    if (!(scale > 0) || !std::isfinite(scale)) {
      std::cerr << "# [ ERROR ] " << size.describe() << " gives no finite scale above 0." << std::endl;
      return field_inputs_code::frames;
    }
    for (double& x : frames) x *= scale;
    std::cout << "-- scale : " << scale << " (chosen for " << size.describe() << ")" << std::endl;
    if (chosen_scale != nullptr) *chosen_scale = scale;
  } else if (chosen_scale != nullptr) {
    *chosen_scale = size.value;
  }

  std::cout << "-- ff ave length: " << tolv::surf_frame::mean_frame_length(frames) << std::endl;

  // These failures are found only after the frames were read, so the length line above is still
  // printed for them.
  if (failed == tolv::surf_frame::field_input_error::frame_count) return field_inputs_code::frame_count;
  if (failed == tolv::surf_frame::field_input_error::degenerate_frames) return field_inputs_code::frames;
  if (failed == tolv::surf_frame::field_input_error::feature_lines) return field_inputs_code::feature_lines;
  // feature_edges is filled only on full success; every earlier return leaves it unchanged.
  feature_edges = std::move(in.feature_edges);
  // A face that noise turned over against its neighbours carries their
  // cross turned into its plane; frames mirrored in their face's plane (a
  // field written for the other side) are exchanged below.
  const std::size_t laid = tolv::surf_frame::lay_turned_over_frames(*mesh->verts, *mesh->faces, frames);
  if (laid > 0)
    std::cout << "-- " << laid << " of " << frames.cols()
              << " face frames lie in planes turned over against their face's: they are turned into the face's plane."
              << std::endl;
  // A left-handed frame spans the same cross, but the solver turns frames and
  // (u, v) offsets the way the faces run: such frames get their directions
  // exchanged.
  const std::size_t exchanged = tolv::surf_frame::orient_frames_with_faces(*mesh->verts, *mesh->faces, frames);
  if (exchanged > 0)
    std::cout << "-- " << exchanged << " of " << frames.cols()
              << " face frames are left-handed about their face normal: their two directions are exchanged."
              << std::endl;
  return 0;
}

// Returns false after one error line when two or more of scale, quads and edge_length are given,
// or when a given quads or edge_length is out of range.
bool read_quad_size(const boost::property_tree::ptree& pt, tolv::surf_frame::quad_size& size)
{
  using tolv::surf_frame::quad_size;
  std::string given;
  // given joins the names present with " and ", so it contains " and " exactly when two or more
  // are given.
  for (const char* name : {"scale", "quads", "edge_length"})
    if (pelmora::option_node(pt, name)) given += std::string(given.empty() ? "" : " and ") + name;
  if (given.find(" and ") != std::string::npos) {
    std::cerr << "# [ ERROR ] the quad size is given twice (" << given << "): give one of scale, quads or edge_length."
              << std::endl;
    return false;
  }
  // size is reset only after the conflict check, so a conflict leaves it as passed in.
  size = quad_size();
  if (pelmora::option_node(pt, "quads")) {
    size.how = quad_size::quads;
    // The size_t value fails the test below only at 0, which is why the message prints 0.
    size.value = static_cast<double>(pelmora::option_size(pt, "quads", 0));
    if (!(size.value > 0)) {
      std::cerr << "# [ ERROR ] option quads: 0; the quad count must be a whole number above 0." << std::endl;
      return false;
    }
  } else if (pelmora::option_node(pt, "edge_length")) {
    size.how = quad_size::edge_length;
    size.value = pelmora::option_double(pt, "edge_length", 1.0);
    if (!(size.value > 0) || !std::isfinite(size.value)) {
      std::cerr << "# [ ERROR ] option edge_length: " << size.value
                << "; the quad edge length must be finite and above 0." << std::endl;
      return false;
    }
  } else {
    // how keeps its default-constructed value, and the scale is not range-checked here.
    size.value = pelmora::option_double(pt, "scale", 1.0);
  }
  return true;
}

int prepare_init_data(const boost::property_tree::ptree& pt, std::shared_ptr<tri_mesh>& mesh,
                      pelmora::matrix::matrix<size_t>& feature_edges, pelmora::matrix::matrix<double>& frames)
{
  tolv::surf_frame::quad_size size;
  // Only the value is set, and the three size options are not checked against each other as
  // read_quad_size does.
  size.value = pelmora::option_double(pt, "scale", 1.0);
  return load_sized_inputs(read_field_files(pt), size, mesh, feature_edges, frames);
}

void psi_random_start(pelmora::matrix::matrix<double>& psi)
{
  // The Park–Miller minimal standard generator (multiplier 16807, modulus 2^31 - 1), seeded with
  // 1, so every run fills psi with the same numbers. The state stays below 2^31, so the product
  // stays below 2^46 and cannot overflow 64 bits.
  const uint64_t modulus = 2147483647;  // 2^31 - 1
  const double R = 2147483646.0;        // 2^31 - 2, the number of generator outputs
  const double R2 = R * R;
  const double below_one = std::nextafter(1.0, 0.0);
  uint64_t state = 1;
  for (double& x : psi) {
    state = state * 16807 % modulus;
    const double x1 = static_cast<double>(state);
    state = state * 16807 % modulus;
    const double x2 = static_cast<double>(state);
    // Two draws form one value in [0, 1) with finer steps than one draw alone: x1 - 1 is the low
    // digit and x2 - 1 the high digit in base R.
    double u = ((x1 - 1) + (x2 - 1) * R) / R2;
    // The largest combination, 1 - 1/R^2, can round to 1.0 in double.
    if (u >= 1.0) u = below_one;
    // Maps the value to [-1, 1); each element, in storage order, uses two fresh draws.
    x = 2 * u - 1;
  }
}

}  // namespace morse
}  // namespace tolv
