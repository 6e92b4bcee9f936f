/*
 * Drives the split loop of edge_split_refine in three ways. subdivide_region refines a mesh whose
 * corners carry cut-mesh (u, v). subdivide_faces runs it with a cut mesh of zero uv, one cut
 * vertex per corner. template_refine_singular_region runs it with feature information and also
 * reports the directed edges where flagged faces meet unflagged ones. Each copies its input into
 * split_lists and runs run_split_loop on them. It then builds the outputs from the lists, giving
 * every refined face the frame of its parent face.
 */
#include "refine/subdivide_region.hpp"

#include <algorithm>
#include <iostream>
#include <tuple>
#include <utility>

#include "refine/edge_split_refine.hpp"

namespace tolv {
namespace morse {

namespace {

using pelmora::matrix::size_type;

// Writes pair i as column i of a 2-row matrix; no pairs give 2 x 0.
void copy_pairs(const std::vector<vert_pair>& pairs, idmat& out)
{
  out.resize(2, static_cast<size_type>(pairs.size()));
  for (size_t i = 0; i < pairs.size(); ++i) {
    out(0, i) = pairs[i].first;
    out(1, i) = pairs[i].second;
  }
}

// Checks the shapes first, then that every cut-face id names an existing uv column. Otherwise it
// prints a line and returns false.
bool cut_mesh_fits(const dmat& cut_uv, const idmat& cut_faces, size_t faces_num)
{
  if (cut_uv.rows() != 2 || cut_faces.rows() != 3 || static_cast<size_t>(cut_faces.cols()) != faces_num) {
    std::cerr << "-- [ ERROR ] subdivide region: the cut mesh (uv " << cut_uv.rows() << " x " << cut_uv.cols()
              << ", faces " << cut_faces.rows() << " x " << cut_faces.cols() << ") does not fit " << faces_num
              << " faces." << std::endl;
    return false;
  }
  const size_t nc = static_cast<size_t>(cut_uv.cols());
  for (size_t id : cut_faces) {
    if (id >= nc) {
      std::cerr << "-- [ ERROR ] subdivide region: cut vertex " << id << " is not below " << nc << "." << std::endl;
      return false;
    }
  }
  return true;
}

}  // namespace

int subdivide_region(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames, const dmat& cut_uv,
                     const idmat& cut_faces, const std::vector<char>& face_flags, dmat& out_verts, idmat& out_faces,
                     std::vector<size_t>& out_parents, std::vector<double>& out_corner_uv, idmat& out_feature_edges,
                     dmat& out_frames, double eps, const std::string& frames_file)
{
  const size_t nf = mesh.faces_num;
  if (!cut_mesh_fits(cut_uv, cut_faces, nf)) return region_refinement_code::misfit;

  std::vector<double> uv;
  // Six doubles per face, corner k of face j at 6j + 2k; a face whose corners name cut vertices 4,
  // 7, 2 gives u4, v4, u7, v7, u2, v2.
  uv.reserve(6 * nf);
  for (size_t j = 0; j < nf; ++j)
    for (size_t k = 0; k < 3; ++k) {
      const size_t c = cut_faces(k, j);
      uv.push_back(cut_uv(0, c));
      uv.push_back(cut_uv(1, c));
    }

  // The split loop works on these plain copies of the mesh's arrays; the const mesh is left as it
  // is.
  std::vector<double> verts(mesh.verts->begin(), mesh.verts->end());
  std::vector<size_t> faces(mesh.faces->begin(), mesh.faces->end());
  detail::split_lists lists{verts, faces, uv, detail::pairs_of(feature_edges), {}, {}};
  const detail::split_member member{0.3, false, false, true};
  // On failure no output argument has been touched yet.
  if (detail::run_split_loop(member, frames, face_flags, nullptr, eps, lists, frames_file) != 0)
    return region_refinement_code::refinement;
  // The edge map is not used below; replacing it with an empty one drops its contents before the
  // outputs are built.
  lists.edges = directed_edge_map();

  out_verts = columns_of(verts, 3);
  out_faces = columns_of(faces, 3);
  copy_pairs(lists.feature_edges, out_feature_edges);
  // Column i of out_frames is the frame of lists.parents[i], the input face refined face i comes
  // from.
  out_frames = frames_of_parents(frames, lists.parents);
  out_parents = lists.parents;
  // Appended, not assigned: whatever out_corner_uv held before stays in front.
  out_corner_uv.insert(out_corner_uv.end(), uv.begin(), uv.end());
  return 0;
}

// Runs subdivide_region with a cut mesh that always passes cut_mesh_fits: every corner names its
// own cut vertex, and all uv are zero. The corner uv it returns is dropped, and the parents are
// handed back only when out_parents is given.
int subdivide_faces(const tri_mesh& mesh, const idmat& feature_edges, const dmat& frames,
                    const std::vector<char>& face_flags, double eps, dmat& out_verts, idmat& out_faces,
                    idmat& out_feature_edges, dmat& out_frames, const std::string& frames_file,
                    std::vector<size_t>* out_parents)
{
  const size_t nf = mesh.faces_num;
  dmat cut_uv(2, static_cast<size_type>(3 * nf));
  std::fill(cut_uv.begin(), cut_uv.end(), 0.0);
  idmat cut_faces(3, static_cast<size_type>(nf));
  // With column storage, face f's corners name cut vertices 3f, 3f + 1 and 3f + 2.
  for (size_t i = 0; i < 3 * nf; ++i) cut_faces.data()[i] = i;
  std::vector<size_t> parents;
  std::vector<double> corner_uv;
  if (subdivide_region(mesh, feature_edges, frames, cut_uv, cut_faces, face_flags, out_verts, out_faces, parents,
                       corner_uv, out_feature_edges, out_frames, eps, frames_file) != 0)
    return region_refinement_code::refinement;
  if (out_parents) *out_parents = std::move(parents);
  return 0;
}

template <typename Pairs>
int template_refine_singular_region(const std::vector<double>& verts, const std::vector<size_t>& faces,
                                    const Pairs& feature_pairs, std::vector<double>& corner_uv, const dmat& frames,
                                    const std::vector<char>& face_flags, edge_type_map& edge_types,
                                    vert_set& feature_verts, const vert_set& corners, std::vector<double>& out_verts,
                                    std::vector<size_t>& out_faces, std::vector<size_t>& out_feature_pairs,
                                    std::vector<size_t>& out_parents, std::vector<size_t>& border_edges,
                                    std::vector<size_t>& outside_faces, double eps)
{
  // Works on copies, so on failure corner_uv and every output stay unchanged.
  std::vector<double> new_verts(verts);
  std::vector<size_t> new_faces(faces);
  std::vector<double> uv(corner_uv);
  detail::split_lists lists{new_verts, new_faces, uv, detail::pairs_of(feature_pairs), {}, {}};
  const detail::split_member member{0.3, true, false, false};
  detail::split_feature_info info{edge_types, feature_verts, corners};
  if (detail::run_split_loop(member, frames, face_flags, &info, eps, lists) != 0)
    return region_refinement_code::refinement;

  // Directed edges of the flagged region whose twin belongs to the outside.
  const std::vector<size_t>& roots = lists.parents;
  std::vector<std::tuple<size_t, size_t, size_t>> border;
  // Keeps a directed edge of a face whose root is flagged when its reverse edge belongs to a face
  // whose root is unflagged. Edges without a reverse edge are skipped. Each record holds (from,
  // to, outside face).
  lists.edges.for_each([&](const vert_pair& edge, size_t face) {
    if (face_flags[roots[face]] == 0) return;
    const size_t* twin = lists.edges.find(vert_pair(edge.second, edge.first));
    if (twin == nullptr || face_flags[roots[*twin]] != 0) return;
    border.emplace_back(edge.first, edge.second, *twin);
  });
  // Sorting by from, to and then face makes the output order independent of the edge map's
  // iteration order.
  std::sort(border.begin(), border.end());

  // Swapping gives the outputs the refined arrays; their earlier contents end up in the local
  // vectors and are dropped.
  out_verts.swap(new_verts);
  out_faces.swap(new_faces);
  corner_uv.swap(uv);
  out_parents = roots;
  // out_feature_pairs, border_edges and outside_faces are appended to, not cleared.
  for (const vert_pair& p : lists.feature_edges) out_feature_pairs.insert(out_feature_pairs.end(), {p.first, p.second});
  for (const auto& b : border) {
    border_edges.insert(border_edges.end(), {std::get<0>(b), std::get<1>(b)});
    outside_faces.push_back(std::get<2>(b));
  }
  return 0;
}

// Instantiated for the two pair containers the refine_singular_region overloads forward.
template int template_refine_singular_region<idmat>(const std::vector<double>&, const std::vector<size_t>&,
                                                    const idmat&, std::vector<double>&, const dmat&,
                                                    const std::vector<char>&, edge_type_map&, vert_set&,
                                                    const vert_set&, std::vector<double>&, std::vector<size_t>&,
                                                    std::vector<size_t>&, std::vector<size_t>&, std::vector<size_t>&,
                                                    std::vector<size_t>&, double);
template int template_refine_singular_region<std::vector<size_t>>(
    const std::vector<double>&, const std::vector<size_t>&, const std::vector<size_t>&, std::vector<double>&,
    const dmat&, const std::vector<char>&, edge_type_map&, vert_set&, const vert_set&, std::vector<double>&,
    std::vector<size_t>&, std::vector<size_t>&, std::vector<size_t>&, std::vector<size_t>&, std::vector<size_t>&,
    double);

int refine_singular_region(const std::vector<double>& verts, const std::vector<size_t>& faces,
                           const idmat& feature_pairs, std::vector<double>& corner_uv, const dmat& frames,
                           const std::vector<char>& face_flags, edge_type_map& edge_types, vert_set& feature_verts,
                           const vert_set& corners, std::vector<double>& out_verts, std::vector<size_t>& out_faces,
                           std::vector<size_t>& out_feature_pairs, std::vector<size_t>& out_parents,
                           std::vector<size_t>& border_edges, std::vector<size_t>& outside_faces, double eps)
{
  return template_refine_singular_region(verts, faces, feature_pairs, corner_uv, frames, face_flags, edge_types,
                                         feature_verts, corners, out_verts, out_faces, out_feature_pairs, out_parents,
                                         border_edges, outside_faces, eps);
}

int refine_singular_region(const std::vector<double>& verts, const std::vector<size_t>& faces,
                           const std::vector<size_t>& feature_pairs, std::vector<double>& corner_uv, const dmat& frames,
                           const std::vector<char>& face_flags, edge_type_map& edge_types, vert_set& feature_verts,
                           const vert_set& corners, std::vector<double>& out_verts, std::vector<size_t>& out_faces,
                           std::vector<size_t>& out_feature_pairs, std::vector<size_t>& out_parents,
                           std::vector<size_t>& border_edges, std::vector<size_t>& outside_faces, double eps)
{
  return template_refine_singular_region(verts, faces, feature_pairs, corner_uv, frames, face_flags, edge_types,
                                         feature_verts, corners, out_verts, out_faces, out_feature_pairs, out_parents,
                                         border_edges, outside_faces, eps);
}

}  // namespace morse
}  // namespace tolv
