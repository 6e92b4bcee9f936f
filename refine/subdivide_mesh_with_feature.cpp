#include "refine/subdivide_mesh_with_feature.hpp"

#include <cmath>
#include <iostream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "frame/write_frame.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/set_mesh_edge_type.hpp"
#include "mesh/write_feature.hpp"
#include "platform/pelmora/memory.hpp"
#include "platform/pelmora/options.hpp"
#include "refine/edge_split_refine.hpp"
#include "refine/program_inputs.hpp"
#include "refine/refine_memory.hpp"
#include "refine/subdivide_mesh.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr double split_thres = 0.3;

bool typed(char t) { return t == 'f' || t == 'b'; }

// Faces with two or more feature or boundary edges, in face order.
std::vector<size_t> faces_with_typed_edges(const tri_mesh& mesh, const std::vector<char>& types)
{
  std::vector<size_t> list;
  idmat edges;
  for (size_t f = 0; f < mesh.faces_num; ++f) {
    mesh.face_adj_edges(f, edges);
    size_t count = 0;
    for (long i = 0; i < edges.size(); ++i) count += typed(types[edges(i)]);
    if (count >= 2) list.push_back(f);
  }
  return list;
}

// The refined lists of stage two: vertices and faces (3 per face), each
// face's parent face of the first-stage mesh and the feature pairs.
struct cut_lists {
  std::vector<double> verts;
  std::vector<size_t> faces, parents, pairs;
};

// Cuts typed edge e of mesh (vertex positions V) into n pieces: the faces on
// either side become fans at their third corner; feature edges and inner
// edges with faces on both sides are passed to pairs piece by piece.
void cut_typed_edge(const tri_mesh& mesh, const dmat& V, const std::vector<char>& types, size_t e, size_t n,
                    cut_lists& out)
{
  const auto& target = mesh.halfedge_target;
  auto& faces = out.faces;
  auto& parents = out.parents;
  // The records: half-edge 2e first when it has a face.
  size_t h[2], records = 0;
  for (size_t k = 2 * e; k <= 2 * e + 1; ++k)
    if (mesh.halfedge_face[k] != tolv::mesh::INVALID_ID) h[records++] = k;
  const size_t a = target[h[0] ^ 1], b = target[h[0]];
  if (n <= 1) {
    if (types[e] == 'f') out.pairs.insert(out.pairs.end(), {a, b});
    return;
  }

  const size_t v = out.verts.size() / 3;  // p_k has id v + k - 1
  auto p = [&](size_t k) { return k == 0 ? a : k == n ? b : v + k - 1; };
  for (size_t k = 1; k < n; ++k) {
    const double wa = double(n - k) / double(n), wb = double(k) / double(n);
    for (size_t r = 0; r < 3; ++r) out.verts.push_back(wa * V(r, a) + wb * V(r, b));
  }
  const size_t f0 = mesh.halfedge_face[h[0]], c = target[mesh.halfedge_next[h[0]]];
  faces[3 * f0 + 0] = a, faces[3 * f0 + 1] = p(1), faces[3 * f0 + 2] = c;
  for (size_t k = 1; k + 1 < n; ++k) {
    faces.insert(faces.end(), {c, p(k), p(k + 1)});
    parents.push_back(f0);
  }
  faces.insert(faces.end(), {b, c, p(n - 1)});
  parents.push_back(f0);
  if (records == 2) {
    const size_t f1 = mesh.halfedge_face[h[1]], c1 = target[mesh.halfedge_next[h[1]]];
    faces[3 * f1 + 0] = a, faces[3 * f1 + 1] = c1, faces[3 * f1 + 2] = p(1);
    for (size_t k = 1; k + 1 < n; ++k) {
      faces.insert(faces.end(), {c1, p(k + 1), p(k)});
      parents.push_back(f1);
    }
    faces.insert(faces.end(), {c1, b, p(n - 1)});
    parents.push_back(f1);
    for (size_t k = 0; k < n; ++k) out.pairs.insert(out.pairs.end(), {p(k), p(k + 1)});
  }
}

// Stage two: every typed edge of mesh cut into pieces of at most 0.3 in its
// frame. The lengths first: the faces they give, estimated for any scale
// (lengths fall as it grows), must fit in memory before anything is split.
// 0, or 1 / 1290 after one line.
int cut_typed_edges(const tri_mesh& mesh, const dmat& V, const idmat& F, const dmat& frames,
                    const std::vector<char>& types, double scale, double max_bytes, cut_lists& out)
{
  const size_t nf1 = mesh.faces_num;
  out.verts.assign(V.data(), V.data() + V.size());
  out.faces.assign(F.data(), F.data() + F.size());
  out.parents.resize(nf1);
  std::iota(out.parents.begin(), out.parents.end(), size_t(0));  // face f's parent, kept faces first
  std::vector<double> lengths(mesh.edges_num, 0.0);
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (!typed(types[e])) continue;
    lengths[e] = cal_edge_para_length(mesh, frames, e);
    if (!(lengths[e] >= 0) || !std::isfinite(lengths[e])) {
      std::cerr << "-- [ ERROR ] edge " << e << " (vertices " << mesh.halfedge_target[2 * e + 1] << " and "
                << mesh.halfedge_target[2 * e] << ") cannot be measured in the frames: a face beside it is "
                << "degenerate or its length is not finite." << std::endl;
      return subdivide_feature_code::unmeasurable_edge;
    }
  }
  const auto bytes_at = [&](double s) {
    double faces = double(nf1);
    for (size_t e = 0; e < mesh.edges_num; ++e)
      if (typed(types[e])) faces += 2 * std::ceil(lengths[e] * (scale / s) / split_thres);
    return refine_bytes_per_face * faces;
  };
  if (!refinement_fits("scale", scale, bytes_at, max_bytes)) return subdivide_feature_code::memory;
  for (size_t e = 0; e < mesh.edges_num; ++e) {
    if (!typed(types[e])) continue;
    const double pieces = std::ceil(lengths[e] / split_thres);
    // Each piece adds a vertex and two faces: refuse a count no memory holds.
    if (pieces > double(split_budget) || out.verts.size() / 3 + size_t(pieces) > split_budget) {
      std::cerr << "-- [ ERROR ] edge " << e << " would be cut into " << pieces << " pieces." << std::endl;
      return subdivide_feature_code::too_many_pieces;
    }
    cut_typed_edge(mesh, V, types, e, static_cast<size_t>(pieces), out);
  }
  return 0;
}

}  // namespace

