/*
 * Turns plain vectors into the matrix inputs the mesh constructors take, so each test can state a
 * mesh as a short list of faces. Coordinates become a 3-row matrix with one column per vertex. A
 * list of faces becomes two id columns: every corner flattened in order, and the prefix sums of
 * the face sizes. halfedge_of and tri_of both pass those two columns to a mesh constructor, and
 * to_vec copies any matrix back into a vector so results can be compared with EXPECT_EQ.
 */
#pragma once
// Small builders and converters shared by the mesh tests.
#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/surface_mesh_tolv.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace mesh_test {

using ids = std::vector<std::size_t>;
using verts_ptr = std::shared_ptr<pelmora::matrix::matrix<double>>;
using ids_ptr = std::shared_ptr<pelmora::matrix::matrix<unsigned long>>;
using tolv::tri_mesh;
using quad_mesh = tolv::mesh::s_polygon_mesh<4, 'Q'>;
// Both the "no such id" answer of mesh queries and the default valence, which makes halfedge_of
// take face sizes from the face starts.
constexpr std::size_t NONE = tolv::mesh::INVALID_ID;

inline verts_ptr make_verts(const std::vector<double>& xyz)
{
  // The column count rounds down, and the loop stops at m->size(), so values past the last full
  // triple are dropped: 7 values give a 3 x 2 matrix with 6 filled.
  auto m = std::make_shared<pelmora::matrix::matrix<double>>(3, static_cast<long>(xyz.size() / 3));
  for (std::size_t i = 0; i < xyz.size() && i < static_cast<std::size_t>(m->size()); ++i) (*m)(i) = xyz[i];
  return m;
}

// nv vertices at distinct positions (on a parabola), for connectivity tests.
inline verts_ptr dummy_verts(std::size_t nv)
{
  std::vector<double> xyz;
  for (std::size_t i = 0; i < nv; ++i) {
    const double x = static_cast<double>(i);
    // Vertex i sits at (i, i*i, 0), so no two vertices coincide and no three are collinear.
    xyz.insert(xyz.end(), {x, x * x, 0.0});
  }
  return make_verts(xyz);
}

inline ids_ptr make_ids(const ids& v)
{
  auto m = std::make_shared<pelmora::matrix::matrix<unsigned long>>(static_cast<long>(v.size()), 1);
  for (std::size_t i = 0; i < v.size(); ++i) (*m)(i) = v[i];
  return m;
}

// Face start of faces given as lists.
inline ids starts_of(const std::vector<ids>& faces)
{
  ids fs{0};
  // Prefix sums of face sizes, one more entry than there are faces: {{0,1,2,3},{1,4,5,2}} gives
  // {0,4,8}, and the last entry equals the number of flattened corners.
  for (const auto& f : faces) fs.push_back(fs.back() + f.size());
  return fs;
}

inline ids flat(const std::vector<ids>& faces)
{
  ids out;
  for (const auto& f : faces) out.insert(out.end(), f.begin(), f.end());
  return out;
}

// A half-edge mesh over faces of any sizes (valence INVALID_ID: taken from
// the face start).
inline std::shared_ptr<tolv::mesh::halfedge_mesh> halfedge_of(std::size_t nv, const std::vector<ids>& faces,
                                                              std::size_t valence = NONE)
{
  auto v = dummy_verts(nv);
  auto f = make_ids(flat(faces));
  auto fs = make_ids(starts_of(faces));
  return std::make_shared<tolv::mesh::halfedge_mesh>(v, f, fs, valence);
}

inline std::shared_ptr<tri_mesh> tri_of(const verts_ptr& verts, const std::vector<ids>& faces)
{
  auto v = verts;
  auto f = make_ids(flat(faces));
  auto fs = make_ids(starts_of(faces));
  return std::make_shared<tri_mesh>(v, f, fs);
}

template <typename T>
std::vector<T> to_vec(const pelmora::matrix::matrix<T>& m)
{
  return std::vector<T>(m.begin(), m.end());
}

}  // namespace mesh_test
