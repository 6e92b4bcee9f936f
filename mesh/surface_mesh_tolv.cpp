#include "mesh/surface_mesh_tolv.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "mesh/sort_values.hpp"
#include "mesh/vec3.hpp"
#include "matrix/tolerances.hpp"

namespace tolv::mesh {

namespace {

std::size_t count_of(const pelmora::matrix::matrix<double>& m) { return static_cast<std::size_t>(m.size()); }
std::size_t count_of(const pelmora::matrix::matrix<unsigned long>& m) { return static_cast<std::size_t>(m.size()); }

// Makes out an n x 1 column, reallocating only when its element count changes.
template <typename M>
void make_column(M& out, std::size_t n)
{
  if (static_cast<std::size_t>(out.rows()) != n || out.cols() != 1) out.resize(static_cast<long>(n), 1);
}

// The connectivity arrays of a large mesh are written once, front to back,
// and most of the time of a build on fresh memory goes into page faults. On
// Linux, large arrays ask for transparent huge pages, which take up to 512
// times fewer faults; elsewhere (or with huge pages disabled) nothing changes.
void advise_huge_pages(void* data, std::size_t bytes)
{
#ifdef __linux__
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  if (bytes < 2 * huge) return;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Reserves room for n entries (pages are taken only when written).
template <typename Id>
void reserve_large(std::vector<Id>& v, std::size_t n)
{
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(Id));
}

// From this many face sides (or faces) a mesh's edges are numbered on the
// threads. Every result is the one a single pass makes, on any thread count.
constexpr std::size_t parallel_sides = parallel_sort_values;

// Whether face f is not a proper polygon for half-edges (see first_bad_face),
// with the error code and line.
bool bad_face_at(const idmat& fv, const idmat& fs, std::size_t f, std::size_t verts_num, int& code, std::string& line)
{
  const std::size_t s = fs(f), t = fs(f + 1);
  for (std::size_t c = s; c < t; ++c) {
    if (fv(c) >= verts_num) {
      code = surface_mesh_code::bad_vertex_id;
      line = "-- [ ERROR ] face " + std::to_string(f) + " has vertex id " + std::to_string(fv(c)) +
             ", out of range for " + std::to_string(verts_num) + " vertices.\n";
      return true;
    }
  }
  std::size_t repeated = INVALID_ID;
  if (t - s == 1) {
    repeated = fv(s);
  } else if (t - s <= 16) {
    for (std::size_t c = s; c < t && repeated == INVALID_ID; ++c)
      for (std::size_t d = c + 1; d < t; ++d)
        if (fv(c) == fv(d)) {
          repeated = fv(c);
          break;
        }
  } else {
    std::vector<std::size_t> sorted;
    for (std::size_t c = s; c < t; ++c) sorted.push_back(fv(c));
    std::sort(sorted.begin(), sorted.end());
    const auto it = std::adjacent_find(sorted.begin(), sorted.end());
    if (it != sorted.end()) repeated = *it;
  }
  if (repeated == INVALID_ID) return false;
  code = surface_mesh_code::repeated_vertex;
  line =
      "-- [ ERROR ] face repeats a vertex: face " + std::to_string(f) + ", vertex " + std::to_string(repeated) + "\n";
  return true;
}

// The first face that is not a proper polygon for half-edges: an id outside
// the vertices, or a vertex visited twice (a one-corner face is a side from a
// vertex to itself). Returns the face (faces_num when all are fine) and sets
// code and the error line.
std::size_t first_bad_face(const idmat& fv, const idmat& fs, std::size_t faces_num, std::size_t verts_num, int& code,
                           std::string& line)
{
  // The faces are checked on the threads for a large mesh; the first bad one
  // is then checked again for its line.
  std::size_t first = faces_num;
  const long faces = static_cast<long>(faces_num);
#pragma omp parallel for schedule(static) reduction(min : first) if (faces_num >= parallel_sides)
  for (long k = 0; k < faces; ++k) {
    const std::size_t f = static_cast<std::size_t>(k);
    int c = 0;
    std::string l;
    if (f < first && bad_face_at(fv, fs, f, verts_num, c, l)) first = f;
  }
  if (first < faces_num) bad_face_at(fv, fs, first, verts_num, code, line);
  return first;
}

// The sides of the faces before the first bad one, read by corner: the face
// of a corner (by the uniform valence, or from the table), the next corner
// round its face and the side's two ends.
struct side_table {
  const idmat& fv;
  const idmat& fs;
  std::size_t valence;
  bool uniform;
  std::vector<std::size_t> side_face;

