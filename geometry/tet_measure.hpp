#pragma once
// Tetrahedral measures on plain matrices: signed volumes and the
// per-tetrahedron deformation gradient between a rest and a deformed mesh.
//
// Vertex matrices are 3 x nv (vertex id v at column v); tetrahedron matrices
// hold four vertex ids per column (P0 .. P3). The edge matrix of a
// tetrahedron is D = [P1 - P0, P2 - P0, P3 - P0].
#include <cstdint>

#include "matrix/matrix.hpp"

namespace tolv {
namespace mesh {

namespace tet_measure_code {
constexpr int not_compatible = 1;  // calculate_tets_deform_grad: the two tetrahedron lists differ in size
}  // namespace tet_measure_code

// ((P1 - P0) x (P2 - P0)) . (P3 - P0) / 6: positive when P0, P1, P2 run
// counter-clockwise seen from P3. Ids are not checked.
double tet_volume(const pelmora::matrix::matrix<double>& verts, const pelmora::matrix::matrix<unsigned long>& tets,
                  std::uint64_t t);

// volumes becomes nt x 1 with the signed volume of every tetrahedron.
// Returns 0.
int calculate_tets_volume(const pelmora::matrix::matrix<double>& verts,
                          const pelmora::matrix::matrix<unsigned long>& tets, pelmora::matrix::matrix<double>& volumes);

// grads becomes 9 x nt; column t is F = D_b D_a^-1 (column-major), the map of
// the edges of tetrahedron t of the first (rest) mesh onto those of the
// second. Returns 1 (message on std::cerr, grads untouched) when the two
// tetrahedron matrices differ in element count. A tetrahedron whose rest
// edge matrix cannot be inverted gets a column of NaN; one warning line
// names how many there are, and the call still returns 0.
int calculate_tets_deform_grad(const pelmora::matrix::matrix<double>& verts_a,
                               const pelmora::matrix::matrix<unsigned long>& tets_a,
                               const pelmora::matrix::matrix<double>& verts_b,
                               const pelmora::matrix::matrix<unsigned long>& tets_b,
                               pelmora::matrix::matrix<double>& grads);

}  // namespace mesh
}  // namespace tolv
