#pragma once
// One editable quad mesh and its local operators, shared by the valence
// cleanup after extraction (extract/collapse_quads.cpp) and the feature repair
// of post-processing (post/feature_repair.cpp):
//  - quad_mesh: positions (3 per vertex) and quads (4 corner ids each) in
//    plain arrays that grow as vertices and quads are added;
//  - the local operators on quad corners: the hexagon of two quads across an
//    edge and its re-split along another diagonal, the doublet merge (a
//    vertex of two quads removed, its two quads one), the diagonal collapse
//    (a corner joined to the opposite one, whose quads it takes over) and the
//    check that the two ends of the collapsed diagonal share no other
//    neighbour;
//  - the scaled Jacobian in its two measures (see jacobian_measure) and the
//    move quality that sees a side shrunk to nothing as the worst place;
//  - the quality guards: of a vertex tried at another place (its quads'
//    smallest move quality and folded count) and of an edit (the worst and
//    mean of the quads round it);
//  - quad_editor: the mesh edited in place with every edit journalled, so a
//    trial can be undone, the quality of the quads round a set of vertices
//    measured against a bar, and those vertices relaxed within their plane.
// The two users differ in arithmetic and order, which stay theirs (their
// outputs are as they were): the cleanup measures quads on the principal
// axes, edits through quad_editor (a joined vertex moves to the middle of
// the collapsed diagonal unless it lies on the rim, a doublet's two far
// corners must not be joined)
// and visits vertices worst defect first; the repair measures on the
// diagonals, edits the quad mesh in passes over the quads in order (a joined
// feature vertex keeps its place, a doublet's four corners must differ).
#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

using quad_ids = std::array<std::size_t, 4>;
constexpr std::size_t no_id = static_cast<std::size_t>(-1);

// Positions, 3 per vertex, and quads.
struct quad_mesh {
  std::vector<double> P;
  std::vector<quad_ids> Q;
  std::size_t nv() const { return P.size() / 3; }
};

// The positions of V (3 per vertex, in any shape) and the quads of Q (4 ids
// each, a column per quad), which must name vertices of V.
void load_quad_mesh(const pelmora::matrix::matrix<double>& V, const pelmora::matrix::matrix<std::size_t>& Q,
                    quad_mesh& m);

// The quads round every vertex, by a counting sort: those of v are
// star[start[v]] up to star[start[v + 1]], in quad order.
void quad_stars(const quad_mesh& m, std::vector<std::size_t>& start, std::vector<std::size_t>& star);

// Removes the quads marked gone, keeping the others in their order.
void drop_quads(quad_mesh& m, const std::vector<char>& gone);

// Stores the quads marked alive and the vertices they use into QV (one column
// of 3K coordinates) and Q (4 x m); the kept ids stay in ascending order and
// QF is renumbered (its vertices must survive).
void store_live_quads(const quad_mesh& m, const std::vector<char>& alive, pelmora::matrix::matrix<double>& QV,
                      pelmora::matrix::matrix<std::size_t>& Q, pelmora::matrix::matrix<std::size_t>& QF);

// ---------------------------------------------------------------------------
// Local operators on the corners of quads (4 ids each, in order round the
// quad).

// A rise of a scaled Jacobian smaller than this is no rise.
constexpr double sj_gain = 1e-9;

// Scaled Jacobians at or below this count as folded: a flat corner computed
// in floating point is a few 1e-17 either side of 0.
constexpr double folded_sj = 1e-9;

// The slot of v among the corners of f, or 4.
std::size_t corner_slot(const std::size_t* f, std::size_t v);

// The hexagon of quad a, which runs the edge u-w from its slot i (a[i] = u),
// and quad b, which runs it back from its slot j (b[j] = w, b[j + 1] = u):
// h = u, b[j + 2], b[j + 3], w, a[i + 2], a[i + 3]. False when it repeats a
// corner.
bool quad_pair_hexagon(const std::size_t* a, std::size_t i, const std::size_t* b, std::size_t j, std::size_t h[6]);

// The two quads of hexagon h re-split along its diagonal h[s] - h[s + 3]
// (s = 1 or 2; s = 0 gives the quads it came from).
void resplit_hexagon(const std::size_t h[6], std::size_t s, quad_ids& first, quad_ids& second);

// The doublet at v: quads f (v a x b, v at slot i) and g (v b y a, v at slot
// j) become the quad a x b y. False when g does not close f that way, or x is
// y, or a is b.
bool merge_doublet(const std::size_t* f, std::size_t i, const std::size_t* g, std::size_t j, quad_ids& merged);

// The corners of quad g once vertex `from` is joined to `to` (the diagonal
// collapse of a quad with both as opposite corners).
quad_ids joined_corners(const std::size_t* g, std::size_t from, std::size_t to);