  side_table(const idmat& fv_, const idmat& fs_, std::size_t valence_, std::size_t bad_face, std::size_t sides)
      : fv(fv_), fs(fs_), valence(valence_), uniform(valence_ != INVALID_ID && valence_ > 0)
  {
    if (uniform) return;
    reserve_large(side_face, sides);
    side_face.resize(sides);
    for (std::size_t f = 0; f < bad_face; ++f)
      for (std::size_t c = fs(f); c < fs(f + 1); ++c) side_face[c] = f;
  }
  std::size_t face_of(std::size_t c) const { return uniform ? c / valence : side_face[c]; }
  std::size_t next_corner(std::size_t c) const
  {
    const std::size_t f = face_of(c);
    return c + 1 == fs(f + 1) ? fs(f) : c + 1;
  }
  std::size_t smaller_end(std::size_t c) const { return std::min(fv(c), fv(next_corner(c))); }
  std::size_t larger_end(std::size_t c) const { return std::max(fv(c), fv(next_corner(c))); }
};

// The sides (by their corner) bucketed by the smaller end, each bucket in
// order of the larger end (ties in face order); bucket_end[v] ends the
// bucket of v, which starts where v - 1's ends. On the threads the sides
// land in their buckets in any order, and each bucket is sorted by (larger
// end, corner): the order a stable sort of the buckets in corner order
// gives.
std::unique_ptr<std::size_t[]> bucket_sides(const side_table& t, std::size_t sides, std::size_t verts_num,
                                            std::vector<std::size_t>& bucket_end)
{
  const bool parallel = sides >= parallel_sides;
  reserve_large(bucket_end, verts_num + 1);
  std::unique_ptr<std::size_t[]> sorted(new std::size_t[sides]);  // every entry is placed below
  advise_huge_pages(sorted.get(), sides * sizeof(std::size_t));
  place_in_buckets(
      sides, verts_num, [&t](std::size_t c) { return t.smaller_end(c); },
      [&sorted](std::size_t c, std::size_t at) { sorted[at] = c; }, bucket_end);
  const long verts = static_cast<long>(verts_num);
#pragma omp parallel if (parallel)
  {
    std::vector<std::pair<std::size_t, std::size_t>> big;  // (larger end, corner) of a large bucket
#pragma omp for schedule(static, 4096)
    for (long k = 0; k < verts; ++k) {
      const std::size_t v = static_cast<std::size_t>(k);
      std::size_t* b = sorted.get() + (v == 0 ? 0 : bucket_end[v - 1]);
      std::size_t* e = sorted.get() + bucket_end[v];
      if (e - b <= 16) {
        const auto before = [&t](std::size_t x, std::size_t y) {
          const std::size_t ex = t.larger_end(x), ey = t.larger_end(y);
          return ex < ey || (ex == ey && x < y);
        };
        for (std::size_t* i = b + 1; i < e; ++i)
          for (std::size_t* j = i; j > b && before(*j, j[-1]); --j) std::swap(j[-1], *j);
      } else {
        big.clear();
        for (std::size_t* i = b; i < e; ++i) big.emplace_back(t.larger_end(*i), *i);
        std::sort(big.begin(), big.end());  // corners are distinct: a total order
        for (std::size_t i = 0; i < big.size(); ++i) b[i] = big[i].second;
      }
    }
  }
  return sorted;
}

// One kind of defect (two faces running the same way along an edge, or an
// edge with more than two faces): how many edges have it, and the one met
// first in face order with its faces or face count.
struct edge_defect {
  std::size_t edges = 0, corner = INVALID_ID, a = 0, b = 0, f0 = 0, f1 = 0, count = 0;
};

// The error lines of the defects found, one per kind; the code is that of
// the defect met first (504 crowded, 501 conflicting), 0 without defects.
int defect_lines(const edge_defect& conflicts, const edge_defect& crowded, std::string& line)
{
  if (crowded.edges > 0) {
    line += "-- [ ERROR ] non-manifold edge: edge (" + std::to_string(crowded.a) + ", " + std::to_string(crowded.b) +
            ") has " + std::to_string(crowded.count) + " faces; " + std::to_string(crowded.edges) +
            (crowded.edges == 1 ? " edge has" : " edges have") + " more than two faces.\n";
  }
  if (conflicts.edges > 0) {
    line += "-- [ ERROR ] conflicting face orientation: faces " + std::to_string(conflicts.f0) + " and " +
            std::to_string(conflicts.f1) + " run the same way along edge (" + std::to_string(conflicts.a) + ", " +
            std::to_string(conflicts.b) + "); " + std::to_string(conflicts.edges) +
            (conflicts.edges == 1 ? " edge has" : " edges have") + " such a conflict.\n";
  }
  if (crowded.edges > 0 || conflicts.edges > 0)
    return crowded.corner < conflicts.corner ? surface_mesh_code::third_face : surface_mesh_code::same_way;
  return 0;
}

// Numbers the undirected edges of the face sides in lexicographic order of
// (smaller id, larger id) and records, per edge e with ends a < b,
// target[2e] = b, target[2e + 1] = a, face[2e] = the face running a -> b and
// face[2e + 1] = the face running b -> a (INVALID_ID when missing). With
// side_halfedge, the side leaving each corner c (from the vertex of c to the
// next corner's) also gets its half-edge: side_halfedge[c].
//
// The sides are bucketed by their smaller end (counting sort, which keeps
// them in face order) and each bucket is sorted stably by the larger end, so
// the work is linear apart from small per-vertex sorts. The faces are taken
// in order and the first offending side or face is the one reported: sides
// of two faces running the same way (501), a third face on an edge (504), or
// a face that first_bad_face rejects (502, 503).
int number_edges(const idmat& fv, const idmat& fs, std::size_t faces_num, std::size_t verts_num, std::size_t valence,
                 std::vector<packed_id>& target, std::vector<packed_id>& face, std::vector<packed_id>* side_halfedge,
                 std::string& line)
{
  target.clear();
  face.clear();
  int bad_code = 0;
  std::string bad_line;
  const std::size_t bad_face = first_bad_face(fv, fs, faces_num, verts_num, bad_code, bad_line);
  const std::size_t sides = fs(bad_face);  // sides of the faces before the first bad one
  const side_table t(fv, fs, valence, bad_face, sides);
  std::vector<std::size_t> bucket_end;
  const std::unique_ptr<std::size_t[]> sorted = bucket_sides(t, sides, verts_num, bucket_end);

  // The vertices in ranges (one for a small mesh), each range's edges
  // counted, then numbered from where the ranges before it end: the numbers
  // a single pass over the vertices gives.
  const std::size_t ranges =
      sides >= parallel_sides ? std::max<std::size_t>(1, std::min<std::size_t>(256, verts_num)) : 1;
  const auto range_start = [&](std::size_t r) { return verts_num * r / ranges; };
  const auto bucket_start = [&](std::size_t a) { return a == 0 ? std::size_t(0) : bucket_end[a - 1]; };
  std::vector<std::size_t> first_edge(ranges + 1, 0);
  const long range_count = static_cast<long>(ranges);
#pragma omp parallel for schedule(dynamic, 1) if (ranges > 1)
  for (long r = 0; r < range_count; ++r) {
    std::size_t count = 0;
    const std::size_t to = range_start(static_cast<std::size_t>(r) + 1);
    for (std::size_t a = range_start(static_cast<std::size_t>(r)), i = bucket_start(a); a < to; ++a)
      for (std::size_t last = INVALID_ID; i < bucket_end[a]; ++i) {
        const std::size_t b = t.larger_end(sorted[i]);
        count += b != last;
        last = b;
      }
    first_edge[static_cast<std::size_t>(r) + 1] = count;
  }
  for (std::size_t r = 0; r < ranges; ++r) first_edge[r + 1] += first_edge[r];
  // Two half-edges per edge, at least one per side: the arrays get their
  // exact size (the side table becomes the prev links).
  const std::size_t edges = first_edge[ranges];
  if (2 * edges > max_packed_id + 1) {
    line = "-- [ ERROR ] the mesh has " + std::to_string(2 * edges) + " half-edges, more than the " +
           std::to_string(max_packed_id + 1) + " its 32-bit ids can number.\n";
    return surface_mesh_code::not_built;
  }
  if (side_halfedge) {
    reserve_large(*side_halfedge, std::max<std::size_t>(2 * edges, fv.size()));
    side_halfedge->resize(fv.size());
  }
  reserve_large(target, 2 * edges);
  reserve_large(face, 2 * edges);
  target.resize(2 * edges);
  face.resize(2 * edges);
  // Per range, the defects of each kind (0: conflicting orientation, 1: more
  // than two faces); the one met first is that of the least corner.
  std::vector<std::array<edge_defect, 2>> range_defects(ranges);
#pragma omp parallel for schedule(dynamic, 1) if (ranges > 1)
  for (long r = 0; r < range_count; ++r) {
    std::array<edge_defect, 2>& defects = range_defects[static_cast<std::size_t>(r)];
    std::size_t e = first_edge[static_cast<std::size_t>(r)];
    const std::size_t to = range_start(static_cast<std::size_t>(r) + 1);
    std::size_t i = bucket_start(range_start(static_cast<std::size_t>(r)));
    for (std::size_t a = range_start(static_cast<std::size_t>(r)); a < to; ++a) {
      const std::size_t end = bucket_end[a];
      while (i < end) {
        const std::size_t b = t.larger_end(sorted[i]);
        std::size_t slot[2] = {INVALID_ID, INVALID_ID};
        std::size_t faces_on_edge = 0, conflict = INVALID_ID, conflict_faces[2] = {0, 0};
        for (; i < end && t.larger_end(sorted[i]) == b; ++i) {
          const std::size_t c = sorted[i], f = t.face_of(c);
          const int s = fv(c) == a ? 0 : 1;  // 0: the face runs a -> b
          ++faces_on_edge;
          if (conflict != INVALID_ID) continue;
          if (slot[s] == INVALID_ID) {
            slot[s] = f;
            if (side_halfedge) (*side_halfedge)[c] = 2 * e + s;
          } else {
            conflict = c;
            conflict_faces[0] = slot[s];
            conflict_faces[1] = f;
          }
        }
        if (conflict != INVALID_ID) {
          edge_defect& d = defects[faces_on_edge > 2 ? 1 : 0];
          ++d.edges;
          if (conflict < d.corner) d = {d.edges, conflict, a, b, conflict_faces[0], conflict_faces[1], faces_on_edge};
        }
        target[2 * e] = b;
        target[2 * e + 1] = a;
        face[2 * e] = slot[0];
        face[2 * e + 1] = slot[1];
        ++e;
      }
    }
  }
  edge_defect defects[2];
  for (const std::array<edge_defect, 2>& found : range_defects)
    for (int k = 0; k < 2; ++k) {
      const std::size_t count = defects[k].edges + found[k].edges;
      if (found[k].corner < defects[k].corner) defects[k] = found[k];
      defects[k].edges = count;
    }

  if (const int code = defect_lines(defects[0], defects[1], line)) return code;
  if (bad_code != 0) {
    line = bad_line;
    return bad_code;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// base_surface_mesh

template <typename T, typename I>
base_surface_mesh<T, I>::base_surface_mesh() = default;

template <typename T, typename I>
base_surface_mesh<T, I>::~base_surface_mesh() = default;

template <typename T, typename I>
std::string base_surface_mesh<T, I>::mesh_name() const
{
  return "unknown";
}

template <typename T, typename I>
void base_surface_mesh<T, I>::init(std::shared_ptr<verts_matrix>& verts_in, std::shared_ptr<ids_matrix>& faces_in,
                                   std::shared_ptr<ids_matrix>& face_start_in, std::size_t valence_in)
{
  is_error = false;
  eps = tolv::round_off_tolerance;
  error_log.clear();
  auto fail = [this](const std::string& line) {
    error_log += line;
    is_error = true;
  };

  if (valence_in == 0) return fail("-- [ ERROR: base surface mesh ] face valence is 0.\n");
  if (!verts_in || !faces_in) return fail("-- [ ERROR: base surface mesh ] the vertices or faces are missing.\n");

  if (face_start_in) {
    const ids_matrix& fs = *face_start_in;
    const std::size_t n = count_of(fs);
    if (n == 0) return fail("-- [ ERROR: base surface mesh ] the face start is empty.\n");
    // The size shared by all faces, or INVALID_ID for mixed sizes or no faces.
    std::size_t step = n >= 2 ? fs(1) - fs(0) : INVALID_ID;
    for (std::size_t i = 1; i + 1 < n && step != INVALID_ID; ++i)
      if (fs(i) + step != fs(i + 1)) step = INVALID_ID;
    if (valence_in == INVALID_ID) {
      valence_in = step;
    } else if (valence_in != step) {
      if (n < 2) return fail("-- [ ERROR ] the mesh has no faces.\n");
      std::size_t f = 0;
      while (f + 2 < n && fs(f + 1) - fs(f) == valence_in) ++f;
      const char* kind = valence_in == 3 ? "triangle" : valence_in == 4 ? "quad" : "polygon";
      return fail(std::string("-- [ ERROR ] only ") + kind + " meshes are accepted: face " + std::to_string(f) +
                  " has " + std::to_string(fs(f + 1) - fs(f)) + " corners\n");
    }
  } else {
    if (valence_in == INVALID_ID) return fail("-- [ ERROR: base surface mesh] face valence can not be INVALID_ID.\n");
    const std::size_t nf = count_of(*faces_in) / valence_in;
    face_start_in = std::make_shared<ids_matrix>(static_cast<long>(nf + 1), 1);
    for (std::size_t i = 0; i <= nf; ++i) (*face_start_in)(i) = i * valence_in;
  }

  valence = valence_in;
  verts = verts_in;
  faces = faces_in;
  face_start = face_start_in;
  verts_num = count_of(*verts) / 3;
  faces_num = count_of(*face_start) - 1;
  face_flag.assign(faces_num, 0);
  vert_flag.assign(verts_num, 0);

  const ids_matrix& fs = *face_start;
  if (count_of(*faces) != fs(faces_num)) return fail("-- [ ERROR ] The faces can not be compatible with faces type.\n");
  // Offsets that fall or do not start at 0 would address ids outside the list.
  bool rising = fs(0) == 0;
  for (std::size_t f = 0; f < faces_num && rising; ++f) rising = fs(f) <= fs(f + 1);
  if (!rising) return fail("-- [ ERROR ] The face start offsets must rise from 0.\n");
  if (count_of(*verts) % 3 != 0) fail("-- [ ERROR ] The vertex matrix must hold 3 coordinates per vertex.\n");
}

template <typename T, typename I>
int base_surface_mesh<T, I>::face_adj_verts(std::size_t f, ids_matrix& out) const
{
  const ids_matrix& fs = *face_start;
  const ids_matrix& fv = *faces;
  const std::size_t s = fs(f), k = fs(f + 1) - s;
  make_column(out, k);
  for (std::size_t j = 0; j < k; ++j) out(j) = fv(s + j);
  return 0;
}

template class base_surface_mesh<double, unsigned long>;

// ---------------------------------------------------------------------------
// halfedge_mesh: construction

halfedge_mesh::halfedge_mesh(std::shared_ptr<verts_matrix>& verts_in, std::shared_ptr<ids_matrix>& faces_in,
                             std::shared_ptr<ids_matrix>& face_start_in, std::size_t valence_in)
{
  init(verts_in, faces_in, face_start_in, valence_in);
  if (!is_error && build() != 0) is_error = true;
}

halfedge_mesh::~halfedge_mesh() = default;

int halfedge_mesh::get_edges_faces_map(edges_faces_map& edges_faces)
{
  edges_faces.clear();
  std::vector<packed_id> target, face;
  std::string line;
  const int code = number_edges(*faces, *face_start, faces_num, verts_num, valence, target, face, nullptr, line);
  if (code != 0) {
    error_log += line;
    return code;
  }
  for (std::size_t h = 0; h < target.size(); h += 2)
    edges_faces.emplace_hint(edges_faces.end(), std::make_pair(target[h + 1], target[h]),
                             std::make_pair(face[h], face[h + 1]));
  return 0;
}

int halfedge_mesh::build()
{
  // The half-edge of each face side (indexed by the side's first corner) is
  // kept in halfedge_prev until the loops are linked: there are at least as
  // many half-edges as sides, and large meshes are spared one more array.
  std::vector<packed_id>& side_halfedge = halfedge_prev;
  std::string line;
  if (verts_num > max_packed_id + 1 || faces_num > max_packed_id + 1) {
    error_log += "-- [ ERROR ] the mesh has " + std::to_string(verts_num) + " vertices and " +
                 std::to_string(faces_num) + " faces, more than the " + std::to_string(max_packed_id + 1) +
                 " its 32-bit ids can number.\n";
    return surface_mesh_code::not_built;
  }
  if (number_edges(*faces, *face_start, faces_num, verts_num, valence, halfedge_target, halfedge_face, &side_halfedge,
                   line) != 0) {
    error_log += line;
    return surface_mesh_code::not_built;
  }
  halfedges_num = halfedge_target.size();
  edges_num = halfedges_num / 2;

  reserve_large(vert_halfedge, verts_num);
  reserve_large(face_halfedge, faces_num);
  vert_halfedge.assign(verts_num, INVALID_ID);
  face_halfedge.assign(faces_num, INVALID_ID);
  for (std::size_t h = 0; h < halfedges_num; ++h) {
    const std::size_t source = halfedge_target[h ^ 1];
    if (vert_halfedge[source] == INVALID_ID) vert_halfedge[source] = h;
    const std::size_t f = halfedge_face[h];
    if (f != INVALID_ID && face_halfedge[f] == INVALID_ID) face_halfedge[f] = h;
  }

  // Face loops: the side leaving a corner is followed by the side leaving
  // the next corner.
  reserve_large(halfedge_next, halfedges_num);
  halfedge_next.assign(halfedges_num, INVALID_ID);
  const ids_matrix& fs = *face_start;
  for (std::size_t f = 0; f < faces_num; ++f) {
    const std::size_t s = fs(f), t = fs(f + 1);
    for (std::size_t c = s; c < t; ++c) halfedge_next[side_halfedge[c]] = side_halfedge[c + 1 == t ? s : c + 1];
  }
  halfedge_prev.assign(halfedges_num, INVALID_ID);
  for (std::size_t h = 0; h < halfedges_num; ++h)
    if (halfedge_next[h] != INVALID_ID) halfedge_prev[halfedge_next[h]] = h;

  adjust_verts_halfedges();
  set_boundary_flag();
  set_isolate_flag();
  return 0;
}

int halfedge_mesh::adjust_verts_halfedges()
{
  // For each outgoing boundary half-edge o of v (in increasing order), the
  // incoming boundary half-edge i that closes the same fan of faces at v.
  struct fan_ends {
    std::size_t v, out, in;
  };
  std::vector<fan_ends> fans;
  for (std::size_t o = 0; o < halfedges_num; ++o) {
    if (halfedge_face[o] != INVALID_ID) continue;
    std::size_t a = o ^ 1;
    std::size_t steps = 0;
    do {
      a = halfedge_next[a] ^ 1;
    } while (halfedge_face[a] != INVALID_ID && ++steps < halfedges_num);
    fans.push_back({halfedge_target[o ^ 1], o, a});
  }
  // Group the fans by vertex, keeping their order (counting sort).
  std::vector<std::size_t> start(verts_num + 1, 0);
  for (const auto& fe : fans) ++start[fe.v + 1];
  for (std::size_t v = 0; v < verts_num; ++v) start[v + 1] += start[v];
  std::vector<fan_ends> by_vert(fans.size());
  {
    std::vector<std::size_t> cursor(start.begin(), start.end() - 1);
    for (const auto& fe : fans) by_vert[cursor[fe.v]++] = fe;
  }
  // Chain the fans of each vertex into one cycle: i_t -> o_(t+1), i_m -> o_1.
  for (std::size_t v = 0; v < verts_num; ++v) {
    const std::size_t b = start[v], e = start[v + 1];
    for (std::size_t t = b; t < e; ++t) {
      const std::size_t in = by_vert[t].in;
      const std::size_t out = by_vert[t + 1 == e ? b : t + 1].out;
      halfedge_next[in] = out;
      halfedge_prev[out] = in;
    }
  }
  return 0;
}

int halfedge_mesh::set_boundary_flag()
{
  for (std::size_t f = 0; f < faces_num; ++f) {
    if (face_halfedge[f] == INVALID_ID) continue;
    bool boundary = false;
    for_each_face_halfedge(f, [&](std::size_t h) { boundary = boundary || halfedge_face[h ^ 1] == INVALID_ID; });
    if (boundary) face_flag[f] |= BOUNDARY_FLAG;
  }
  for (std::size_t v = 0; v < verts_num; ++v) {
    if (vert_halfedge[v] == INVALID_ID) continue;
    bool boundary = false;
    for_each_out_halfedge(v, [&](std::size_t h) { boundary = boundary || halfedge_face[h] == INVALID_ID; });
    if (boundary) vert_flag[v] |= BOUNDARY_FLAG;
  }
  return 0;
}

int halfedge_mesh::set_isolate_flag()
{
  for (std::size_t v = 0; v < verts_num; ++v)
    if (vert_halfedge[v] == INVALID_ID) vert_flag[v] |= ISOLATE_FLAG;
  return 0;
}

// ---------------------------------------------------------------------------
// halfedge_mesh: queries

template <typename Fn>
void halfedge_mesh::for_each_out_halfedge(std::size_t v, Fn&& fn) const
{
  if (vert_flag[v] & ISOLATE_FLAG) return;
  const std::size_t start = vert_halfedge[v];
  std::size_t h = start;
  // The rotation is a cycle; the step bound only guards against a corrupted
  // mesh edited after construction.
  for (std::size_t steps = 0; steps < halfedges_num; ++steps) {
    fn(h);
    h = halfedge_prev[h] ^ 1;
    if (h == start) break;
  }
}

template <typename Fn>
void halfedge_mesh::for_each_face_halfedge(std::size_t f, Fn&& fn) const
{
  const std::size_t start = face_halfedge[f];
  if (start == INVALID_ID) return;
  std::size_t h = start;
  for (std::size_t steps = 0; steps < halfedges_num; ++steps) {
    fn(h);
    h = halfedge_next[h];
    if (h == start) break;
  }
}

std::size_t halfedge_mesh::vert_adj_halfedge(std::size_t v) const
{
  if (vert_flag[v] & ISOLATE_FLAG) return INVALID_ID;
  return vert_halfedge[v];
}

namespace {

// Writes the mapped half-edges that pass keep() into out, in visiting order.
template <typename Walk, typename Map, typename Keep>
void collect(Walk&& walk, Map&& map, Keep&& keep, pelmora::matrix::matrix<unsigned long>& out)
{
  std::size_t n = 0;
  walk([&](std::size_t h) {
    if (keep(h)) ++n;
  });
  make_column(out, n);
  std::size_t i = 0;
  walk([&](std::size_t h) {
    if (keep(h)) out(i++) = map(h);
  });
}

}  // namespace

int halfedge_mesh::vert_adj_halfedges(std::size_t v, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_out_halfedge(v, fn); }, [](std::size_t h) { return h; },
          [](std::size_t) { return true; }, out);
  return 0;
}

int halfedge_mesh::vert_adj_edges(std::size_t v, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_out_halfedge(v, fn); }, [](std::size_t h) { return h >> 1; },
          [](std::size_t) { return true; }, out);
  return 0;
}

