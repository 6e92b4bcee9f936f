#pragma once
// Meshes and fields for the periodic-field tests.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/quad_rot.hpp"
#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "mesh/mesh_factory.hpp"
#include "psi/base_data.hpp"
#include "psi/psi_encoding.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "mesh/vec3.hpp"
#include "tests/support/capture.hpp"

namespace psi_test {

using tolv::dmat;
using tolv::idmat;
using tolv::tri_mesh;

using tess_test::lcg;
using tess_test::planar_grid;
using tess_test::turn2;

inline std::shared_ptr<tri_mesh> make_mesh(const std::vector<double>& verts, const std::vector<size_t>& faces)
{
  return tolv::mesh::create_mesh_with_vec<tri_mesh>(verts, faces, 3);
}

// A constant planar frame F0 = [h1 a1, h2 a2], a1 at `degrees` from the x
// axis and a2 = z x a1, relabelled on every face f by its own quarter turn:
// F_f = F0 quad_rot[k_f]. Its exact parameter of a point x is
// d0(x) = (x . a1 / h1, x . a2 / h2) in the frame F0, and
// quad_rot[k_f]^T d0(x) in the frame of face f.
struct planar_field {
  double h1, h2, degrees;
  std::vector<size_t> k;  // quarter turn of every face
  dmat F;                 // 6 x nf

  double a1(int r) const
  {
    const double a = degrees * tolv::pi / 180.0;
    return r == 0 ? std::cos(a) : (r == 1 ? std::sin(a) : 0.0);
  }
  double a2(int r) const
  {
    const double a = degrees * tolv::pi / 180.0;
    return r == 0 ? -std::sin(a) : (r == 1 ? std::cos(a) : 0.0);
  }
  // d0 of a point.
  void param(const double* x, double d[2]) const
  {
    d[0] = (x[0] * a1(0) + x[1] * a1(1)) / h1;
    d[1] = (x[0] * a2(0) + x[1] * a2(1)) / h2;
  }
  // The parameter of x as measured in the frame of a face turned by k.
  void param_in(size_t kf, const double* x, double d[2]) const
  {
    double d0[2];
    param(x, d0);
    turn2((4 - kf % 4) % 4, d0, d);
  }
};

// nf faces; relabel: 0 none, otherwise random quarter turns from the seed.
inline planar_field make_planar_field(size_t nf, double h1, double h2, double degrees, bool relabel, uint64_t seed = 7)
{
  planar_field pf{h1, h2, degrees, std::vector<size_t>(nf, 0), dmat(6, long(nf))};
  lcg rng(seed);
  for (size_t f = 0; f < nf; ++f) {
    if (relabel) pf.k[f] = rng.next() % 4;
    const double u[3] = {h1 * pf.a1(0), h1 * pf.a1(1), 0.0}, v[3] = {h2 * pf.a2(0), h2 * pf.a2(1), 0.0};
    const double* Q = tolv::surf_frame::quad_rot[pf.k[f]];
    for (int r = 0; r < 3; ++r) {
      pf.F(r, f) = u[r] * Q[0] + v[r] * Q[1];
      pf.F(3 + r, f) = u[r] * Q[2] + v[r] * Q[3];
    }
  }
  return pf;
}

// The constant planar fields the exactness tests run on.
struct field_case {
  const char* name;
  double h1, h2, degrees;
};

inline const field_case FIELDS[] = {{"isotropic", 1.0, 1.0, 0.0},
                                    {"isotropic, turned by 30 degrees", 1.0, 1.0, 30.0},
                                    {"anisotropic, turned by 30 degrees", 1.0, 0.45, 30.0}};

// psi of every vertex in the frame of its reference face ref[v]:
// cal_psi(quad_rot[k_ref]^T d0(x_v)).
inline dmat exact_psi(const tri_mesh& mesh, const planar_field& pf, const std::vector<size_t>& ref)
{
  dmat psi(4, long(mesh.verts_num));
  for (size_t v = 0; v < mesh.verts_num; ++v) {
    double d[2];
    pf.param_in(pf.k[ref[v]], mesh.verts->data() + 3 * v, d);
    tolv::morse::cal_psi(d[0], d[1], &psi(0, v));
  }
  return psi;
}

// Feature edges (2 x k) along a polyline of vertex ids.
inline idmat polyline(const std::vector<size_t>& ids)
{
  idmat E(2, long(ids.size() - 1));
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    E(0, i) = ids[i];
    E(1, i) = ids[i + 1];
  }
  return E;
}

// The classification of a mesh and frame field with the default options and
// every vertex's reference face; the classification must succeed.
struct base {
  std::vector<char> edge_type, vert_type;
  idmat J;
  tolv::morse::vert_face_align vf_ref;
  std::vector<size_t> ref;
};

inline base classify(const tri_mesh& mesh, const dmat& F, const idmat& fl = idmat())
{
  base b;
  boost::property_tree::ptree pt;
  tess_test::output_capture cap;
  const int status = tolv::morse::cal_base_data(pt, mesh, fl, F, b.edge_type, b.vert_type, b.J, b.vf_ref);
  cap.stop();
  EXPECT_EQ(status, 0);
  tolv::morse::set_vert_reference_faces(mesh, b.ref);
  return b;
}

}  // namespace psi_test
