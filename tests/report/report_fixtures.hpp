#pragma once
// Small quad meshes and files for the report tests.
#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"
#include "param/cut_mesh.hpp"
#include "tests/support/mesh_fixtures.hpp"
#include "tests/support/test_support.hpp"
#include "mesh/vec3.hpp"

namespace report_test {

using tolv::dmat;
using tolv::idmat;

inline dmat verts_of(const std::vector<double>& xyz)
{
  dmat V(3, static_cast<long>(xyz.size() / 3));
  for (size_t i = 0; i < xyz.size(); ++i) V(static_cast<long>(i)) = xyz[i];
  return V;
}

inline idmat ids_of(long rows, const std::vector<unsigned long>& ids)
{
  idmat M(rows, static_cast<long>(ids.size()) / rows);
  for (size_t i = 0; i < ids.size(); ++i) M(static_cast<long>(i)) = ids[i];
  return M;
}

struct quad_mesh {
  dmat V;
  idmat Q;
};

// An nx x ny grid of unit squares in z = 0, vertex (i, j) = j (nx + 1) + i,
// quads counter-clockwise.
inline quad_mesh grid(unsigned long nx, unsigned long ny)
{
  std::vector<double> xyz;
  for (unsigned long j = 0; j <= ny; ++j)
    for (unsigned long i = 0; i <= nx; ++i) xyz.insert(xyz.end(), {double(i), double(j), 0.0});
  std::vector<unsigned long> q;
  for (unsigned long j = 0; j < ny; ++j)
    for (unsigned long i = 0; i < nx; ++i) {
      const unsigned long a = j * (nx + 1) + i;
      q.insert(q.end(), {a, a + 1, a + nx + 2, a + nx + 1});
    }
  return {verts_of(xyz), ids_of(4, q)};
}

// Writes an OFF file of the vertices and faces (each face its own id list).
inline void write_off(const std::string& path, const dmat& V, const std::vector<std::vector<unsigned long>>& faces)
{
  std::string text = "OFF\n" + std::to_string(V.cols()) + " " + std::to_string(faces.size()) + " 0\n";
  for (long v = 0; v < V.cols(); ++v)
    text += std::to_string(V(0, v)) + " " + std::to_string(V(1, v)) + " " + std::to_string(V(2, v)) + "\n";
  for (const auto& f : faces) {
    text += std::to_string(f.size());
    for (unsigned long id : f) text += " " + std::to_string(id);
    text += "\n";
  }
  tess_test::write_file(path, text);
}

inline void write_quads_off(const std::string& path, const quad_mesh& m)
{
  std::vector<std::vector<unsigned long>> faces;
  for (long q = 0; q < m.Q.cols(); ++q) faces.push_back({m.Q(0, q), m.Q(1, q), m.Q(2, q), m.Q(3, q)});
  write_off(path, m.V, faces);
}

// A fan of `faces` triangles around vertex 0 in z = 0 (ring vertices 1..8 on
// the unit circle; 8 faces close it); face i holds the frame turned by
// angle(i). With `sliver`, a zero-area triangle is glued to the outer side of
// ring edge 1-2.
struct fan {
  tess_test::mesh_with_field m;
  std::shared_ptr<tolv::tri_mesh> mesh;
};

template <typename Angle>
fan make_fan(size_t faces, Angle angle, bool sliver = false)
{
  fan f;
  f.m.verts = {0, 0, 0};
  for (int i = 0; i < 8; ++i)
    f.m.verts.insert(f.m.verts.end(), {std::cos(i * tolv::pi / 4), std::sin(i * tolv::pi / 4), 0.0});
  for (size_t i = 0; i < faces; ++i) f.m.faces.insert(f.m.faces.end(), {0, 1 + i, 1 + (i + 1) % 8});
  if (sliver) {
    f.m.verts.insert(f.m.verts.end(), {(1 + std::cos(tolv::pi / 4)) / 2, std::sin(tolv::pi / 4) / 2, 0.0});
    f.m.faces.insert(f.m.faces.end(), {2, 1, 9});
  }
  const size_t nf = f.m.nf();
  f.m.frames.resize(6, static_cast<long>(nf));
  for (size_t i = 0; i < nf; ++i) {
    const double a = angle(i);
    const double fr[6] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0};
    for (int k = 0; k < 6; ++k) f.m.frames(k, static_cast<long>(i)) = fr[k];
  }
  f.mesh = f.m.mesh();
  return f;
}