int halfedge_mesh::vert_adj_verts(std::size_t v, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_out_halfedge(v, fn); }, [&](std::size_t h) { return halfedge_target[h]; },
          [](std::size_t) { return true; }, out);
  return 0;
}

int halfedge_mesh::vert_adj_faces(std::size_t v, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_out_halfedge(v, fn); }, [&](std::size_t h) { return halfedge_face[h]; },
          [&](std::size_t h) { return halfedge_face[h] != INVALID_ID; }, out);
  return 0;
}

int halfedge_mesh::face_adj_halfedges(std::size_t f, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_face_halfedge(f, fn); }, [](std::size_t h) { return h; },
          [](std::size_t) { return true; }, out);
  return 0;
}

int halfedge_mesh::face_adj_edges(std::size_t f, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_face_halfedge(f, fn); }, [](std::size_t h) { return h >> 1; },
          [](std::size_t) { return true; }, out);
  return 0;
}

int halfedge_mesh::face_adj_faces(std::size_t f, ids_matrix& out) const
{
  collect([&](auto fn) { for_each_face_halfedge(f, fn); }, [&](std::size_t h) { return halfedge_face[h ^ 1]; },
          [&](std::size_t h) { return halfedge_face[h ^ 1] != INVALID_ID; }, out);
  return 0;
}

