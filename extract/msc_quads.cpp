// Quads from the continued paths: every saddle's ring of reached extrema
// gives its quads; extrema pairs beside saddles valued near +-1 merge.
#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "extract/extract_MSC.hpp"
#include "mesh/surface_mesh_tolv.hpp"
#include "platform/pelmora/counted_warnings.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::BOUNDARY_FLAG;
using tolv::mesh::INVALID_ID;

namespace {

bool is_extremum(char t) { return t == '+' || t == '-'; }

// A quad's corners as a cycle started at its smallest id: equal for two
// quads that run round the same vertices the same way.
std::vector<size_t> quad_cycle(const size_t* Q)
{
  const size_t m = static_cast<size_t>(std::min_element(Q, Q + 4) - Q);
  return {Q[m], Q[(m + 1) % 4], Q[(m + 2) % 4], Q[(m + 3) % 4]};
}

}  // namespace

// The vertex path p moves to from v, or INVALID_ID when p has no entry
// leaving v.
size_t msc_ext::leaving_vertex(size_t v, size_t p) const
{
  const auto& paths = vert_paths[v];
  for (size_t i = 0; i < paths.size(); ++i)
    if (paths[i] == p && target(vert_hedges[v][i]) != v) return target(vert_hedges[v][i]);
  return INVALID_ID;
}

size_t msc_ext::search_path(size_t h, size_t p) const
{
  std::vector<size_t> unused;
  return search_path_with_store(h, p, unused);
}

size_t msc_ext::search_path_with_store(size_t h, size_t p, std::vector<size_t>& verts) const
{
  size_t v = target(h);
  verts.push_back(v);
  for (size_t steps = 0; !is_extremum(crit_type[v]); ++steps) {
    const size_t w = steps < mesh.verts_num ? leaving_vertex(v, p) : INVALID_ID;
    if (w == INVALID_ID) {
      std::cout << "-- [ WARNING ] path " << p << " stops at vertex " << v << " without reaching an extremum."
                << std::endl;
      return v;
    }
    v = w;
    verts.push_back(v);
  }
  return v;
}

int msc_ext::search_s2c()
{
  saddle_ends.assign(saddles.size(), {});
  for (size_t i = 0; i < saddles.size(); ++i)
    for (size_t j = 0; j < saddle_dirs[i].size(); ++j)
      saddle_ends[i].push_back(search_path(saddle_dirs[i][j], saddle_paths[i][j]));
  return 0;
}

namespace {

// The vertices of the kept-apart pairs that each set holds, by its root:
// two sets are not joined when a pair has one vertex in each.
class apart_sets {
 public:
  apart_sets(const std::vector<std::pair<size_t, size_t>>* kept_apart, tolv::union_find_set& sets)
  {
    if (kept_apart == nullptr) return;
    for (const auto& p : *kept_apart) apart_.insert(std::minmax(p.first, p.second));
    for (const auto& p : apart_)
      for (size_t v : {p.first, p.second}) {
        std::vector<size_t>& members = members_[sets.find(v)];
        if (std::find(members.begin(), members.end(), v) == members.end()) members.push_back(v);
      }
  }
  // True when the sets of roots ra and rb hold the two vertices of a pair.
  bool kept_apart(size_t ra, size_t rb) const
  {
    const auto a = members_.find(ra), b = members_.find(rb);
    if (a == members_.end() || b == members_.end()) return false;
    for (size_t u : a->second)
      for (size_t w : b->second)
        if (apart_.count(std::minmax(u, w))) return true;
    return false;
  }
  // The set of root child joined the set of root.
  void joined(size_t child, size_t root)
  {
    const auto moved = members_.find(child);
    if (moved == members_.end()) return;
    const std::vector<size_t> from = std::move(moved->second);
    members_.erase(moved);
    std::vector<size_t>& members = members_[root];
    members.insert(members.end(), from.begin(), from.end());
  }

