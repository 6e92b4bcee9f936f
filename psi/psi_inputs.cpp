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
#include "mesh/vec3.hpp"
#include "platform/pelmora/input_file.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {
namespace {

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

int read_node_cons(const std::string& file, node_constraints& cons)
{
  // Tokens are read whole, so an input that may never end is refused.
  if (!pelmora::regular_input(file, "read node constraints")) return 1;
  std::ifstream in(file);
  if (!in) {
    std::cerr << "-- [ ERROR ] cannot open file: " << file << std::endl;
    return 1;
  }
  std::string token;
  size_t count = 0;
  if (!(in >> token) || !parse_index(token, count)) {
    std::cerr << "-- [ ERROR ] node constraint file " << file << ": the first entry is not a count." << std::endl;
    return 1;
  }
  std::cout << "-- node constraints number: " << count << std::endl;
  // The count is not trusted for sizing: pairs are appended as they are read.
  for (size_t i = 0; i < count; ++i) {
    std::string index_text, value_text;
    size_t index = 0;
    double value = 0;
    if (!(in >> index_text) || !(in >> value_text)) {
      std::cerr << "-- [ ERROR ] node constraint file " << file << ": it holds " << i << " of " << count << " pairs."
                << std::endl;
      return 1;
    }
    if (!parse_index(index_text, index) || !parse_value(value_text, value)) {
      std::cerr << "-- [ ERROR ] node constraint file " << file << ": pair " << i << " (\"" << index_text << "\", \""
                << value_text << "\") is not an index and a finite value." << std::endl;
      return 1;
    }
    cons.emplace_back(index, value);
  }
  return 0;
}

int prepare_init_data(const boost::property_tree::ptree& pt, std::shared_ptr<tri_mesh>& mesh,
                      pelmora::matrix::matrix<size_t>& feature_edges, pelmora::matrix::matrix<double>& frames)
{
  const std::string in_mesh = pelmora::option_string(pt, "in_mesh");
  const std::string in_fl = pelmora::option_string(pt, "in_fl", "null");
  const std::string in_ff = pelmora::option_string(pt, "in_ff");
  const double scale = pelmora::option_double(pt, "scale", 1.0);
  std::cout << "-- scale : " << scale << std::endl;
  if (!(scale > 0) || !std::isfinite(scale)) {
    std::cerr << "# [ ERROR ] option scale: " << scale << "; the frame field needs a finite scale above 0."
              << std::endl;
    return 423;
  }

  tolv::surf_frame::field_inputs in;
  const auto failed = tolv::surf_frame::load_field_inputs(in_mesh, in_ff, in_fl, in, scale, true);
  mesh = in.mesh;
  if (failed == tolv::surf_frame::field_input_error::mesh) return 420;
  if (failed == tolv::surf_frame::field_input_error::frames) return 423;
  frames = std::move(in.frames);

  const size_t nf = static_cast<size_t>(frames.cols());
  double length_sum = 0;
  for (size_t f = 0; f < nf; ++f)
    length_sum += tolv::mesh::vec3::norm(frames.data() + 6 * f) + tolv::mesh::vec3::norm(frames.data() + 6 * f + 3);
  std::cout << "-- ff ave length: " << (nf > 0 ? length_sum / (2.0 * nf) : 0.0) << std::endl;

  if (failed == tolv::surf_frame::field_input_error::frame_count) return 1;
  if (failed == tolv::surf_frame::field_input_error::degenerate_frames) return 423;
  if (failed == tolv::surf_frame::field_input_error::feature_lines) return 440;
  feature_edges = std::move(in.feature_edges);
  // A left-handed frame spans the same cross, but the solver turns frames and
  // (u, v) offsets the way the faces run: such frames get their directions
  // exchanged.
  const std::size_t exchanged = tolv::surf_frame::orient_frames_with_faces(*mesh->verts, *mesh->faces, frames);
  if (exchanged > 0)
    std::cout << "-- " << exchanged << " of " << nf
              << " face frames are left-handed about their face normal: their two directions are exchanged."
              << std::endl;
  return 0;
}

void psi_random_start(pelmora::matrix::matrix<double>& psi)
{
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
    double u = ((x1 - 1) + (x2 - 1) * R) / R2;
    if (u >= 1.0) u = below_one;
    x = 2 * u - 1;
  }
}

}  // namespace morse
}  // namespace tolv