std::size_t halfedge_mesh::adj_verts_halfedge(std::size_t u, std::size_t v) const
{
  if ((vert_flag[u] & ISOLATE_FLAG) || (vert_flag[v] & ISOLATE_FLAG)) return INVALID_ID;
  std::size_t found = INVALID_ID;
  for_each_out_halfedge(u, [&](std::size_t h) {
    if (found == INVALID_ID && halfedge_target[h] == v) found = h;
  });
  return found;
}

std::size_t halfedge_mesh::adj_verts_edge(std::size_t u, std::size_t v) const
{
  const std::size_t h = adj_verts_halfedge(u, v);
  return h == INVALID_ID ? INVALID_ID : h >> 1;
}

std::size_t halfedge_mesh::adj_faces_halfedge(std::size_t f, std::size_t g) const
{
  std::size_t found = INVALID_ID;
  for_each_face_halfedge(f, [&](std::size_t h) {
    if (found == INVALID_ID && halfedge_face[h ^ 1] == g) found = h;
  });
  return found;
}

std::size_t halfedge_mesh::adj_faces_edge(std::size_t f, std::size_t g) const
{
  const std::size_t h = adj_faces_halfedge(f, g);
  return h == INVALID_ID ? INVALID_ID : h >> 1;
}

// ---------------------------------------------------------------------------
// halfedge_mesh: measures

