/*
 * Refines a triangle mesh near its feature lines and boundary, and offers that at three levels:
 * refine_feature_region runs the splitting loop over flat copies of the mesh lists,
 * subdivide_with_fl turns its result into a new mesh, and subdivide_mesh_with_near_feature does
 * the same from files to files. Both outer paths go through refine_near_features. It gets the
 * feature vertices from get_fl_bound_info, flags the faces around them, and can check an estimated
 * memory cost first. It then refines with all-zero corner (u, v). Each output face then takes its
 * root input face's frame through frames_of_parents.
 */
#include "refine/subdivide_with_fl.hpp"

#include <boost/property_tree/ptree.hpp>

#include <iostream>
#include <string>

#include "frame/read_frame.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/write_feature.hpp"
#include "platform/pelmora/memory.hpp"
#include "platform/pelmora/options.hpp"
#include "refine/edge_split_refine.hpp"
#include "refine/get_fl_bound_info.hpp"
#include "refine/program_inputs.hpp"
#include "refine/refine_memory.hpp"

namespace tolv {
namespace morse {

namespace {

// The faces with a corner in verts.
std::vector<char> faces_around(const tri_mesh& mesh, const vert_set& verts)
{
  // One flag per face; a face touched by several listed vertices is simply set again.
  std::vector<char> flags(mesh.faces_num, 0);
  idmat around;
  for (size_t v : verts) {
    // around is reused and refilled for each vertex.
    mesh.vert_adj_faces(v, around);
    for (size_t f : around) flags[f] = 1;
  }
  return flags;
}

// The failure codes of refine_near_features.
namespace near_refinement {
constexpr int features = 1;    // the feature information fails
constexpr int refinement = 2;  // the refinement fails
constexpr int memory = 3;      // its estimated memory exceeds max_bytes
}  // namespace near_refinement

// The refinement shared by subdivide_with_fl and the program: 0; 1 when the
// feature information fails; 2 when the refinement fails; 3 when its
// estimated memory exceeds max_bytes (0: not checked).
int refine_near_features(const tri_mesh& mesh, const dmat& frames, const idmat& feature_edges, double thres,
                         std::vector<double>& verts, std::vector<size_t>& faces, std::vector<size_t>& feature_pairs,
                         std::vector<size_t>& parents, double max_bytes = 0,
                         const std::string& frames_file = std::string())
{
  edge_type_map edge_types;
  vert_set feature_verts, corners;
  // Any nonzero status from get_fl_bound_info becomes one code, so callers can tell feature
  // failures from refinement failures.
  if (get_fl_bound_info(mesh, feature_edges, std::vector<size_t>(), edge_types, feature_verts, corners) != 0)
    return near_refinement::features;
  // Only faces with a corner at a feature or boundary vertex are refined.
  const std::vector<char> flags = faces_around(mesh, feature_verts);

  // A negative threshold takes the default 0.5; a given value, even zero, is kept as it is.
  if (thres < 0) thres = 0.5;
  std::cout << "-- refine thres : " << thres << std::endl;
  // The estimate runs only when a limit is given. bytes_at prices a threshold t as
  // refine_bytes_per_face times the estimated number of refined faces, derived from each face's
  // longest frame edge and the flags.
  if (max_bytes > 0 && thres > 0) {
    const std::vector<double> longest = longest_frame_edges(mesh, frames);
    const auto bytes_at = [&](double t) {
      return refine_bytes_per_face * refined_face_estimate(longest, flags, t, 1.0, true);
    };
    if (!refinement_fits("refine_thres", thres, bytes_at, max_bytes)) return near_refinement::memory;
  }
  // Six zeros per face, (u, v) for three corners, because this path has no parameterisation.
  std::vector<double> corner_uv(6 * mesh.faces_num, 0.0);
  if (refine_feature_region(mesh, feature_edges, corner_uv, frames, flags, edge_types, feature_verts, corners, verts,
                            faces, feature_pairs, parents, thres, frames_file) != 0)
    return near_refinement::refinement;
  return 0;
}

// Reads a face frame file that must hold n_sym 4 and one frame per face.
// Prints why it is refused.
bool read_face_frames(const std::string& file, size_t faces_num, dmat& frames)
{
  size_t n_sym = 0;
  if (tolv::surf_frame::read_vector_field_frame(file, frames, n_sym) != 0) return false;
  if (n_sym != 4) {
    std::cerr << "-- [ ERROR ] frame file " << file << ": n_sym is " << n_sym << ", not 4." << std::endl;
    return false;
  }
  if (frames.rows() != 6 || static_cast<size_t>(frames.cols()) != faces_num) {
    std::cerr << "-- [ ERROR ] frame file " << file << " holds " << frames.cols() << " frames for " << faces_num
              << " faces." << std::endl;
    return false;
  }
  return true;
}

}  // namespace

int refine_feature_region(const tri_mesh& mesh, const idmat& feature_edges, std::vector<double>& corner_uv,
                          const dmat& frames, const std::vector<char>& face_flags, edge_type_map& edge_types,
                          vert_set& feature_verts, const vert_set& corners, std::vector<double>& out_verts,
                          std::vector<size_t>& out_faces, std::vector<size_t>& out_feature_pairs,
                          std::vector<size_t>& out_parents, double eps, const std::string& frames_file)
{
  // The loop grows working copies, so the input mesh is never changed and the outputs are
  // untouched if it fails.
  std::vector<double> verts(mesh.verts->begin(), mesh.verts->end());
  std::vector<size_t> faces(mesh.faces->begin(), mesh.faces->end());
  // corner_uv is copied for the same reason: it is replaced only on success.
  std::vector<double> uv(corner_uv);
  detail::split_lists lists{verts, faces, uv, {}, {}, {}};
  // A feature pair is kept only if both ends are valid vertex ids and the mesh has an edge between
  // them; other pairs are dropped without a message.
  for (const vert_pair& p : detail::pairs_of(feature_edges))
    if (p.first < mesh.verts_num && p.second < mesh.verts_num &&
        mesh.adj_verts_edge(p.first, p.second) != mesh::INVALID_ID)
      lists.feature_edges.push_back(p);

  const detail::split_member member{0.5, true, true, false};
  detail::split_feature_info info{edge_types, feature_verts, corners};
  // The failure return comes before any swap, so every output keeps its old contents.
  if (detail::run_split_loop(member, frames, face_flags, &info, eps, lists, frames_file) != 0)
    return near_feature_code::region_refinement;

  // Swapping hands the results over without copying; the outputs' previous contents go to the
  // locals and are discarded.
  out_verts.swap(verts);
  out_faces.swap(faces);
  corner_uv.swap(uv);
  out_parents.swap(lists.parents);
  // Pairs are appended flat, first then second, after anything already in out_feature_pairs.
  for (const vert_pair& p : lists.feature_edges) out_feature_pairs.insert(out_feature_pairs.end(), {p.first, p.second});
  return 0;
}

std::vector<char> near_feature_faces(const tri_mesh& mesh, const idmat& feature_edges)
{
  edge_type_map edge_types;
  vert_set feature_verts, corners;
  // When the feature information fails, every face is flagged.
  if (get_fl_bound_info(mesh, feature_edges, std::vector<size_t>(), edge_types, feature_verts, corners) != 0)
    return std::vector<char>(mesh.faces_num, 1);
  return faces_around(mesh, feature_verts);
}

int subdivide_with_fl(const tri_mesh& mesh, const dmat& frames, const idmat& feature_edges,
                      std::shared_ptr<tri_mesh>& out_mesh, dmat& out_frames, idmat& out_feature_edges, double thres)
{
  std::vector<double> verts;
  std::vector<size_t> faces, feature_pairs, parents;
  // No memory limit and no frames file are given here, so the memory code cannot come back.
  const int status = refine_near_features(mesh, frames, feature_edges, thres, verts, faces, feature_pairs, parents);
  // Codes are mapped to near_feature_code: feature failure gives 1099, and any other nonzero
  // status gives 1120.
  if (status == near_refinement::features) return near_feature_code::features;
  if (status != 0) return near_feature_code::refinement;

  // The 3 is the number of vertices per face in the flat face list.
  auto refined = tolv::mesh::create_mesh_with_vec<tri_mesh>(verts, faces, 3);
  if (!refined) {
    std::cerr << "-- [ ERROR ] cannot subdivide mesh with fl." << std::endl;
    return near_feature_code::refined_mesh;
  }
  // Outputs are assigned only once the refined mesh exists, so a failure leaves them as they were.
  out_feature_edges = columns_of(feature_pairs, 2);
  out_mesh = refined;
  out_frames = frames_of_parents(frames, parents);
  return 0;
}

namespace {

// The options of the program subdivide_with_near_fl.
struct near_feature_settings {
  std::string in_mesh, in_ff, in_fl, in_ori_ff;
  double scale = 1;
  std::string out_mesh, out_ff, out_fl, out_ori_ff;
  double refine_thres = 0.5;
  double max_bytes = 0;  // 0: what is free
};

// Reads the program's options in the order of its table; false for a
// refused max_memory.
bool read_near_feature_settings(const boost::property_tree::ptree& pt, near_feature_settings& s)
{
  s.in_mesh = pelmora::option_string(pt, "in_mesh");
  s.in_ff = pelmora::option_string(pt, "in_ff");
  s.in_fl = pelmora::option_string_or_empty(pt, "in_fl");
  // The default "null", like an empty value, means no second frame file.
  s.in_ori_ff = pelmora::option_string(pt, "in_ori_ff", "null");
  s.scale = pelmora::option_double(pt, "scale");
  s.out_mesh = pelmora::option_string(pt, "out_mesh");
  s.out_ff = pelmora::option_string(pt, "out_ff");
  s.out_fl = pelmora::option_string(pt, "out_fl");
  s.out_ori_ff = pelmora::option_string(pt, "out_ori_ff", "null");
  s.refine_thres = pelmora::optional_double(pt, "refine_thres", 0.5);
  // Only the max_memory option can make the read fail.
  return pelmora::max_memory_bytes(pt, s.max_bytes);
}

// The program's run on its settings: the inputs loaded with the frames
// multiplied by scale, refined, written with the frames divided by it again.
int refine_near_feature_files(const near_feature_settings& s)
{
  std::cout << "-- scale: " << s.scale << std::endl;
  // An unusable scale stops the run before any file is read.
  if (!scale_usable(s.scale)) return near_feature_code::option_refused;

  tolv::surf_frame::field_inputs in;
  // For whichever input fails, load_program_inputs returns the matching code from the braced list
  // (mesh, frames, feature lines); zero lets the run go on.
  if (const int code = load_program_inputs(
          s.in_mesh, s.in_ff, s.in_fl, s.scale,
          {near_feature_code::mesh, near_feature_code::frames, near_feature_code::feature_lines}, in))
    return code;
  const auto& mesh = in.mesh;
  dmat& frames = in.frames;
  const idmat& feature_edges = in.feature_edges;

  dmat ori_frames;
  bool has_ori = false;
  if (!(s.in_ori_ff == "null" || s.in_ori_ff.empty())) {
    // A named file that cannot be used ends the run: carrying on without it
    // would report success for a run that dropped an input.
    if (!read_face_frames(s.in_ori_ff, mesh->faces_num, ori_frames)) return near_feature_code::second_frames;
    has_ori = true;
    // The second frames are scaled here by hand so they match the main frames, which
    // load_program_inputs scales.
    for (double& x : ori_frames) x *= s.scale;
  }

  std::vector<double> verts;
  std::vector<size_t> faces, feature_pairs, parents;
  // in_ff is passed through to the splitting loop as its frames_file.
  const int status = refine_near_features(*mesh, frames, feature_edges, s.refine_thres, verts, faces, feature_pairs,
                                          parents, s.max_bytes, s.in_ff);
  if (status == near_refinement::features) return near_feature_code::program_features;
  if (status == near_refinement::memory) return near_feature_code::memory;
  if (status != 0) return near_feature_code::program_refinement;

  // The flat result lists become 3 x n vertex, 3 x m face and 2 x k feature matrices.
  const dmat V = columns_of(verts, 3);
  const idmat F = columns_of(faces, 3);
  const idmat FL = columns_of(feature_pairs, 2);
  dmat new_frames = frames_of_parents(frames, parents);

  // The second frames are handled before the main outputs, so a failure here leaves no main output
  // file written.
  if (has_ori) {
    dmat new_ori = frames_of_parents(ori_frames, parents);
    for (double& x : new_ori) x /= s.scale;
    // The missing output name is found only after new_ori is computed, and it fails the whole run
    // instead of dropping the output.
    if (s.out_ori_ff == "null" || s.out_ori_ff.empty()) {
      std::cerr << "-- [ ERROR ] do not give the out ori-ff name." << std::endl;
      return near_feature_code::no_second_frames_output;
    }
    if (tolv::surf_frame::write_face_frame(s.out_ori_ff, new_ori, 4) != 0)
      return near_feature_code::write_second_frames;
    std::cout << "-- write new original frame into file: " << s.out_ori_ff << std::endl;
  }

  // Dividing undoes the scaling applied on load. With scale 2, a frame read as length 1 is length
  // 2 during refinement and is written back as 1.
  for (double& x : new_frames) x /= s.scale;
  // Files are written in order: mesh, frames, then features. The first failure stops the run and
  // leaves the files already written.
  if (tolv::io::mesh_writer::write(s.out_mesh, V, F, 3) != 0) return near_feature_code::write_mesh;
  std::cout << "-- write new mesh into file: " << s.out_mesh << std::endl;
  if (tolv::surf_frame::write_face_frame(s.out_ff, new_frames, 4) != 0) return near_feature_code::write_frames;
  std::cout << "-- write new frame into file: " << s.out_ff << std::endl;
  if (tolv::surf_feature::write_feature_lines(s.out_fl, FL) != 0) return near_feature_code::write_feature_lines;
  std::cout << "-- write new feature into file: " << s.out_fl << std::endl;
  return 0;
}

}  // namespace

int subdivide_mesh_with_near_feature(boost::property_tree::ptree& pt)
{
  near_feature_settings settings;
  // All options are read before any file is touched.
  if (!read_near_feature_settings(pt, settings)) return near_feature_code::option_refused;
  return refine_near_feature_files(settings);
}

}  // namespace morse
}  // namespace tolv
