/*
 * Grows a patch of nearby faces around each sample face, joins patches that share a face, and
 * writes each face's group to a VTK file. Face centres are computed once and reused by every
 * search_patch call. Each sample's radius comes from its own frame column. A union-find set then
 * groups patches through the faces they share, and every face gets its group's root or -1.
 */
#include "refine/subdivide_mesh_with_sing.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <string>
#include <unordered_set>

#include "mesh/union_find_set.hpp"
#include "mesh/write_vtk.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {

int search_patch(const tri_mesh& mesh, const dmat& centers, size_t start, double radius, std::vector<size_t>& out)
{
  out.clear();
  const size_t rows = static_cast<size_t>(centers.rows());
  const double* origin = centers.data() + rows * start;
  // A set, not a per-face array: a patch is usually far smaller than the mesh.
  std::unordered_set<size_t> visited = {start};
  std::deque<size_t> queue = {start};
  out.push_back(start);
  idmat around;
  while (!queue.empty()) {
    const size_t b = queue.front();
    queue.pop_front();
    mesh.face_adj_faces(b, around);
    for (long i = 0; i < around.size(); ++i) {
      const size_t e = around(i);
      // A face is marked visited only when kept, so a face beyond the radius is measured again
      // each time another kept neighbour reaches it, and it is never kept.
      if (visited.count(e)) continue;
      const double* c = centers.data() + rows * e;
      double d2 = 0;
      for (size_t r = 0; r < rows; ++r) d2 += (c[r] - origin[r]) * (c[r] - origin[r]);
      // Euclidean distance over every row of centers; a centre exactly at radius is kept.
      if (std::sqrt(d2) <= radius) {
        out.push_back(e);
        queue.push_back(e);
        visited.insert(e);
      }
    }
  }
  return 0;
}

int subdivide_mesh_with_sing(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                             const std::vector<size_t>& samples, const dmat& frames, dmat&, idmat&,
                             std::vector<size_t>&, std::vector<size_t>&, std::map<vert_pair, size_t>&)
{
  const size_t nf = mesh.faces_num;
  dmat centers(3, static_cast<pelmora::matrix::size_type>(nf));
  for (size_t f = 0; f < nf; ++f) mesh.cal_face_center(f, &centers(0, f));

  std::cout << "-- sample face number: " << samples.size() << std::endl;
  std::vector<std::vector<size_t>> patches(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const double* x = &frames(0, samples[i]);
    // r is the longer of the two 3-vectors in frame entries 0-2 and 3-5; for entries (1,0,0,
    // 0,2,0), r = max(2, 1) = 2.
    const double r = std::max(std::sqrt(x[3] * x[3] + x[4] * x[4] + x[5] * x[5]),
                              std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]));
    std::cout << "-- radia : " << r << std::endl;
    if (search_patch(mesh, centers, samples[i], r, patches[i]) != 0) return sing_patch_code::patch;
  }

  // face_patches[f] lists, in patch order, every patch that reached f; each later patch in the
  // list is joined to the first.
  std::vector<std::vector<size_t>> face_patches(nf);
  for (size_t i = 0; i < patches.size(); ++i)
    for (size_t f : patches[i]) face_patches[f].push_back(i);
  tolv::union_find_set groups(patches.size());
  for (const auto& list : face_patches)
    for (size_t j = 1; j < list.size(); ++j) groups.set_union(list[0], list[j]);

  dmat field(static_cast<pelmora::matrix::size_type>(nf), 1);
  std::fill(field.begin(), field.end(), -1.0);
  // All patches of one group share a root, so a face in several patches gets the same value
  // whichever patch writes last; faces no patch reached keep -1.
  for (size_t i = 0; i < patches.size(); ++i)
    for (size_t f : patches[i]) field(f, 0) = static_cast<double>(groups.find(i));

  const std::string out_patch = pelmora::option_string(pt, "out_patch");
  if (tolv::io::draw_faces_to_vtk_with_values(*mesh.verts, *mesh.faces, {field}, {"patch"}, out_patch) != 0)
    return sing_patch_code::write_patch;
  return 0;
}

}  // namespace morse
}  // namespace tolv