namespace {

// The area vector of face f (half the summed cross products of
// its fan from the first corner) into a; its length is the area.
void face_area_vector(const pelmora::matrix::matrix<double>& p, const idmat& fs, const idmat& fv, std::size_t f,
                      double a[3])
{
  const std::size_t s = fs(f), k = fs(f + 1) - s;
  a[0] = a[1] = a[2] = 0.0;
  if (k < 3) return;
  const std::size_t v0 = fv(s);
  for (std::size_t i = 1; i + 1 < k; ++i) {
    const std::size_t v1 = fv(s + i), v2 = fv(s + i + 1);
    double d1[3], d2[3];
    for (int r = 0; r < 3; ++r) {
      d1[r] = p(r, v1) - p(r, v0);
      d2[r] = p(r, v2) - p(r, v0);
    }
    a[0] += d1[1] * d2[2] - d1[2] * d2[1];
    a[1] += d1[2] * d2[0] - d1[0] * d2[2];
    a[2] += d1[0] * d2[1] - d1[1] * d2[0];
  }
  for (int r = 0; r < 3; ++r) a[r] *= 0.5;
}

}  // namespace

double halfedge_mesh::cal_face_directed_area(std::size_t f, verts_matrix& out) const
{
  double a[3];
  face_area_vector(*verts, *face_start, *faces, f, a);
  if (out.rows() != 3 || out.cols() != 1) out.resize(3, 1);
  for (int r = 0; r < 3; ++r) out(r) = a[r];
  return vec3::norm(a);
}

