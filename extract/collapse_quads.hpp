#pragma once
// Fewer irregular vertices in the quads of the singular region: a quad whose
// two opposite corners both have three quads is collapsed along that
// diagonal, the two corners becoming one vertex of valence four (the other
// two corners each lose one quad).
#include <cstddef>
#include <functional>
#include <vector>

#include "matrix/matrix.hpp"

namespace tolv::morse {

// QV: one column of 3K coordinates; Q: 4 x m quads; QF: 2 x e feature edges.
// Quads from column `first` on may be collapsed (the earlier ones, the
// regular quads, are kept as they are). A quad a-x-b-y is collapsed along a-b
// when all four corners are interior (every edge at them lies in two quads)
// and off the feature edges, a and b share no edge and no neighbour but x and
// y, the number of irregular corners falls and so does the summed distance
// of their valences from four, and the quads around the joined vertex (at
// the middle of a and b) keep a positive scaled Jacobian, their worst and
// their mean no lower than those of the quads at a and b before. Quads are visited
// in column order, again until none changes, so runs repeat. Dead quads and
// the vertices no quad uses are dropped (ids stay in ascending order; QF
// renumbered). Returns the number of collapses.
std::size_t collapse_region_diagonals(pelmora::matrix::matrix<double>& QV, pelmora::matrix::matrix<std::size_t>& Q,
                                      pelmora::matrix::matrix<std::size_t>& QF, std::size_t first);

// The changes cancel_irregular_pairs tries for one vertex, at most.
constexpr std::size_t cleanup_tries = 1000;

// What cancel_irregular_pairs did: changes of each kind, the runs of changes
// that first moved a defect (one to four re-splits) to cancel it there, those
// of them that moved a 3-5 pair along its row, and the irregular interior
// vertices before and after.
struct pair_cleanup {
  std::size_t rotations = 0, collapses = 0, doublets = 0, moved_pairs = 0, glided_pairs = 0;
  std::size_t irregular_before = 0, irregular_after = 0;
  std::size_t glides_off_surface = 0;  // glided pairs' cancellings the surface check refused
  // Cancellings kept under the second bar (see cancel_irregular_pairs), and
  // those of them the surface check refused.
  std::size_t cancelled_on_surface = 0, cancellings_off_surface = 0;
};

// A check of a glided pair's cancelling against the surface the quads stand
// for, set by the caller (the cleanup knows no surface): the corner places of
// the quads round the vertices it changes (12 values a quad, corners in
// order) before and after it; true when the quads may stay so.
using glide_surface_check = std::function<bool(const std::vector<double>& before, const std::vector<double>& after)>;

// Cancels interior valence defects (valence 3 against 5, two 5s across an
// edge against 3s, ...) by local changes that lower the summed distance of
// the valences they touch from the best (|valence - 4| inside): two quads re-split along another diagonal of
// their hexagon, a quad collapsed along a diagonal, a vertex of two quads
// removed; failing those at a vertex, up to four zero-gain re-splits that hand
// its defect on to a neighbour, followed by a change there that lowers it;
// failing that, a 3-5 pair at the vertex moved along its row (one zero-gain
// re-split a step, up to 24 steps) until such a run succeeds at its new place;
// failing that, the vertex's defect handed on by one zero-gain re-split to a
// neighbour that makes such a pair with its own neighbour, which glides so.
// With glide_beside_lines, pairs glide beside and along feature lines too
// (see below), and a glided pair's cancelling, which leaves the quads it
// passed sheared, is kept beside a feature line (a line vertex among the
// quads it changes) when, after three relaxing passes, no quad has folded,
// the worst scaled Jacobian is at least 0.3 (or no lower than before, if
// that was lower) and the mean at most 0.03 lower.
// A boundary vertex between two boundary edges (feature edges on the boundary
// included) may gain or lose quads but never moves: its best valence is the
// number of right angles its quads span, it never drops below that (unless
// it was below), and a defect there counts half as much as inside, so a
// defect next to the boundary may be handed to it.
// A vertex inside a feature line (two feature edges, off the boundary) is
// treated alike: it never moves, its best valence is 4 (where the line
// bends, too, however many right angles its quads span), its defect counts
// as one inside, and no defect is handed on through it (with glide_beside_lines,
// but by a gliding 3-5 pair: a vertex of the line and one beside it, or two
// of lines either side of one row of quads, moving along the row of quads
// on one side of the line, a line vertex on its way one quad below its best
// meanwhile); a feature edge is never re-split away. Other vertices on a boundary or
// feature edge (the ends and meeting points of lines), or not surrounded by
// one fan of quads, never change. The changes tried for one vertex are
// bounded (tries_per_vertex), so crowded defects cost linear time. A change is kept only if the quads at the vertices
// whose valence changed and at their neighbours get no lower worst scaled Jacobian
// (positive if it was) and no lower mean, with those vertices left in place
// or relaxed within their quads' plane. Vertices are visited worst defect
// first, then in ascending id, so the result does not depend on threads.
// With keeps_surface, a glided pair's cancelling that would be kept is
// checked against the surface too, and undone when the check refuses it;
// and a change (or run of changes) that lowers the summed defect but fails
// the bar above gets a second bar, that of a glided pair's cancelling (three
// relaxing passes, no quad newly folded, worst at least 0.3 or no lower,
// mean at most 0.03 lower), and stays when it passes that and the surface
// check (counted in cancelled_on_surface).
// With join_onto_rim, a quad with one corner on the boundary or inside a
// feature line may be collapsed along its diagonal from there: the opposite
// (free) corner joins that vertex, which keeps its place and every feature
// edge (a flat quad corner on a line and a 3 beside it go, say). Meant for
// the lines after the feature repair, whose vertices are final. A gliding
// pair then also moves by such joins that keep its defect: a row of
// vertices between two lines where they part by a quad ends in a 3 beside
// a 5 on a line; the 3 joined onto the line vertex past it, the row is one
// vertex shorter and the pair one quad further, until it meets its partner
// at the row's other end, where the last two vertices go. It may also move
// by a join of its free 3 onto the free corner across one of its quads
// that keeps the defect: a line vertex with a quad too many on one side and
// a 3 beside it lose both, and a 3-5 pair in the free quads glides on.
// Dead quads and vertices are dropped as in collapse_region_diagonals.
// The answers of the surface check and of the tries refused since the last
// change kept are remembered and not measured again; remember_tries false
// measures every try (the same result, in more time).
// With no_more_folds, no change is kept that leaves more folded quads round
// it than there were (beside a folded quad, a worst no lower lets others
// fold): meant for quads whose folds are final, after the feature repair.
pair_cleanup cancel_irregular_pairs(pelmora::matrix::matrix<double>& QV, pelmora::matrix::matrix<std::size_t>& Q,
                                    pelmora::matrix::matrix<std::size_t>& QF, bool glide_beside_lines = false,
                                    const glide_surface_check& keeps_surface = {}, bool join_onto_rim = false,
                                    bool remember_tries = true, std::size_t tries_per_vertex = cleanup_tries,
                                    bool no_more_folds = false);

}  // namespace tolv::morse