// Whether the ascending neighbour lists na and nb of a diagonal's two ends
// have exactly x and y in common (the other two corners of its quad): joining
// the ends then makes no two quads share two edges.
bool only_common_neighbours(const std::vector<std::size_t>& na, const std::vector<std::size_t>& nb, std::size_t x,
                            std::size_t y);

// Each vertex joined to v by an edge of one of the given quads (v a corner
// of each), in the quads' order (a vertex on two of them twice).
template <class Visit>
void visit_edge_neighbours(const quad_mesh& m, const std::vector<std::size_t>& quads, std::size_t v, Visit&& visit)
{
  for (const std::size_t q : quads)
    for (std::size_t j = 0; j < 4; ++j)
      if (m.Q[q][j] == v) {
        visit(m.Q[q][(j + 1) % 4]);
        visit(m.Q[q][(j + 3) % 4]);
      }
}

// The vertices joined to v by an edge of one of the given quads (v a corner
// of each), ascending.
void quad_edge_neighbours(const quad_mesh& m, const std::vector<std::size_t>& quads, std::size_t v,
                          std::vector<std::size_t>& out);

// ---------------------------------------------------------------------------
// Measures of quads.

// The two ways of measuring a quad's scaled Jacobian: each corner's turn
// projected on the unit normal of the principal axes (the stand-in for the
// outside quality library, which the extraction uses) or on that of the
// diagonals (as the independent checks measure, which the repair uses). The
// two agree but for rounding.
enum class jacobian_measure { principal_axes, diagonals };

// The scaled Jacobian of each corner of quad ids[0..3] of the positions P (3
// per vertex), measured on the diagonals: all 0 when they are parallel or a
// side has no length.
void corner_jacobians(const double* P, const std::size_t* ids, double out[4]);

// The scaled Jacobian of quad ids[0..3] of the positions P in the given measure.
double quad_jacobian(const double* P, const std::size_t* ids, jacobian_measure how);

// The scaled Jacobian on the diagonals, with -1 for a quad with a side a
// million times shorter than its longest: a vertex moved onto another is the
// worst place a move can give.
double move_quality(const double* P, const std::size_t* ids);

// ---------------------------------------------------------------------------
// Vertex moves with a quality guard.

// The worst and mean scaled Jacobian of a set of quads, and how many are
// folded.
struct quad_quality {
  double worst = 1, mean = 0;
  bool below = false;      // stopped at a quad worse than the bar it was measured against
  std::size_t folded = 0;  // quads at or below folded_sj
};

// The quads round a vertex with it at a trial place: their smallest move
// quality, how many are at or below a zero (folded or flat), and the sum of
// their corners' scaled Jacobians on the diagonals, each capped, less 4 for a
// quad whose move quality is below -0.99: the sum sees a folded quad mended
// one corner at a time.
struct fan_quality {
  double low = 0;
  int folded = 0;
  double soft = 0;
};

// The fan_quality of the quads quads[0 .. n) of m with vertex v at x, zero
// and cap as above; m's positions are left as they were.
fan_quality fan_quality_at(quad_mesh& m, const std::size_t* quads, std::size_t n, std::size_t v, const double x[3],
                           double zero, double cap);

// The guard of a trial place for a vertex: it leaves no more quads folded
// than there were before the move, and raises the smallest move quality of
// the best place so far or keeps it and raises the capped sum.
bool move_raises(const fan_quality& trial, int folded_before, double best_low, double best_soft);

// The guard of an edit: the quads measured after it (against `before` as
// their bar) have a worst no lower than before, positive if it was, and a
// mean no lower.
bool keeps_quality(const quad_quality& before, const quad_quality& after);

// ---------------------------------------------------------------------------
// The journalled editor.

// The valence changes of one edit: at most four vertices, kept in place so
// that planning an edit allocates nothing.
struct valence_changes {
  using entry = std::pair<std::size_t, long>;
  entry e[4];
  std::size_t n = 0;
  valence_changes& operator=(std::initializer_list<entry> list)
  {
    n = 0;
    for (const entry& x : list) e[n++] = x;
    return *this;
  }
  const entry* begin() const { return e; }
  const entry* end() const { return e + n; }
};

// One edit of the quads: up to two quads rewritten, at most one dropped, at
// most one vertex (`from`) joined to another (`to`), which then moves to the
// middle of the two unless it stays (a vertex on the boundary or a feature
// line); and the change of valence it brings to each vertex.
struct quad_edit {
  enum kind_t { rotation, collapse, doublet } kind = rotation;
  std::size_t quads[2] = {no_id, no_id};
  quad_ids corners[2] = {};
  std::size_t dropped = no_id;
  std::size_t from = no_id, to = no_id;
  bool to_stays = false;
  valence_changes valence_change;
  long gain = 0;  // the fall of the summed defect it brings (set by its planner)
};