int subdivide_mesh_with_feature(boost::property_tree::ptree& pt)
{
  const std::string in_mesh = pelmora::option_string(pt, "in_mesh");
  const std::string in_ff = pelmora::option_string(pt, "in_ff");
  const std::string in_fl = pelmora::option_string_or_empty(pt, "in_fl");
  const double scale = pelmora::option_double(pt, "scale");
  const std::string out_mesh = pelmora::option_string(pt, "out_mesh");
  const std::string out_ff = pelmora::option_string(pt, "out_ff");
  const std::string out_fl = pelmora::option_string(pt, "out_fl");

  std::cout << "-- scale : " << scale << std::endl;
  std::cout << "-- subdivide threshold: " << split_thres << std::endl;
  if (!scale_usable(scale)) return subdivide_feature_code::option_refused;
  double max_bytes = 0;
  if (!pelmora::max_memory_bytes(pt, max_bytes)) return subdivide_feature_code::option_refused;

  tolv::surf_frame::field_inputs in;
  if (const int code = load_program_inputs(in_mesh, in_ff, in_fl, scale,
                                           {subdivide_feature_code::read_mesh, subdivide_feature_code::read_frames,
                                            subdivide_feature_code::read_feature_lines},
                                           in))
    return code;
  const tri_mesh& mesh = *in.mesh;

  // Stage one: no triangle keeps more than one feature or boundary edge.
  std::vector<char> types;
  tolv::surf_feature::set_mesh_edge_type(mesh, in.feature_edges, types);
  // The faces beside typed edges measure the lengths: their frames first.
  std::vector<char> beside(mesh.faces_num, 0);
  for (size_t h = 0; h < 2 * mesh.edges_num; ++h)
    if (typed(types[h >> 1]) && mesh.halfedge_face[h] != tolv::mesh::INVALID_ID) beside[mesh.halfedge_face[h]] = 1;
  // As the file gives them (the sizes checked are those of the frames there).
  dmat given = in.frames;
  for (double& x : given) x /= scale;
  if (!flagged_frames_measure_lengths(mesh.verts->data(), mesh.faces->data(), mesh.faces_num, given.data(), beside,
                                      in_ff))
    return subdivide_feature_code::unmeasurable_frames;
  dmat V1, frames1;
  idmat F1;
  subdivide_mesh_with_faces(mesh, in.frames, faces_with_typed_edges(mesh, types), V1, F1, frames1);
  const auto mesh1 = tolv::mesh::create_mesh_with_copy<tri_mesh>(V1, F1, 3);
  if (!mesh1) {
    std::cerr << "-- [ ERROR ] can not build mesh after first subdivision." << std::endl;
    return subdivide_feature_code::first_mesh;
  }
  tolv::surf_feature::set_mesh_edge_type(*mesh1, in.feature_edges, types);
  std::cout << "# start to subdivide feature and boundary ..." << std::endl;

  // Stage two: cut every typed edge into pieces of at most 0.3.
  cut_lists cut;
  if (const int code = cut_typed_edges(*mesh1, V1, F1, frames1, types, scale, max_bytes, cut)) return code;
  const std::vector<double>& verts = cut.verts;
  const std::vector<size_t>& faces = cut.faces;
  const std::vector<size_t>& pairs = cut.pairs;
  const size_t nv = verts.size() / 3, nf = faces.size() / 3;
  dmat frames = frames_of_parents(frames1, cut.parents);
  std::cout << "# After subdivide ... " << std::endl;
  std::cout << "-- New verts: " << nv << std::endl;
  std::cout << "-- New faces: " << nf << std::endl;

  if (tolv::io::mesh_writer::write(out_mesh, columns_of(verts, 3), columns_of(faces, 3), 3) != 0)
    return subdivide_feature_code::write_mesh;
  std::cout << "-- write out new mesh into file: " << out_mesh << std::endl;
  for (double& x : frames) x /= scale;
  if (tolv::surf_frame::write_face_frame(out_ff, frames, 4) != 0) return subdivide_feature_code::write_frames;
  std::cout << "-- write new ff into file: " << out_ff << std::endl;
  if (tolv::surf_feature::write_feature_lines(out_fl, columns_of(pairs, 2)) != 0)
    return subdivide_feature_code::write_feature_lines;
  std::cout << "-- write new feature line to file: " << out_fl << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
