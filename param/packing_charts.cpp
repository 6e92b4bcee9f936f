#include "param/packing_charts.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "frame/quad_rot.hpp"
#include "frame/surface_jump_type.hpp"
#include "param/best_face_uv.hpp"
#include "param/cutmesh_validity.hpp"
#include "psi/psi_encoding.hpp"
#include "matrix/tolerances.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;

// The corner (0, 1, 2) of face f at vertex v; 3 when v is none of them.
size_t corner_of(const idmat& F, size_t f, size_t v)
{
  for (size_t j = 0; j < 3; ++j)
    if (F(3 * f + j) == v) return j;
  return 3;
}

// A face of the largest group of faces joined across seamless half-edges
// (types below 4), after one line per group with its face count; NONE
// when there is none.
size_t start_of_largest_group(const tri_mesh& mesh, const std::vector<char>& types)
{
  const size_t nf = mesh.faces_num;
  const auto& face_of = mesh.halfedge_face;
  std::vector<size_t> queue;
  queue.reserve(nf);
  std::vector<size_t> group(nf, 0), counts(1, 0);
  size_t g = 1;
  for (size_t f = 0; f < nf; ++f) {
    if (group[f] != 0) continue;
    group[f] = g;
    queue.assign(1, f);
    for (size_t head = 0; head < queue.size(); ++head) {
      const size_t h0 = mesh.face_halfedge[queue[head]];
      size_t h = h0;
      do {
        const size_t n = face_of[h ^ 1];
        if (types[h] < 4 && n != NONE && group[n] == 0) {
          group[n] = g;
          queue.push_back(n);
        }
        h = mesh.halfedge_next[h];
      } while (h != h0);
    }
    counts.push_back(queue.size());
    ++g;
  }
  size_t biggest = 0;
  for (size_t id = 1; id < g; ++id) {
    std::cout << "@ " << id << " group faces number: " << counts[id] << std::endl;
    if (counts[id] > counts[biggest]) biggest = id;
  }
  std::cout << "-- The group id of biggest groups: " << biggest << std::endl;
  size_t s = 0;
  while (s < nf && group[s] != biggest) ++s;
  return s == nf ? NONE : s;
}

// The placement of the faces' local charts into one cut mesh: per face
// quarter turns k and an integer translation t, its cut vertices and the
// (u, v) of the cut vertices made so far.
struct chart_packing {
  const tri_mesh& mesh;
  const dmat& ff;
  const double* luv;
  idmat& cut_faces;
  dmat& cut_ff;
  std::vector<size_t> k;
  std::vector<double> t;
  std::vector<double> params;
  size_t next_id = 3;

  // Places face n across half-edge h of the placed face f: the two shared
  // corners take f's cut vertices, the third a new one. 1 when h is not
  // seamless after all.
  int place(size_t f, size_t h, size_t n)
  {
    const idmat& F = *mesh.faces;
    const size_t a = mesh.halfedge_target[h ^ 1], b = mesh.halfedge_target[h];
    const size_t Aa = corner_of(F, f, a), Ab = corner_of(F, f, b);
    const size_t Ba = corner_of(F, n, a), Bb = corner_of(F, n, b);
    const double* fa = luv + 2 * (3 * f + Aa);
    const double* fb = luv + 2 * (3 * f + Ab);
    const double* na = luv + 2 * (3 * n + Ba);
    const double* nb = luv + 2 * (3 * n + Bb);
    dmat e_f(2, 1), e_n(2, 1);
    for (int r = 0; r < 2; ++r) {
      e_f(r) = fb[r] - fa[r];
      e_n(r) = nb[r] - na[r];
    }
    size_t kp = NONE;
    // An absolute bound in parameter units, tighter than the typing's.
    if (!(best_edge_rot(e_n, e_f, kp) <= tolv::zero_tolerance)) {
      std::cout << "-- [ ERROR ] the halfedge should be seamless." << std::endl;
      return packing_charts_code::not_seamless;
    }
    double tl[2];
    quarter_turn(kp, na, tl);
    tl[0] = fa[0] - tl[0];
    tl[1] = fa[1] - tl[1];
    k[n] = (kp + k[f]) % 4;
    quarter_turn(k[f], tl, tl);
    // Halves round away from zero.
    t[2 * n] = std::round(tl[0] + t[2 * f]);
    t[2 * n + 1] = std::round(tl[1] + t[2 * f + 1]);
    tolv::surf_frame::turn_frame(ff.data() + 6 * n, (4 - k[n]) % 4, cut_ff.data() + 6 * n);

    cut_faces(3 * n + Ba) = cut_faces(3 * f + Aa);
    cut_faces(3 * n + Bb) = cut_faces(3 * f + Ab);
    const size_t c = (Ba + 1) % 3;
    cut_faces(3 * n + c) = next_id++;
    double p[2];
    quarter_turn(k[n], luv + 2 * (3 * n + c), p);
    params.push_back(p[0] + t[2 * n]);
    params.push_back(p[1] + t[2 * n + 1]);
    return 0;
  }
};

}  // namespace

