#pragma once
// Dual patches of a solved periodic field: the faces where the first psi
// component, cos(pi u) cos(pi v), keeps one sign with a margin. Component 0
// is +1 at the integer points with u + v even and -1 at those with u + v
// odd, so each edge-connected patch surrounds one such point.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// 1 when psi(0, v) > t at all three corners of face f, 2 when all three are
// below -t, else 0 (both comparisons strict). psi must hold a column per
// vertex.
size_t get_face_type(const tolv::tri_mesh& mesh, size_t f, const pelmora::matrix::matrix<double>& psi, double t);

// labels[f] = the type of face f (threshold 0.01), found by growing each
// patch across edges from its lowest-numbered face, which is announced as
// "-- fid : f, face type: T". Returns 0; 1 after an error line (labels
// untouched) when psi holds fewer columns than the mesh has vertices.
int extract_dual(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& psi, std::vector<size_t>& labels);

// The program: reads in_mesh (triangle mesh), in_psi (matrix text file, 4 x
// nv) and writes the face labels as the cell scalar "dual_patch" of the VTK
// file out_dual_patch. Returns 0; 78 when the mesh cannot be created, 82 when
// psi cannot be read or is not 4 x nv, 96 when the drawing fails.
int extract_dual(boost::property_tree::ptree& pt);

// The failure codes of the program "extract_dual".
namespace extract_dual_code {
constexpr int read_mesh = 78;  // the mesh
constexpr int read_psi = 82;   // the psi file
constexpr int write_vtk = 96;  // writing the VTK file
}  // namespace extract_dual_code
}  // namespace morse
}  // namespace tolv