// The files of one small remeshing run for the report programs: the 2 x 2
// triangle grid over [0, 2]^2 (8 faces) with the chart uv = (x, y), its final
// frames of length 0.5 turned by 45 degrees (every face: metric error
// 0.7071, alignment error 1.042), its uncorrected frames (2, 0), (0, 2)
// (both errors sqrt 2), the 2 x 2 quad grid over the same square with the
// bottom side as feature line, a single parallelogram quad (scaled Jacobian
// 2 / sqrt 5) as the run without remeshing, and the three logs (psi 15.5 /
// 65.25 s with 16 iteration rows, parameterisation 2 / 3 s, pipeline 21 /
// 30 s with 2 singular-region triangles of 25 % and a region of area 0.5).
struct grid_run {
  tess_test::temp_dir dir;
  std::map<std::string, std::string> options;

  grid_run()
  {
    tess_test::mesh_with_field m = tess_test::planar_grid_arrays(2, 2);
    const long nf = static_cast<long>(m.nf());
    const double h = 0.5 * std::sqrt(0.5);
    m.frames.resize(6, nf);
    for (long f = 0; f < nf; ++f) {
      const double fr[6] = {h, h, 0, -h, h, 0};
      for (int k = 0; k < 6; ++k) m.frames(k, f) = fr[k];
    }
    tess_test::write_mesh_with_field(m, dir.file("grid.obj"), dir.file("grid.ff"));
    for (long f = 0; f < nf; ++f)
      for (int k = 0; k < 6; ++k) m.frames(k, f) = (k == 0 || k == 4) ? 2 : 0;
    tolv::surf_frame::write_face_frame(dir.file("ori.ff"), m.frames, 4);

    dmat uv(2, static_cast<long>(m.nv()));
    for (size_t v = 0; v < m.nv(); ++v) uv(0, v) = m.verts[3 * v], uv(1, v) = m.verts[3 * v + 1];
    pelmora::matrix::matrix<size_t> cut(3, nf);
    for (size_t i = 0; i < m.faces.size(); ++i) cut(static_cast<long>(i)) = m.faces[i];
    tolv::morse::write_pm_with_binary(dir.file("grid.pm"), uv, cut);
    std::vector<std::vector<unsigned long>> faces;
    for (long f = 0; f < nf; ++f) faces.push_back({cut(0, f), cut(1, f), cut(2, f)});
    write_off(dir.file("param.off"), verts_of(m.verts), faces);

    write_quads_off(dir.file("quad.off"), grid(2, 2));
    tess_test::write_file(dir.file("quad.fl"), "1\n3 0 1 2\n");
    write_off(dir.file("quad2.off"), verts_of({0, 0, 0, 1, 0, 0, 1.5, 1, 0, 0.5, 1, 0}), {{0, 1, 2, 3}});

    tess_test::write_file(dir.file("param.log"), "-- param\n1.50user 0.50system 0:03.00elapsed 66%CPU (0avgtext)k\n");
    tess_test::write_file(dir.file("tess.log"),
                          "-- SR triangle number: 2\n-- SR triangle area  : 25 %\n  SR area / ALl area : 0.5 / 4\n"
                          "  SR area Percentage : 12.5 %\n20.00user 1.00system 0:30.00elapsed 70%CPU (0avgtext)k\n");
  }

  // Inputs the programs refuse: a fan with a degenerate triangle
  // (sliver.obj, sliver.ff), frames of symmetry 2 (sym2.ff) and frames of 7
  // faces (seven.ff).
  void write_bad_inputs() const
  {
    const fan sliver = make_fan(
        8, [](size_t) { return 0.0; }, true);
    tess_test::write_mesh_with_field(sliver.m, dir.file("sliver.obj"), dir.file("sliver.ff"));
    const std::string ff = tess_test::read_file(dir.file("grid.ff"));
    tess_test::write_file(dir.file("sym2.ff"), "8 2" + ff.substr(ff.find('\n')));
    tess_test::write_file(dir.file("seven.ff"), "7 4" + ff.substr(ff.find('\n')));
  }

  // Runs a program on the options with some of them changed.
  template <typename Program>
  tess_test::captured run(Program program, const std::map<std::string, std::string>& changes = {}) const
  {
    std::map<std::string, std::string> all = options;
    for (const auto& [k, v] : changes) all[k] = v;
    boost::property_tree::ptree pt;
    for (const auto& [k, v] : all) pt.put(k + ".value", v);
    return tess_test::capture([&] { return program(pt); });
  }

  // The line after the echoed full title.
  static std::string echoed_row(const std::string& out, const std::string& title)
  {
    const size_t at = out.find(title + "\n");
    if (at == std::string::npos) return "";
    const size_t b = at + title.size() + 1;
    return out.substr(b, out.find('\n', b) - b);
  }
};

}  // namespace report_test
