#include "geometry/tet_boundary.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

#include "geometry/mesh_calculate.hpp"

namespace tolv {
namespace mesh {

namespace {

// The four faces of a tetrahedron as positions within its column; their
// right-handed normals point into a positively oriented tetrahedron.
constexpr int face_table[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};

// One face of one tetrahedron: its sorted ids (the key) and where it was met
// (4 t + table row), which orders the faces of one key by first meeting.
struct tet_face {
  std::array<std::size_t, 3> key;
  std::size_t where;
  bool operator<(const tet_face& o) const { return key != o.key ? key < o.key : where < o.where; }
};

}  // namespace

int extract_tetmesh_bound(const idmat& tets, idmat& boundary)
{
  const std::size_t nt = static_cast<std::size_t>(tets.cols());
  if (nt > 0 && tets.rows() != 4) {
    std::cout << "-- [ ERROR ] a tetrahedron list needs 4 rows, not " << tets.rows() << std::endl;
    return tet_boundary_code::bad_rows;
  }
  // Sorting the faces groups each triangle's tetrahedra, in the order they
  // were met, at the cost of one sort instead of a map insertion per face.
  std::vector<tet_face> faces(4 * nt);
  for (std::size_t t = 0; t < nt; ++t) {
    for (std::size_t j = 0; j < 4; ++j) {
      tet_face& f = faces[4 * t + j];
      for (int k = 0; k < 3; ++k) f.key[k] = tets(face_table[j][k], static_cast<long>(t));
      std::sort(f.key.begin(), f.key.end());
      f.where = 4 * t + j;
    }
  }
  std::sort(faces.begin(), faces.end());

  std::vector<std::size_t> bound;  // three ids per boundary face
  bool bad = false;
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t end = i + 1;
    while (end < faces.size() && faces[end].key == faces[i].key) ++end;
    const std::size_t count = end - i;
    if (count == 1) {
      // The face as met, reversed: (c, b, a).
      const std::size_t t = faces[i].where / 4, j = faces[i].where % 4;
      for (int k = 2; k >= 0; --k) bound.push_back(tets(face_table[j][k], static_cast<long>(t)));
    } else if (count > 2) {
      bad = true;
      const auto& key = faces[i].key;
      std::cout << "-- appear one face with many tets: \n"
                << "   the face with verts: " << key[0] << ", " << key[1] << ", " << key[2]
                << "\n   the adjacent tets: ";
      for (std::size_t k = i; k < end; ++k) std::cout << faces[k].where / 4 << " ";
      std::cout << std::endl;
    }
    i = end;
  }
  if (bad) return tet_boundary_code::not_manifold;
  boundary.resize(3, static_cast<long>(bound.size() / 3));
  for (std::size_t k = 0; k < bound.size(); ++k) boundary(static_cast<long>(k)) = bound[k];
  return 0;
}

int cal_tetmesh_first_betti(const idmat& tets)
{
  if (tets.size() == 0) {
    std::cout << "-- [ ERROR ] the tetrahedron list is empty." << std::endl;
    return -1;
  }
  idmat bound;
  if (extract_tetmesh_bound(tets, bound) != 0) return -1;

  // Only the connectivity of the boundary matters: renumber its vertices
  // densely (keeping their order) and give them zero positions, so that the
  // size of the vertex matrix does not depend on how large the ids are.
  std::vector<std::size_t> used(bound.begin(), bound.end());
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  for (auto& id : bound) id = static_cast<std::size_t>(std::lower_bound(used.begin(), used.end(), id) - used.begin());
  const dmat verts(3, static_cast<long>(used.size()));

  std::vector<idmat> components;
  if (extract_multiple_bound(verts, bound, components) != 0) return -1;
  std::cout << "-- components number: " << components.size() << std::endl;
  int betti = 0;
  for (const idmat& c : components) betti += cal_mesh_genus(c);
  return betti;
}

}  // namespace mesh
}  // namespace tolv