 private:
  std::set<std::pair<size_t, size_t>> apart_;
  std::unordered_map<size_t, std::vector<size_t>> members_;
};

bool repeats_a_vertex(const size_t* Q)
{
  return Q[0] == Q[1] || Q[0] == Q[2] || Q[0] == Q[3] || Q[1] == Q[2] || Q[1] == Q[3] || Q[2] == Q[3];
}

// Removes the quads that repeat a vertex and both quads of every pair on the
// same four vertices run round them in opposite directions: such a pair
// appears when two saddles' extrema merged into one cell, and closes a
// pillow of no area over edges the quads beside them already share.
void drop_degenerate_and_pillows(std::vector<size_t>& out_quads)
{
  std::set<std::vector<size_t>> pillows;
  {
    std::set<std::vector<size_t>> seen;
    for (size_t q = 0; q + 3 < out_quads.size(); q += 4) {
      const std::vector<size_t> cycle = quad_cycle(&out_quads[q]);
      if (!seen.insert(cycle).second) continue;
      const size_t R[4] = {out_quads[q + 3], out_quads[q + 2], out_quads[q + 1], out_quads[q]};
      if (seen.count(quad_cycle(R))) pillows.insert(cycle);
    }
  }
  size_t kept = 0, pillow_quads = 0;
  for (size_t q = 0; q + 3 < out_quads.size(); q += 4) {
    const size_t* Q = &out_quads[q];
    if (repeats_a_vertex(Q)) continue;
    const size_t R[4] = {Q[3], Q[2], Q[1], Q[0]};
    if (!pillows.empty() && (pillows.count(quad_cycle(Q)) || pillows.count(quad_cycle(R)))) {
      ++pillow_quads;
      continue;
    }
    for (int c = 0; c < 4; ++c) out_quads[kept + c] = Q[c];
    kept += 4;
  }
  out_quads.resize(kept);
  if (pillow_quads > 0)
    std::cout << "-- quads of opposite pairs on the same vertices removed: " << pillow_quads << std::endl;
}

}  // namespace

int msc_ext::extract_quad()
{
  size_t without_quad = 0;
  std::string first_without_quad;
  auto no_quad_at = [&](size_t s) {
    if (without_quad++ == 0)
      first_without_quad = "vertex " + pelmora::counted_warnings::point(mesh.verts->data() + 3 * s);
  };
  apart_sets apart(kept_apart, merge_set);
  for (size_t i = 0; i < saddles.size(); ++i) {
    const size_t s = saddles[i];
    const std::vector<size_t>& E = saddle_ends[i];
    const size_t m = E.size();
    bool all_extrema = true;
    for (size_t v : E) all_extrema = all_extrema && is_extremum(crit_type[v]);
    if (m >= 1 && !all_extrema) {
      std::cerr << "-- [ ERROR ] can not find valid adjacent minimum/maximum, strange error." << std::endl;
      no_quad_at(s);
      continue;
    }
    bool any = false;
    // A fan of candidates from the first extremum.
    for (size_t k = 0; 2 * k + 3 < m; ++k) {
      const size_t Q[4] = {E[0], E[2 * k + 1], E[2 * k + 2], E[2 * k + 3]};
      if (repeats_a_vertex(Q)) continue;
      const double val = values[s];
      size_t a = INVALID_ID, b = INVALID_ID;
      if (val > merge_thres) {
        const bool first = values[Q[0]] > val;
        a = first ? Q[0] : Q[1];
        b = first ? Q[2] : Q[3];
      } else if (val < -merge_thres) {
        const bool first = values[Q[0]] < val;
        a = first ? Q[0] : Q[1];
        b = first ? Q[2] : Q[3];
      }
      if (a != INVALID_ID) {
        const size_t ra = merge_set.find(a), rb = merge_set.find(b);
        const bool fa = fixed_verts.count(ra) != 0, fb = fixed_verts.count(rb) != 0;
        if (ra != rb && !(fa && fb) && !apart.kept_apart(ra, rb)) {
          const size_t root = fa ? ra : rb, child = fa ? rb : ra;
          merge_set.parent[child] = root;
          apart.joined(child, root);
        }
      }
      out_quads.insert(out_quads.end(), Q, Q + 4);
      any = true;
    }
    if (!any) no_quad_at(s);
  }
  if (without_quad) pelmora::run_warnings().note("saddles that gave no quad", first_without_quad, without_quad);

  for (size_t& v : out_quads) v = merge_set.find(v);
  for (size_t b = 0; b < mesh.verts_num; ++b) {
    if (!(mesh.vert_flag[b] & BOUNDARY_FLAG)) continue;
    const size_t r = merge_set.find(b);
    if (r != b) merged_verts.emplace(b, r);
  }
  drop_degenerate_and_pillows(out_quads);
  return 0;
}

int msc_ext::get_msc_path(std::vector<std::vector<size_t>>& path_lists) const
{
  for (size_t i = 0; i < saddles.size(); ++i) {
    std::vector<size_t> L;
    for (size_t j = 0; j < saddle_dirs[i].size(); ++j) {
      L.push_back(source(saddle_dirs[i][j]));
      search_path_with_store(saddle_dirs[i][j], saddle_paths[i][j], L);
    }
    path_lists.push_back(std::move(L));
  }
  return 0;
}

}  // namespace morse
}  // namespace tolv
