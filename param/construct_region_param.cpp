/*
 * Builds the cut mesh chart by chart. The flat pass copies an unbuilt face's own corner parameters
 * and floods breadth first across edges whose two ends agree between neighbours, so cut vertices
 * are shared only where parameters already match. The singular pass grows from seed faces through
 * a min-energy heap, giving each entered face a turn from the crossed jump and fitting its one
 * free corner against the shared edge. Both append to params and fill cut_faces so that cut vertex
 * i sits at params[2i], params[2i + 1].
 */
#include "param/construct_region_param.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "param/best_face_uv.hpp"
#include "param/cut_mesh.hpp"

namespace tolv {
namespace morse {

namespace {

constexpr size_t NONE = tolv::mesh::INVALID_ID;

double distance2(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

bool shapes_fit(const tri_mesh& mesh, size_t local_count, const std::vector<char>& flags, const idmat& cut_faces)
{
  const size_t nf = mesh.faces_num;
  // The singular pass passes 6 · nf as local_count, so there only flags and cut_faces are really
  // checked.
  if (local_count == 6 * nf && flags.size() == nf && static_cast<size_t>(cut_faces.size()) == 3 * nf) return true;
  std::cerr << "-- [ ERROR ] region param: the corner parameters, flags and cut faces must fit " << nf << " faces."
            << std::endl;
  return false;
}

// A face with its energy on the heap; the smaller energy is on top.
struct FS {
  double energy;
  size_t face;
};
// As the heap order, "greater" puts the smallest energy on top, making the std heap a min-heap.
bool energy_above(const FS& a, const FS& b) { return a.energy > b.energy; }

}  // namespace

int construct_flat_region_param(const tri_mesh& mesh, const std::vector<double>& local_uv, std::vector<char>& flags,
                                std::vector<double>& params, idmat& cut_faces)
{
  if (!shapes_fit(mesh, local_uv.size(), flags, cut_faces)) return region_param_code::misfit;
  params.clear();
  size_t next_id = 0;
  const size_t nf = mesh.faces_num;
  std::vector<size_t> queue;
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < nf; ++i) {
    if (flags[i] > 0) continue;
    flags[i] = 2;
    params.insert(params.end(), local_uv.begin() + 6 * i, local_uv.begin() + 6 * i + 6);
    // The new ids next_id .. next_id + 2 match the six values just appended, since params was
    // emptied and next_id started at 0.
    for (size_t j = 0; j < 3; ++j) cut_faces(3 * i + j) = next_id + j;
    next_id += 3;
    queue.assign(1, i);
    // The queue grows while it is read, so head walks it in breadth-first order without popping.
    for (size_t head = 0; head < queue.size(); ++head) {
      const size_t u = queue[head], s0 = mesh.face_halfedge[u];
      size_t s = s0;
      do {
        const size_t p = mesh.halfedge_face[s ^ 1];
        if (p != NONE && flags[p] < 1) {
          pairs.clear();
          get_edge_verts_relative_id(mesh, u, p, s, pairs);
          const double* Au = &local_uv[6 * u + 2 * pairs[0].first];
          const double* Bu = &local_uv[6 * u + 2 * pairs[1].first];
          const double* Ap = &local_uv[6 * p + 2 * pairs[0].second];
          const double* Bp = &local_uv[6 * p + 2 * pairs[1].second];
          // M is the edge's length in u's chart; both ends must lie within 0.01 · M of p's own
          // values, so for M = 2 each may differ by less than 0.02. A face that fails stays
          // unbuilt and may later start its own chart or join another.
          const double M = distance2(Au, Bu);
          if (distance2(Au, Ap) < 0.01 * M && distance2(Bu, Bp) < 0.01 * M) {
            for (const auto& c : pairs) cut_faces(3 * p + c.second) = cut_faces(3 * u + c.first);
            // Corner indices 0, 1, 2 sum to 3, so the corner not shared is 3 minus the two shared
            // ones: shared 0 and 2 leave 1.
            const size_t third = 3 - pairs[0].second - pairs[1].second;
            cut_faces(3 * p + third) = next_id++;
            params.push_back(local_uv[6 * p + 2 * third]);
            params.push_back(local_uv[6 * p + 2 * third + 1]);
            // Flag 2 is set before queuing, so a face reached again from another neighbour is not
            // queued twice.
            flags[p] = 2;
            queue.push_back(p);
          }
        }
        s = mesh.halfedge_next[s];
      } while (s != s0);
    }
  }
  return 0;
}

int construct_sing_region_param(const tri_mesh& mesh, const dmat& uv, vert_face_align vf_ref, const idmat& J,
                                const dmat& duv, const std::vector<size_t>& ref_halfedges, const dmat& energy,
                                idmat& face_rot, const std::unordered_set<size_t>& seeds, std::vector<char>& flags,
                                std::vector<double>& params, idmat& cut_faces)
{
  const size_t nf = mesh.faces_num;
  if (!shapes_fit(mesh, 6 * nf, flags, cut_faces)) return region_param_code::misfit;
  bool fits = uv.rows() == 2 && static_cast<size_t>(uv.cols()) == mesh.verts_num &&
              static_cast<size_t>(energy.size()) == nf && static_cast<size_t>(face_rot.size()) == nf &&
              static_cast<size_t>(J.size()) == mesh.halfedges_num && ref_halfedges.size() == mesh.edges_num &&
              static_cast<size_t>(duv.size()) == 2 * mesh.edges_num;
  for (size_t f : seeds) fits = fits && f < nf;
  if (!fits) {
    std::cerr << "-- [ ERROR ] sing region param: uv, energies, face turns, jump types, offsets or seeds do not fit "
                 "the mesh."
              << std::endl;
    return region_param_code::misfit;
  }
  std::vector<FS> heap;
  for (size_t f : seeds) {
    heap.push_back({energy(f), f});
    std::push_heap(heap.begin(), heap.end(), energy_above);
  }
  if (heap.empty()) {
    std::cerr << "-- [ ERROR ] There is no face in flat regions." << std::endl;
    return region_param_code::no_flat_face;
  }
  size_t n = params.size() / 2;
  const idmat& F = *mesh.faces;
  std::vector<std::pair<size_t, size_t>> pairs;
  dmat new_uv(2, 1);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), energy_above);
    const size_t t = heap.back().face;
    heap.pop_back();
    const size_t s0 = mesh.face_halfedge[t];
    size_t s = s0;
    do {
      const size_t h = s ^ 1, g = mesh.halfedge_face[h];
      // Only face ids below nf are entered; flags 0 or below and 1 admit a face, while 2 and 3 do
      // not.
      if (g < nf && flags[g] <= 1) {
        // Flag 3 is set at once so the face is not entered again from another side before it is
        // popped.
        flags[g] = 3;
        // The crossed half-edge's jump type is added to t's turn modulo 4: turn 3 and jump 2 give
        // 1.
        face_rot(g) = (face_rot(t) + J(h)) % 4;
        pairs.clear();
        get_edge_verts_relative_id(mesh, t, g, s, pairs);
        // ca and cb are t's cut vertices at the two ends of the shared edge; a vertex not found
        // among t's corners comes back as NONE, which the check below also rejects.
        const size_t ca = mesh_to_cutmesh_vid(F, cut_faces, t, mesh.halfedge_target[s]);
        const size_t cb = mesh_to_cutmesh_vid(F, cut_faces, t, mesh.halfedge_target[h]);
        if (ca >= n || cb >= n) {
          std::cerr << "-- [ ERROR ] sing region param: face " << t << " names a cut vertex that is not built."
                    << std::endl;
          return region_param_code::misfit;
        }
        const double a[2] = {params[2 * ca], params[2 * ca + 1]}, b[2] = {params[2 * cb], params[2 * cb + 1]};
        // The target of the half-edge after h is g's corner opposite the shared edge; its mesh uv
        // seeds the fit.
        const size_t W = mesh.halfedge_target[mesh.halfedge_next[h]];
        size_t turns = 0;
        int shift_u = 0, shift_v = 0;
        // A failed fit ends the whole pass, with g already flagged 3 and turned and every face
        // entered before it kept.
        if (cal_best_face_uv_with_one_edge_fix(mesh, duv, ref_halfedges, J, face_rot(g), vf_ref, h, a, b,
                                               uv.data() + 2 * W, new_uv, turns, shift_u, shift_v) != 0)
          return region_param_code::unplaceable;
        params.push_back(new_uv(0));
        params.push_back(new_uv(1));
        // All three corners first get the new id n, then the two shared corners take t's ids,
        // leaving n at the third corner only.
        for (size_t j = 0; j < 3; ++j) cut_faces(3 * g + j) = n;
        for (const auto& c : pairs) cut_faces(3 * g + c.second) = cut_faces(3 * t + c.first);
        ++n;
        heap.push_back({energy(g), g});
        std::push_heap(heap.begin(), heap.end(), energy_above);
      }
      s = mesh.halfedge_next[s];
    } while (s != s0);
  }
  std::cout << "-- cut verts number: " << n << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