int packing_charts_to_cutmesh(const tri_mesh& mesh, const dmat& ff, const dmat& local_uv, dmat& cut_uv,
                              idmat& cut_faces, dmat& cut_ff)
{
  const size_t nf = mesh.faces_num;
  if (ff.rows() != 6 || static_cast<size_t>(ff.cols()) != nf || local_uv.rows() != 2 ||
      static_cast<size_t>(local_uv.cols()) != 3 * nf) {
    std::cerr << "-- [ ERROR ] packing charts: ff must be 6 x " << nf << " and local uv 2 x " << 3 * nf << "."
              << std::endl;
    return packing_charts_code::misfit;
  }
  // Read as a cut mesh in which no two faces share a cut vertex.
  idmat identity(3, static_cast<int64_t>(nf));
  for (size_t i = 0; i < 3 * nf; ++i) identity(i) = i;
  std::vector<char> types;
  if (set_edges_type_with_cutmesh(mesh, local_uv, identity, types, tolv::zero_tolerance) != 0)
    return packing_charts_code::transitions;
  cut_ff = ff;

  const size_t s = start_of_largest_group(mesh, types);
  if (s == NONE) {
    std::cerr << "-- [ ERROR ] very strange error! can not find the start face." << std::endl;
    return packing_charts_code::no_start_face;
  }

  // The largest group is placed from face s, in breadth-first order across
  // seamless half-edges.
  cut_faces.resize(3, static_cast<int64_t>(nf));
  chart_packing packing{mesh,
                        ff,
                        local_uv.data(),
                        cut_faces,
                        cut_ff,
                        std::vector<size_t>(nf, 0),
                        std::vector<double>(2 * nf, 0.0),
                        std::vector<double>(local_uv.data() + 6 * s, local_uv.data() + 6 * s + 6)};
  for (size_t j = 0; j < 3; ++j) cut_faces(3 * s + j) = j;
  std::vector<char> placed(nf, 0);
  placed[s] = 1;
  std::vector<size_t> queue(1, s);
  queue.reserve(nf);
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t f = queue[head];
    const size_t h0 = mesh.face_halfedge[f];
    size_t h = h0;
    do {
      const size_t n = mesh.halfedge_face[h ^ 1];
      if (types[h] < 4 && n != NONE && !placed[n]) {
        if (packing.place(f, h, n) != 0) return packing_charts_code::not_seamless;
        placed[n] = 1;
        queue.push_back(n);
      }
      h = mesh.halfedge_next[h];
    } while (h != h0);
  }

  cut_uv.resize(2, static_cast<int64_t>(packing.next_id));
  std::copy(packing.params.begin(), packing.params.end(), cut_uv.data());
  std::cout << "-- cut mesh verts: " << packing.next_id << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