// Without a matrix for the area vector: called once per face (or half-edge)
// by the stages of a run, an allocation each was most of its cost.
double halfedge_mesh::cal_face_area(std::size_t f) const
{
  double a[3];
  face_area_vector(*verts, *face_start, *faces, f, a);
  return vec3::norm(a);
}

double halfedge_mesh::cal_face_project_area(std::size_t f, const verts_matrix& n) const
{
  double a[3];
  face_area_vector(*verts, *face_start, *faces, f, a);
  return a[0] * n(0) + a[1] * n(1) + a[2] * n(2);
}

int halfedge_mesh::cal_face_norm(std::size_t f, verts_matrix& out) const
{
  const double len = cal_face_directed_area(f, out);
  for (int r = 0; r < 3; ++r) out(r) = len < eps ? 0.0 : out(r) / len;
  return 0;
}

int halfedge_mesh::cal_face_center(std::size_t f, double center[3]) const
{
  const verts_matrix& p = *verts;
  const ids_matrix& fs = *face_start;
  const ids_matrix& fv = *faces;
  const std::size_t s = fs(f), k = fs(f + 1) - s;
  if (k < 2) return surface_mesh_code::few_corners;
  double c[3] = {0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < k; ++j)
    for (int r = 0; r < 3; ++r) c[r] += p(r, fv(s + j));
  for (int r = 0; r < 3; ++r) center[r] = c[r] / static_cast<double>(k);
  return 0;
}

