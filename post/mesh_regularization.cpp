#include "post/mesh_regularization.hpp"

#include "mesh/surface_mesh_tolv.hpp"
#include "mesh/vec3.hpp"
#include "platform/pelmora/options.hpp"
#include "post/move_guard.hpp"
#include "post/surface_projection.hpp"

#include <cmath>
#include <iostream>
#include <limits>

namespace tolv {

namespace {

// Per edge of m: whether one single face lies on its sides (the mesh's
// is_bound_edge), from one walk over the directed sides.
std::vector<char> boundary_edges(const mesh::arbi_surf_mesh& m)
{
  constexpr std::size_t NONE = mesh::INVALID_ID;
  std::vector<std::size_t> first_face(m.edges_num, NONE);
  std::vector<char> shared(m.edges_num, 0);
  for (const mesh::arbi_surf_mesh::side& s : m.sides) {
    const std::size_t e = s.e;
    if (e == NONE) continue;
    if (first_face[e] == NONE)
      first_face[e] = s.f;
    else if (first_face[e] != s.f)
      shared[e] = 1;
  }
  std::vector<char> boundary(m.edges_num);
  for (std::size_t e = 0; e < m.edges_num; ++e) boundary[e] = first_face[e] != NONE && !shared[e];
  return boundary;
}

}  // namespace

struct mesh_reg::search_trees {
  std::unique_ptr<morse::segment_projector> feature;
  std::unique_ptr<morse::segment_projector> boundary;
  std::unique_ptr<morse::surface_projector> own_surface;
  const morse::surface_projector* given_surface = nullptr;
  const morse::surface_projector* surface = nullptr;  // given_surface or own_surface, once built
};

mesh_reg::mesh_reg(const boost::property_tree::ptree& options_, const mesh::arbi_surf_mesh& reference_,
                   mesh::arbi_surf_mesh& mesh_, const chain_list& reference_chains_, const chain_list& mesh_chains_)
    : options(&options_),
      reference(&reference_),
      mesh(&mesh_),
      reference_chains(&reference_chains_),
      mesh_chains(&mesh_chains_),
      trees_(std::make_unique<search_trees>())
{}

mesh_reg::~mesh_reg() = default;

int mesh_reg::run()
{
  if (initial()) return mesh_reg_code::initial;
  if (is_fix_bf == 0 && recover_critical_vertices()) return mesh_reg_code::recover_critical;
  if (create_search_tree()) return mesh_reg_code::search_tree;
  if (smooth_quad_mesh()) return mesh_reg_code::smooth;
  if (only_smooth()) return mesh_reg_code::only_smooth;
  return 0;
}

int mesh_reg::initial()
{
  max_iter_num = pelmora::optional_unsigned(*options, "max_iter_num", 1);

  // Reference: feature edges from the chains (pairs that are no edge, or a
  // boundary edge, are skipped), then the boundary edges.
  const mesh::arbi_surf_mesh& ref = *reference;
  const std::vector<char> ref_boundary = boundary_edges(ref);
  reference_edge_type.assign(ref.edges_num, 0);
  std::vector<std::size_t> degree(ref.verts_num, 0);
  for (const auto& chain : *reference_chains)
    for (std::size_t i = 1; i < chain.size(); ++i) {
      const std::size_t e = ref.adj_verts_edge(chain[i - 1], chain[i]);
      if (e >= ref.edges_num || ref_boundary[e]) continue;
      reference_edge_type[e] = 1;
      ++degree[chain[i - 1]];
      ++degree[chain[i]];
    }
  for (std::size_t e = 0; e < ref.edges_num; ++e) {
    if (!ref_boundary[e]) continue;
    reference_edge_type[e] = 2;
    ++degree[ref.edge_verts[2 * e]];
    ++degree[ref.edge_verts[2 * e + 1]];
  }
  critical_verts.clear();
  for (std::size_t v = 0; v < ref.verts_num; ++v)
    if (degree[v] != 0 && degree[v] != 2) critical_verts.push_back(v);
  std::cout << "-- Tri mesh feature chain num: " << reference_chains->size() << std::endl;

  // Smoothed mesh: features, then boundary, then corners where more than two
  // of these edges meet.
  const mesh::arbi_surf_mesh& m = *mesh;
  const std::vector<char> mesh_boundary = boundary_edges(m);
  vert_type.assign(m.verts_num, ISOLATED);
  for (std::size_t v = 0; v < m.verts_num; ++v)
    if (!(m.vert_flag[v] & mesh::ISOLATE_FLAG)) vert_type[v] = FREE;
  degree.assign(m.verts_num, 0);
  for (const auto& chain : *mesh_chains)
    for (std::size_t i = 1; i < chain.size(); ++i) {
      const std::size_t e = m.adj_verts_edge(chain[i - 1], chain[i]);
      if (e >= m.edges_num || mesh_boundary[e]) continue;
      for (const std::size_t v : {chain[i - 1], chain[i]}) {
        vert_type[v] = FEATURE;
        ++degree[v];
      }
    }
  for (std::size_t e = 0; e < m.edges_num; ++e) {
    if (!mesh_boundary[e]) continue;
    for (const std::size_t v : {m.edge_verts[2 * e], m.edge_verts[2 * e + 1]}) {
      vert_type[v] = BOUNDARY;
      ++degree[v];
    }
  }
  for (std::size_t v = 0; v < m.verts_num; ++v)
    if (degree[v] > 2) vert_type[v] = CORNER;
  std::cout << "-- Quad mesh feature chain num: " << mesh_chains->size() << std::endl;

  is_fix_bf = pelmora::optional_unsigned(*options, "is_fix_bf", 0);
  return 0;
}

int mesh_reg::recover_critical_vertices()
{
  double* V = mesh->verts->data();
  const double* R = reference->verts->data();
  for (std::size_t v = 0; v < vert_type.size(); ++v) {
    if (vert_type[v] != CORNER) continue;
    double best = std::numeric_limits<double>::max();
    std::size_t nearest = mesh::INVALID_ID;
    for (const std::size_t c : critical_verts) {
      double d = 0;
      for (int r = 0; r < 3; ++r) d += (V[3 * v + r] - R[3 * c + r]) * (V[3 * v + r] - R[3 * c + r]);
      if (d < best) best = d, nearest = c;
    }
    if (nearest == mesh::INVALID_ID) continue;
    for (int r = 0; r < 3; ++r) V[3 * v + r] = R[3 * nearest + r];
  }
  return 0;
}

int mesh_reg::create_search_tree()
{
  search_trees& t = *trees_;
  t.feature.reset();
  t.boundary.reset();
  t.own_surface.reset();
  t.surface = nullptr;

  const mesh::arbi_surf_mesh& ref = *reference;
  std::vector<double> feature_ends, boundary_ends;
  for (std::size_t e = 0; e < reference_edge_type.size(); ++e) {
    if (reference_edge_type[e] == 0) continue;
    std::vector<double>& ends = reference_edge_type[e] == 1 ? feature_ends : boundary_ends;
    for (int end = 0; end < 2; ++end) {
      const double* p = ref.verts->data() + 3 * ref.edge_verts[2 * e + end];
      ends.insert(ends.end(), p, p + 3);
    }
  }
  t.feature = std::make_unique<morse::segment_projector>(feature_ends);
  t.boundary = std::make_unique<morse::segment_projector>(boundary_ends);

  // The first three corners of every face (faces of fewer corners give no
  // triangle).
  if (!t.given_surface) t.own_surface = std::make_unique<morse::surface_projector>(ref);
  const morse::surface_projector* surface = t.given_surface ? t.given_surface : t.own_surface.get();
  if (surface->empty()) {
    std::cerr << "-- [ ERROR ] the reference surface has no face." << std::endl;
    t.own_surface.reset();
    return mesh_reg_code::no_surface;
  }
  t.surface = surface;
  return 0;
}

void mesh_reg::smooth_round()
{
  const search_trees& t = *trees_;
  const mesh::arbi_surf_mesh& m = *mesh;
  const std::size_t nv = m.verts_num;
  const double* V = m.verts->data();

  // The vertices that move; 1: a feature vertex without reference feature
  // curves, 2: a boundary vertex without reference boundary (they stay).
  std::vector<unsigned long> moving;
  std::vector<char> missing(nv, 0);
  for (std::size_t i = 0; i < nv; ++i) {
    const unsigned long type = vert_type[i];
    if (type == CORNER || type == ISOLATED) continue;
    if ((type == FEATURE || type == BOUNDARY) && is_fix_bf) continue;
    const morse::segment_projector* curves = type == FEATURE ? t.feature.get() : t.boundary.get();
    const bool empty_tree = !curves || curves->empty();
    if (type != FREE && empty_tree)
      missing[i] = static_cast<char>(type);
    else
      moving.push_back(i);
  }
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (missing[i] == FEATURE)
      std::cerr << "-- feature tree is empty, but there are feature vertices in the quad mesh." << std::endl;
    else if (missing[i] == BOUNDARY)
      std::cerr << "-- boundary tree is empty, there are boundary vertices in the quad mesh" << std::endl;
  }

