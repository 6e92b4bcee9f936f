#include "refine/subdivide_mesh_with_region.hpp"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "frame/write_frame.hpp"
#include "matrix/matrix_file.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/write_feature.hpp"
#include "mesh/write_vtk.hpp"
#include "param/cutmesh_validity.hpp"
#include "platform/pelmora/memory.hpp"
#include "platform/pelmora/options.hpp"
#include "psi/psi_encoding.hpp"
#include "refine/program_inputs.hpp"
#include "refine/refine_memory.hpp"
#include "refine/subdivide_region.hpp"

namespace tolv {
namespace morse {

namespace {

// The options both programs read: the inputs, the scale, the three outputs
// they share and max_memory.
struct refinement_settings {
  double scale = 1;
  std::string out_mesh, out_ff, out_fl;
  double max_bytes = 0;  // 0: what is free
  std::string in_mesh, in_ff, in_fl;
};

// The scale: 1 when missing or not a number; false when unusable.
bool read_scale(const boost::property_tree::ptree& pt, double& scale)
{
  scale = pelmora::optional_double(pt, "scale", 1.0);
  std::cout << "-- scale: " << scale << std::endl;
  return scale_usable(scale);
}

// The shared outputs and max_memory, then the inputs; `own_output` names a
// program's own output read between them. False for a refused max_memory.
bool read_outputs_and_inputs(const boost::property_tree::ptree& pt, refinement_settings& s, const char* own_output,
                             std::string* own)
{
  s.out_mesh = pelmora::option_string(pt, "out_mesh");
  s.out_ff = pelmora::option_string(pt, "out_ff");
  s.out_fl = pelmora::option_string(pt, "out_fl");
  if (own_output != nullptr) *own = pelmora::option_string(pt, own_output);
  if (!pelmora::max_memory_bytes(pt, s.max_bytes)) return false;
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_ff = pelmora::option_string(pt, "in_ff");
  s.in_fl = pelmora::option_string_or_empty(pt, "in_fl");
  return true;
}

// Loads the inputs with the frames multiplied by the scale.
int load_inputs(const refinement_settings& s, const input_codes& codes, tolv::surf_frame::field_inputs& in)
{
  return load_program_inputs(s.in_mesh, s.in_ff, s.in_fl, s.scale, codes, in);
}

// The options of subdivide_mesh_with_region.
struct region_settings {
  std::string in_cutmesh;
  refinement_settings common;
  std::string out_uv, out_reg;
};

// False, after the reader's line, for a refused scale or max_memory.
bool read_region_settings(const boost::property_tree::ptree& pt, region_settings& s)
{
  s.in_cutmesh = pelmora::option_string(pt, "in_cutmesh");
  if (!read_scale(pt, s.common.scale)) return false;
  if (!read_outputs_and_inputs(pt, s.common, "out_uv", &s.out_uv)) return false;
  s.out_reg = pelmora::option_string(pt, "out_reg");
  return true;
}

// The options of subdivide_mesh_with_ff.
struct ff_refinement_settings {
  double thres = 0.3;
  refinement_settings common;
};

// False, after the reader's line, for a refused scale or max_memory.
bool read_ff_refinement_settings(const boost::property_tree::ptree& pt, ff_refinement_settings& s)
{
  s.thres = pelmora::optional_double(pt, "thres", 0.3);
  if (!read_scale(pt, s.common.scale)) return false;
  return read_outputs_and_inputs(pt, s.common, nullptr, nullptr);
}

// Reads a cut-mesh file: (u, v) = (x, y) of its vertices, its faces three
// ids each, one per face of the mesh in its order. False after a line when
// it cannot be read or does not fit.
bool read_cut_mesh(const std::string& file, size_t faces_num, dmat& cut_uv, idmat& cut_faces)
{
  dmat V;
  idmat F, FS;
  if (tolv::io::mesh_reader::read(file, V, F, FS) != 0) return false;
  const size_t n = static_cast<size_t>(V.size()) / 3;
  bool triangles = static_cast<size_t>(FS.size()) == faces_num + 1 && static_cast<size_t>(F.size()) == 3 * faces_num;
  for (size_t f = 0; triangles && f < faces_num; ++f) triangles = FS.data()[f + 1] - FS.data()[f] == 3;
  if (!triangles) {
    std::cerr << "-- [ ERROR ] cut mesh " << file << " does not hold " << faces_num << " triangles." << std::endl;
    return false;
  }
  const size_t* ids = F.data();
  for (size_t i = 0; i < 3 * faces_num; ++i)
    if (ids[i] >= n) {
      std::cerr << "-- [ ERROR ] cut mesh " << file << ": face " << i / 3 << " names vertex " << ids[i] << " of " << n
                << "." << std::endl;
      return false;
    }
  cut_uv.resize(2, static_cast<pelmora::matrix::size_type>(n));
  for (size_t v = 0; v < n; ++v) cut_uv(0, v) = V(0, v), cut_uv(1, v) = V(1, v);
  cut_faces = F;
  cut_faces.resize(3, static_cast<pelmora::matrix::size_type>(faces_num));
  return true;
}

// The program subdivide_mesh_with_region on its settings.
int refine_region_files(const region_settings& s)
{
  const refinement_settings& c = s.common;
  tolv::surf_frame::field_inputs in;
  if (const int code = load_inputs(c,
                                   {subdivide_region_code::read_mesh, subdivide_region_code::read_frames,
                                    subdivide_region_code::read_feature_lines},
                                   in))
    return code;
  const tri_mesh& mesh = *in.mesh;
  dmat cut_uv;
  idmat cut_faces;
  if (!read_cut_mesh(s.in_cutmesh, mesh.faces_num, cut_uv, cut_faces)) return subdivide_region_code::read_cut_mesh;

  std::vector<char> flags;
  if (extract_invalid_region_with_seam_edges_and_fold_over_faces(mesh, cut_uv, cut_faces, flags) != 0)
    return subdivide_region_code::invalid_region;
  // The region is refined to 0.3 in the frames times scale: lengths fall as
  // the scale grows.
  {
    const std::vector<double> longest = longest_frame_edges(mesh, in.frames);
    const auto bytes_at = [&](double s) {
      return refine_bytes_per_face * refined_face_estimate(longest, flags, 0.3, c.scale / s);
    };
    if (!refinement_fits("scale", c.scale, bytes_at, c.max_bytes)) return subdivide_region_code::memory;
  }
  dmat V, frames;
  idmat F, FL;
  std::vector<size_t> parents;
  std::vector<double> corner_uv;
  if (subdivide_region(mesh, in.feature_edges, in.frames, cut_uv, cut_faces, flags, V, F, parents, corner_uv, FL,
                       frames, -1, c.in_ff) != 0)
    return subdivide_region_code::refinement;
  for (double& x : frames) x /= c.scale;

  // Each vertex takes the (u, v) of the last corner that names it.
  const size_t nv = static_cast<size_t>(V.cols()), nf = static_cast<size_t>(F.cols());
  dmat uv(2, static_cast<pelmora::matrix::size_type>(nv));
  std::fill(uv.begin(), uv.end(), 0.0);
  for (size_t f = 0; f < nf; ++f)
    for (size_t k = 0; k < 3; ++k) {
      const size_t v = F(k, f);
      uv(0, v) = corner_uv[6 * f + 2 * k];
      uv(1, v) = corner_uv[6 * f + 2 * k + 1];
    }

  if (tolv::io::mesh_writer::write(c.out_mesh, V, F, 3) != 0) return subdivide_region_code::write_mesh;
  std::cout << "-- write new mesh into file: " << c.out_mesh << std::endl;
  if (tolv::io::write_matrix(s.out_uv, uv) != 0) return subdivide_region_code::write_uv;
  dmat input_vert(1, static_cast<pelmora::matrix::size_type>(nv));
  for (size_t v = 0; v < nv; ++v) input_vert(0, v) = v < mesh.verts_num ? 1.0 : 0.0;
  if (tolv::io::write_matrix(s.out_reg, input_vert) != 0) return subdivide_region_code::write_region;
  std::cout << "-- write new uv into file: " << s.out_uv << std::endl;
  if (tolv::surf_frame::write_face_frame(c.out_ff, frames, 4) != 0) return subdivide_region_code::write_frames;
  std::cout << "-- write new frame into file: " << c.out_ff << std::endl;
  if (tolv::surf_feature::write_feature_lines(c.out_fl, FL) != 0) return subdivide_region_code::write_feature_lines;
  std::cout << "-- write new feature into file: " << c.out_fl << std::endl;

  dmat psi(4, static_cast<pelmora::matrix::size_type>(nv));
  if (multi_uv_to_psi(uv, psi) != 0) return subdivide_region_code::to_psi;
  const std::string stem = s.out_uv + "_psi";
  const char* names[4] = {"cc", "sc", "cs", "ss"};
  std::vector<double> row(nv);
  for (size_t r = 0; r < 4; ++r) {
    for (size_t v = 0; v < nv; ++v) row[v] = psi(r, v);
    if (tolv::io::draw_vert_value_to_vtk(stem + "_" + names[r] + ".vtk", nv, nf, row.data(), V.data(), F.data()) != 0)
      return subdivide_region_code::write_psi_vtk;
  }
  return 0;
}

// The program subdivide_mesh_with_ff on its settings.
int refine_ff_files(const ff_refinement_settings& s)
{
  const refinement_settings& c = s.common;
  const double thres = s.thres;
  tolv::surf_frame::field_inputs in;
  if (const int code = load_inputs(
          c, {subdivide_ff_code::read_mesh, subdivide_ff_code::read_frames, subdivide_ff_code::read_feature_lines}, in))
    return code;
  const tri_mesh& mesh = *in.mesh;
  const double eps = thres < 0 ? 0.3 : thres;  // 0 is left to the refinement, which refuses it
  if (eps > 0) {
    const std::vector<double> longest = longest_frame_edges(mesh, in.frames);
    const auto bytes_at = [&](double t) { return refine_bytes_per_face * refined_face_estimate(longest, {}, t); };
    if (!refinement_fits("thres", eps, bytes_at, c.max_bytes)) return subdivide_ff_code::memory;
  }

  dmat V, frames;
  idmat F, FL;
  if (subdivide_faces(mesh, in.feature_edges, in.frames, std::vector<char>(mesh.faces_num, 1), thres, V, F, FL, frames,
                      c.in_ff) != 0)
    return subdivide_ff_code::refinement;
  for (double& x : frames) x /= c.scale;

  if (tolv::io::mesh_writer::write(c.out_mesh, V, F, 3) != 0) return subdivide_ff_code::write_mesh;
  std::cout << "-- write new mesh into file: " << c.out_mesh << std::endl;
  if (tolv::surf_frame::write_face_frame(c.out_ff, frames, 4) != 0) return subdivide_ff_code::write_frames;
  std::cout << "-- write new frame into file: " << c.out_ff << std::endl;
  if (tolv::surf_feature::write_feature_lines(c.out_fl, FL) != 0) return subdivide_ff_code::write_feature_lines;
  std::cout << "-- write new feature into file: " << c.out_fl << std::endl;
  return 0;
}

}  // namespace

int subdivide_mesh_with_region(boost::property_tree::ptree& pt)
{
  region_settings settings;
  if (!read_region_settings(pt, settings)) return subdivide_region_code::option_refused;
  return refine_region_files(settings);
}

int subdivide_mesh_with_ff(boost::property_tree::ptree& pt)
{
  ff_refinement_settings settings;
  if (!read_ff_refinement_settings(pt, settings)) return subdivide_ff_code::option_refused;
  return refine_ff_files(settings);
}

}  // namespace morse
}  // namespace tolv