// A quad mesh edited in place, every edit journalled so that a trial can be
// undone. QF: its feature edges (2 ids each). Vertices are classified once:
// locked (never changed: on a non-manifold edge, at the meeting points of
// feature lines, at the ends of the boundary and of lines on it, or not
// surrounded by one fan of quads), on the rim (inside the boundary or a
// feature line, or at a feature line's free end inside the surface: never
// moved, but may gain or lose quads, best at the number of right angles its
// quads span on the boundary and at 4 on a feature line) or free.
class quad_editor {
 public:
  quad_editor(quad_mesh& mesh, const pelmora::matrix::matrix<std::size_t>& QF,
              jacobian_measure measure = jacobian_measure::principal_axes);

  std::size_t vertex_count() const { return at_.size(); }
  long valence(std::size_t v) const { return static_cast<long>(at_[v].size()); }
  bool locked(std::size_t v) const { return locked_[v] != 0; }
  // On the boundary, inside a feature line or at its free end (and not
  // locked): never moved, never joined to another.
  bool rim(std::size_t v) const { return rim_[v] != 0 && locked_[v] == 0; }
  bool on_line(std::size_t v) const { return line_[v] != 0 && locked_[v] == 0; }
  // Whether u-w is a feature edge inside the surface (never re-split away).
  bool inner_feature(std::size_t u, std::size_t w) const;
  // How far v's valence is from its best, counted twice inside the surface
  // (feature lines included): a defect handed to the boundary is worth half
  // as much there.
  long weighted_defect(std::size_t v, long valence) const;
  long weighted_defect(std::size_t v) const { return weighted_defect(v, valence(v)); }
  long best_valence(std::size_t v) const { return rim_[v] ? ideal_[v] : 4; }
  const std::vector<std::size_t>& quads_at(std::size_t v) const { return at_[v]; }
  std::size_t corner(std::size_t j, std::size_t q) const { return Q_[q][j % 4]; }
  const quad_ids& quad(std::size_t q) const { return Q_[q]; }
  const std::vector<char>& alive() const { return alive_; }
  std::size_t mark() const { return journal_.size(); }

  // The vertices joined to v by an edge, ascending.
  void neighbours(std::size_t v, std::vector<std::size_t>& out) const { quad_edge_neighbours(mesh_, at_[v], v, out); }
  // Each vertex joined to v by an edge, in the order of v's quads (a vertex
  // on two of them twice; unsorted).
  template <class Visit>
  void visit_neighbours(std::size_t v, Visit&& visit) const
  {
    visit_edge_neighbours(mesh_, at_[v], v, visit);
  }
  bool joined(std::size_t a, std::size_t b) const;
  // Whether quad q may collapse along its diagonal from corner a to the
  // opposite corner b and leave no two quads sharing two edges: a and b share
  // no edge, no neighbour but q's other two corners and no quad but q. na and
  // nb get the neighbours of a and b once the edge test has passed.
  bool collapse_keeps_manifold(std::size_t q, std::size_t a, std::vector<std::size_t>& na,
                               std::vector<std::size_t>& nb) const;
  std::size_t slot(std::size_t q, std::size_t v) const { return corner_slot(Q_[q].data(), v); }
  // The quad that runs the edge from a to b, or no_id.
  std::size_t quad_running(std::size_t a, std::size_t b) const;

  void apply(const quad_edit& c);
  void place(std::size_t v, const double p[3]);
  const double* position(std::size_t v) const { return P_.data() + 3 * v; }
  // The quads at v are measured anew at their next quality_at (their corners
  // may have been moved through another editor of the same mesh); an undo
  // then brings back no measure taken before.
  void measure_anew(std::size_t v)
  {
    moved(v);
    sj_saved_.clear();
  }
  // Undoes the edits since the mark.
  void undo(std::size_t mark);
  // Keeps the edits since the last commit: every vertex they touched (moved,
  // gained or lost a quad, or is a corner of a quad rewritten) is stamped with
  // the new commit count.
  void forget();
  std::size_t commits() const { return commits_; }
  // True when no commit after the first `commits` touched a corner of a quad
  // at the given vertices: those quads, their corners' places and quads are
  // as they were then.
  bool settled_since(const std::vector<std::size_t>& verts, std::size_t commits) const;
  // The last commit that touched a corner of a quad at the given vertices
  // (0 when none has).
  std::size_t last_touch(const std::vector<std::size_t>& verts) const;
  // What the edits since the mark changed, the same for any edits that leave
  // the same quads and places: into ids the count of quads left other than
  // they were, then each of them ascending (id, alive, corners), then each
  // vertex left at another place, ascending; their places into places.
  void changes_since(std::size_t mark, std::vector<std::size_t>& ids, std::vector<double>& places) const;