  // Per moving vertex the one-ring average (itself included), the distance
  // to its farthest neighbour (no step goes farther) and which way its faces
  // look, turned to the side of the reference triangles (a landing on a
  // triangle facing away is refused).
  const auto& FS = *m.face_start;
  const morse::move_guard guard(m.faces->data(), std::vector<std::size_t>(FS.begin(), FS.end()), nv);
  const double side = t.surface->side(V, guard, nv);
  std::vector<double> average(3 * nv), reach(nv, 0.0), facing(3 * nv);
  const long count = static_cast<long>(moving.size());
#pragma omp parallel for schedule(static)
  for (long k = 0; k < count; ++k) {
    const std::size_t i = moving[k];
    double* avg = average.data() + 3 * i;
    for (int r = 0; r < 3; ++r) avg[r] = V[3 * i + r];
    std::size_t ring = 1;
    for (const std::size_t e : m.vert_edges[i])
      for (int end = 0; end < 2; ++end) {
        const std::size_t u = m.edge_verts[2 * e + end];
        if (u == i) continue;
        double d2 = 0;
        for (int r = 0; r < 3; ++r) {
          avg[r] += V[3 * u + r];
          d2 += (V[3 * u + r] - V[3 * i + r]) * (V[3 * u + r] - V[3 * i + r]);
        }
        reach[i] = std::max(reach[i], std::sqrt(d2));
        ++ring;
      }
    for (int r = 0; r < 3; ++r) avg[r] /= static_cast<double>(ring);
    double* f = facing.data() + 3 * i;
    guard.facing(V, i, f);
    for (int r = 0; r < 3; ++r) f[r] *= side;
    // Free vertices move in the plane of their quads: the part of the step
    // along the normal only shrinks the surface (the projection then drops a
    // vertex near a tip down its slope).
    if (vert_type[i] != FREE) continue;
    double d[3];
    mesh::vec3::sub(avg, V + 3 * i, d);
    const double along = mesh::vec3::dot(d, f);
    for (int r = 0; r < 3; ++r) avg[r] -= along * f[r];
  }