int halfedge_mesh::cal_face_center(std::size_t f, verts_matrix& out) const
{
  if (out.rows() != 3 || out.cols() != 1) out.resize(3, 1);
  double c[3];
  const int code = cal_face_center(f, c);
  if (code == 0)
    for (int r = 0; r < 3; ++r) out(r) = c[r];
  return code;
}

double halfedge_mesh::corner_angle(std::size_t v, std::size_t x, std::size_t y) const
{
  const verts_matrix& p = *verts;
  double dx[3], dy[3];
  for (int r = 0; r < 3; ++r) {
    dx[r] = p(r, x) - p(r, v);
    dy[r] = p(r, y) - p(r, v);
  }
  const double lx = vec3::norm(dx);
  const double ly = vec3::norm(dy);
  const double len = lx * ly;
  if (!(len > 0.0)) return 0.0;
  const double c = vec3::dot(dx, dy) / len;
  return std::acos(std::clamp(c, -1.0, 1.0));
}

double halfedge_mesh::cal_vert_adj_faces_angle(std::size_t v) const
{
  ids_matrix ring;
  vert_adj_verts(v, ring);
  const std::size_t n = static_cast<std::size_t>(ring.size());
  if (n == 0) return 0.0;
  if (n == 2) return corner_angle(v, ring(0), ring(1));
  double total = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t x = ring(j == 0 ? n - 1 : j - 1), y = ring(j);
    if ((vert_flag[x] & BOUNDARY_FLAG) && (vert_flag[y] & BOUNDARY_FLAG)) continue;
    total += corner_angle(v, x, y);
  }
  return total;
}

double halfedge_mesh::cal_vert_angle_defect(std::size_t v) const
{
  if (vert_flag[v] & BOUNDARY_FLAG) return 0.0;
  ids_matrix ring;
  vert_adj_verts(v, ring);
  const std::size_t n = static_cast<std::size_t>(ring.size());
  double total = 0.0;
  for (std::size_t j = 0; j < n; ++j) total += corner_angle(v, ring(j == 0 ? n - 1 : j - 1), ring(j));
  return 2.0 * pi - total;
}

}  // namespace tolv::mesh
