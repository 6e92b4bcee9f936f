#pragma once
// Boundary triangles of a tetrahedral mesh given as a bare list of
// tetrahedra, and the first Betti number of the solid.
#include <cstddef>

#include "matrix/matrix.hpp"

namespace tolv {
namespace mesh {

namespace tet_boundary_code {
constexpr int not_manifold = 1;  // a triangle in more than two tetrahedra
constexpr int bad_rows = 1;      // a tetrahedron list without 4 rows
}  // namespace tet_boundary_code

// tets: 4 x nt vertex ids. Every triangle that belongs to exactly one
// tetrahedron becomes a column of boundary (3 x nb), in ascending order of its
// sorted ids, oriented so that positively oriented tetrahedra give outward
// right-handed normals (the orientation follows the first tetrahedron met).
// Returns 1 (boundary untouched) when a triangle belongs to more than two
// tetrahedra (one diagnostic per such triangle, listing its tetrahedra) or the
// list does not have 4 rows.
int extract_tetmesh_bound(const pelmora::matrix::matrix<std::size_t>& tets,
                          pelmora::matrix::matrix<std::size_t>& boundary);

// The sum of the genera of the boundary components: the first Betti number
// of a compact orientable solid. Prints the number of components. Returns -1
// when the list is empty, when the boundary cannot be extracted or when it
// does not form a manifold triangle mesh.
int cal_tetmesh_first_betti(const pelmora::matrix::matrix<std::size_t>& tets);

}  // namespace mesh
}  // namespace tolv
