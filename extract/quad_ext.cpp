/*
 * Fills the integer translation of every half-edge transition and runs the regular-region quad
 * extraction in a fixed order. run initialises the exact predicates, computes hedges_trans before
 * any other step, then calls the vertex, centre, port and quad steps in turn. The first step that
 * returns nonzero ends the run with that step's quad_ext_code, so each later step runs only after
 * all earlier ones succeeded.
 */
#include "extract/quad_ext.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "frame/surface_jump_type.hpp"
#include "geometry/predicates.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "param/cut_mesh.hpp"
#include "platform/pelmora/counted_warnings.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

const double iso_dir[4][2] = {{-1.0, 0.0}, {0.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
const double diag_dir[4][2] = {{0.5, 0.5}, {-0.5, 0.5}, {-0.5, -0.5}, {0.5, -0.5}};

std::size_t face_corner_halfedge(const tri_mesh& mesh, std::size_t f, std::size_t k)
{
  // This is corner k's mesh vertex. The loop looks for the half-edge whose twin ends there, which
  // is the half-edge leaving corner k, and returns INVALID_ID if none of the three matches.
  const std::size_t v = (*mesh.faces)(3 * f + k);
  std::size_t h = mesh.face_halfedge[f];
  for (int i = 0; i < 3; ++i, h = mesh.halfedge_next[h])
    if (mesh.halfedge_target[h ^ 1] == v) return h;
  return INVALID_ID;
}

void transition_translations(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces,
                             const std::vector<char>& hedge_flag, bool warn, dmat& trans)
{
  const std::size_t nh = mesh.halfedges_num;
  // The matrix is reallocated only when its size changes. Columns of half-edges skipped below are
  // not written here.
  if (static_cast<std::size_t>(trans.size()) != 2 * nh) trans = dmat(2, nh);
  trans.resize(2, nh);
  // Each half-edge on its own; the warnings are counted and printed after.
  long rounded = 0;
  const long count = static_cast<long>(nh);
  // count serves as a sentinel. The min reduction keeps the lowest rounded index, so the vertex
  // named in the warning does not depend on thread scheduling.
  long first = count;
#pragma omp parallel for schedule(static) reduction(+ : rounded) reduction(min : first) if (count >= 4096)
  for (long i = 0; i < count; ++i) {
    const std::size_t h = static_cast<std::size_t>(i);
    // Flags above 3 have no quarter turn (the header uses 5 for no transition). Boundary
    // half-edges, where one face is missing, are skipped next.
    if (hedge_flag[h] > 3) continue;
    const std::size_t f = mesh.halfedge_face[h], g = mesh.halfedge_face[h ^ 1];
    if (f == INVALID_ID || g == INVALID_ID) continue;
    const std::size_t w = mesh.halfedge_target[h];
    const std::size_t a = mesh_to_cutmesh_vid(*mesh.faces, cut_faces, f, w);
    const std::size_t b = mesh_to_cutmesh_vid(*mesh.faces, cut_faces, g, w);
    double R[4];
    tolv::surf_frame::quad_surf_jump::rot(static_cast<std::size_t>(hedge_flag[h]), R);
    // R is read column by column, so t = uv(b) - R uv(a). For example, t = (1.0000001, -2) is
    // counted and then stored as (1, -2).
    double t[2] = {uv(0, b) - (R[0] * uv(0, a) + R[2] * uv(1, a)), uv(1, b) - (R[1] * uv(0, a) + R[3] * uv(1, a))};
    if (t[0] != std::round(t[0]) || t[1] != std::round(t[1])) {
      ++rounded;
      first = std::min(first, i);
      t[0] = std::round(t[0]);
      t[1] = std::round(t[1]);
    }
    trans(0, h) = t[0];
    trans(1, h) = t[1];
  }
  // When rounded > 0, first is guaranteed to name a real half-edge.
  if (warn && rounded > 0)
    pelmora::run_warnings().note(
        "the translation are not integers",
        "vertex " + pelmora::counted_warnings::point(mesh.verts->data() + 3 * mesh.halfedge_target[first]),
        static_cast<std::size_t>(rounded));
}

int quad_ext::calculate_hedges_trans()
{
  transition_translations(mesh, cut_uv, cut_faces, hedge_flag, true, hedges_trans);
  return 0;
}

int quad_ext::run()
{
  exactinit();
  if (calculate_hedges_trans() != 0) return quad_ext_code::transitions;
  if (extract_qv() != 0) return quad_ext_code::quad_vertices;
  if (extract_hv() != 0) return quad_ext_code::half_vertices;
  if (trace_ports_simple() != 0) return quad_ext_code::ports;
  if (get_ports_parent() != 0) return quad_ext_code::port_parents;
  if (extract_quads_simple() != 0) return quad_ext_code::quads;
  return 0;
}

}  // namespace morse
}  // namespace tolv