  // A step goes the fraction s of the way to the average, then onto the
  // surface (refused where it lands on another sheet, see land), feature
  // curves or boundary (refused farther than the farthest neighbour).
  auto step = [&](std::size_t i, double s, double* out) {
    const double* from = V + 3 * i;
    const double* to = average.data() + 3 * i;
    const unsigned long type = vert_type[i];
    if (type == FREE) return t.surface->land(from, to, s, facing.data() + 3 * i, reach[i], out);
    return (type == FEATURE ? t.feature : t.boundary)->land(from, to, s, reach[i], out);
  };

  std::vector<double> next(V, V + 3 * nv);
  guard.settle(V, next.data(), moving, step);
  std::copy(next.begin(), next.end(), m.verts->data());
}

void mesh_reg::use_surface(const morse::surface_projector* surface) { trees_->given_surface = surface; }

const morse::surface_projector* mesh_reg::surface() const { return trees_->surface; }
const morse::segment_projector* mesh_reg::feature_curves() const { return trees_->feature.get(); }
const morse::segment_projector* mesh_reg::boundary_curves() const { return trees_->boundary.get(); }

int mesh_reg::smooth_quad_mesh()
{
  std::cout << "# all smooth iter num: " << max_iter_num << std::endl;
  std::cout << "-- is_fix_bf : " << is_fix_bf << std::endl;
  if (max_iter_num > 0 && !trees_->surface) {
    std::cerr << "-- [ ERROR ] the search trees are not built." << std::endl;
    return mesh_reg_code::no_trees;
  }
  for (std::size_t it = 0; it < max_iter_num; ++it) smooth_round();
  return 0;
}

int mesh_reg::only_smooth()
{
  only_smooth_iter_num = pelmora::optional_unsigned(*options, "only_smooth_iter_num", 1);
  std::cout << "-- only smooth: " << only_smooth_iter_num << std::endl;
  if (only_smooth_iter_num > 0 && !trees_->surface) {
    std::cerr << "-- [ ERROR ] the search trees are not built." << std::endl;
    return mesh_reg_code::no_trees;
  }
  // These closing rounds project too: an average left where it falls lies
  // inside a convex surface and pulls thin tubes towards their axis.
  for (std::size_t it = 0; it < only_smooth_iter_num; ++it) smooth_round();
  return 0;
}

}  // namespace tolv