  double sj(std::size_t q) const { return quad_jacobian(P_.data(), Q_[q].data(), measure_); }
  // sj(q), measured once while quad q and its corners' places stay.
  double measured_sj(std::size_t q) const
  {
    if (!sj_known_[q]) {
      sj_at_[q] = sj(q);
      sj_known_[q] = 1;
    }
    return sj_at_[q];
  }
  // The live quads at the vertices `verts`, each once, ascending.
  void quads_round(const std::vector<std::size_t>& verts, std::vector<std::size_t>& out) const;
  // Worst and mean scaled Jacobian of the live quads at the given vertices.
  // With a bar: stops (below set) at the first quad worse than its worst, or
  // not positive where the bar's worst is; the rest is then not measured.
  quad_quality quality_at(const std::vector<std::size_t>& verts, const quad_quality* bar = nullptr) const;
  // The same of a list of live quads as quads_round gives it (ascending, each
  // once), for a caller that measures one list more than once.
  quad_quality quality_of(const std::vector<std::size_t>& quads, const quad_quality* bar = nullptr) const;
  // A few sweeps (8 a round) moving each vertex towards the mean of the
  // other corners of its quads, within the plane its quads face. The quads
  // do not change meanwhile, so their corners are gathered once, and kept
  // for the next call on the same vertices while no quad has changed; each
  // vertex's first place is journalled (undo needs no other).
  void relax(const std::vector<std::size_t>& verts, int rounds = 1);

 private:
  struct entry {
    enum { quad, position, list_erase, list_insert } what = quad;
    std::size_t id = 0;
    std::size_t c[4] = {};
    char alive = 1;
    double p[3] = {};
    std::size_t slot = 0;  // where quad c[0] left vertex id's quad list, or where one entered it
  };

  void classify(const pelmora::matrix::matrix<std::size_t>& QF);
  double corner_angle(std::size_t q, std::size_t j) const;
  void save_quad(std::size_t q);
  void save_position(std::size_t v);
  void erase_from_list(std::size_t v, std::vector<std::size_t>::iterator it);
  void insert_into_list(std::size_t v, std::vector<std::size_t>::iterator it, std::size_t q);
  void unlink(std::size_t q);
  // The quality of the quads at v is measured again.
  void moved(std::size_t v)
  {
    for (const std::size_t q : at_[v]) sj_known_[q] = 0;
  }
  // An edit about to change quad q (or the quads at v): what was known of
  // its scaled Jacobian is kept for undo, which brings it back with the
  // quad. Called before the edit's journal entry is pushed, so that a mark
  // taken after the edit never covers it.
  void unmeasure(std::size_t q)
  {
    sj_saved_.push_back({journal_.size(), q, sj_at_[q], sj_known_[q]});
    sj_known_[q] = 0;
  }
  void unmeasure_at(std::size_t v)
  {
    for (const std::size_t q : at_[v]) unmeasure(q);
  }
  void drop(std::size_t q);
  void rewrite(std::size_t q, const quad_ids& k);

  quad_mesh& mesh_;
  std::vector<double>& P_;
  std::vector<quad_ids>& Q_;
  jacobian_measure measure_;
  std::vector<std::vector<std::size_t>> at_;  // live quads at each vertex, ascending
  std::vector<char> locked_, rim_, line_, alive_;
  std::vector<char> end_;  // a feature line's free end inside the surface
  std::vector<std::pair<std::size_t, std::size_t>> inner_features_;
  std::vector<long> ideal_;  // best valence: 4 inside and on lines, right angles spanned on the boundary
  std::vector<entry> journal_;
  mutable std::vector<std::size_t> quads_scratch_, moving_;
  // Scaled Jacobian of each quad as last measured, while its corners and
  // their places have not changed since.
  mutable std::vector<double> sj_at_;
  mutable std::vector<char> sj_known_;
  // The scaled Jacobians known before each edit since the last commit, in
  // edit order, each with the journal length when it was made.
  struct saved_sj {
    std::size_t at, q;
    double sj;
    char known;
  };
  std::vector<saved_sj> sj_saved_;
  mutable std::vector<char> listed_;  // quads already gathered by quads_round, while it gathers
  std::vector<std::size_t> stamp_;    // the last commit that touched each vertex
  std::size_t commits_ = 0;
  // changes_since's journal entries of one kind: (id, entry)
  mutable std::vector<std::pair<std::size_t, std::size_t>> firsts_;
  std::vector<std::size_t> relax_from_, relax_ids_;  // relax's gathered corners
  // The vertices relax gathered for, and the count of quad changes then:
  // every change of a quad or of a vertex's quads (made or undone) counts.
  std::vector<std::size_t> relax_verts_;
  std::size_t quad_changes_ = 0, relax_changes_ = static_cast<std::size_t>(-1);
};

}  // namespace morse
}  // namespace tolv
