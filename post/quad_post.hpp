#pragma once
// Quad post-processing: from the raw quads of the extraction to the delivered
// quad mesh. Topological repair (when is_remesh is 1), smoothing of the free
// vertices with projection onto the triangle surface, local quality
// improvement by the scaled Jacobian (also projected), and removal of unused
// vertices. Neither moving step makes a quad worse (post/move_guard.hpp).
// Feature, boundary and corner vertices keep the positions they come with.
//
// This interface is what the pipeline calls; it is frozen:
//
//   dmat V; idmat Q, FL;
//   if (quad_post(is_remesh, smooth_iter_num, only_smooth_iter_num, QV, QF, QFL, TV, TF, TFL, V, Q, FL)) ...
#include "extract/collapse_quads.hpp"
#include "matrix/matrix.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstddef>

namespace tolv {
namespace morse {

// The failure codes of quad_post and its program, the numbers scripts and
// tests know.
namespace quad_post_code {
constexpr int two_order_quads = 1478;        // first removal of two-order quads
constexpr int double_quads = 1480;           // removal of double quads (a face covered three or more times)
constexpr int boundary_repaired = 1483;      // boundary extraction with the repair
constexpr int flat_corners = 1507;           // repair of flat corners on feature lines and the boundary
constexpr int quads_3535 = 1509;             // removal of 3-5-3-5 quads
constexpr int two_order_quads_again = 1511;  // second removal of two-order quads
constexpr int feature_valence_two = 1513;    // removal of quads at feature vertices of valence two
constexpr int boundary = 1522;               // boundary extraction without the repair
constexpr int no_quad_mesh = 1530;           // a quad or quad feature id not below n: no quad mesh
constexpr int triangle_chains = 1545;        // the triangle feature chains
constexpr int quad_chains = 1548;            // the quad feature chains
constexpr int no_reference = 1551;           // the reference surface cannot be built
constexpr int smoother = 1556;               // the smoother
constexpr int local_quality = 1562;          // local quality improvement
constexpr int feature_repair = 1563;         // the repair at feature lines
constexpr int vertex_cleanup = 1564;         // vertex clean-up
constexpr int read_quads = 1586;             // the quad mesh cannot be read
constexpr int read_quad_lines = 1596;        // the quad feature lines cannot be read
constexpr int read_triangles = 1603;         // the triangle mesh cannot be read
constexpr int read_triangle_lines = 1613;    // the triangle feature lines cannot be read
constexpr int reference_apart = 1615;        // the reference triangles do not lie at the quads
constexpr int post_processing = 1623;        // quad_post failed
constexpr int no_quad_left = 1624;           // no quad to write
constexpr int not_manifold = 1625;           // the quads to write are not manifold
constexpr int write_quads = 1627;            // writing out_quad
constexpr int write_feature_lines = 1629;    // writing out_quad + ".fl"
constexpr int write_vtk = 1631;              // writing out_vtk
constexpr int bad_input = 1;                 // the quads or triangles are not of their size, or an id too large
}  // namespace quad_post_code

// The failure codes of quad_post's own steps, turned into quad_post_code by
// quad_post.
namespace quad_post_step_code {
constexpr int boundary = 1;        // the boundary extraction
constexpr int feature_repair = 1;  // the repair at feature lines
}  // namespace quad_post_step_code

// QV: quad vertices (3 x n, or 3n elements in any shape); QF: quads, 4 ids
// each; QFL: quad feature edges, 2 x e. TV, TF, TFL: the reference triangle
// surface, its triangles (3 ids each) and its feature edges. Results: V
// (3 x n'), Q (4 x m'), FL (2 x e'), renumbered over the vertices that the
// quads use. Returns 0, or the code of the failing step (quad_post_code):
//   1478 / 1511  first / second removal of two-order quads
//   1480         removal of double quads (a face covered three or more times)
//   1483 / 1522  boundary extraction with / without the repair
//   1507         repair of flat corners on feature lines and the boundary
//   1509         removal of 3-5-3-5 quads
//   1513         removal of quads at feature vertices of valence two
//   1530         a quad or quad feature id not below n: no quad mesh
//   1545 / 1548  triangle / quad feature chains
//   1551         the reference surface cannot be built
//   1556         smoother
//   1562 / 1564  local quality improvement / vertex clean-up
// The result matrices may hold partial results after a failure. line_glide:
// the valence cleanup after the feature repair lets 3-5 pairs glide beside
// and along feature lines, and joins a free vertex to a line vertex by the
// collapse of a quad between them (see cancel_irregular_pairs). glide_cover: the bar
// a glided pair's cancelling there answers to on the reference surface: the
// quads round it, put onto the surface, leave no part of it farther than
// `limit` mean quad sides (of the quads then) from them and (with `strays`)
// lie nowhere farther than that from it, or no farther than the quads
// before it (see keeps_cover); else the cancelling is undone. The pipeline
// asks its coverage bar, so that a glide costs no remeshing round to cover
// the surface again. None: no such bar. tries: the changes the cleanup
// tries for one vertex, at most (see cancel_irregular_pairs); the pipeline
// asks fewer on a field far from smooth. no_more_folds: no change may leave
// more folded quads round it; the pipeline asks it on a field far from
// smooth, where the repairs after the cleanup mend few folds (all corners on
// lines that zigzag with the noise) and a fold left refuses the result.
struct glide_cover_bar {
  double limit = 0;
  bool strays = true;
  std::size_t tries = cleanup_tries;
  bool no_more_folds = false;  // see cancel_irregular_pairs
};
// input: a tree the caller holds over the triangles of TV, TF (3 ids each,
// in their order; see input_tree), which the smoother and the moves after it
// then project with instead of building their own; null: one is built.
class surface_projector;
int quad_post(std::size_t is_remesh, std::size_t smooth_iter_num, std::size_t only_smooth_iter_num,
              const pelmora::matrix::matrix<double>& QV, const pelmora::matrix::matrix<unsigned long>& QF,
              const pelmora::matrix::matrix<unsigned long>& QFL, const pelmora::matrix::matrix<double>& TV,
              const pelmora::matrix::matrix<unsigned long>& TF, const pelmora::matrix::matrix<unsigned long>& TFL,
              pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
              pelmora::matrix::matrix<unsigned long>& FL, bool line_glide = true,
              const glide_cover_bar* glide_cover = nullptr, const surface_projector* input = nullptr);

// Removes the quads with a scaled Jacobian at or below 0 (SJ_ZERO) that hang
// on by one side: two neighbouring corners in no other quad, so that three
// sides lie on the boundary and the fourth is shared with one other quad.
// Such a tab sits on a spike of a jagged boundary too narrow for a quad;
// without it the boundary runs along the shared side and the topology stays
// (two vertices, three edges and a face less). Feature edges on its removed
// sides go, and then its shared side becomes one. V: 3 x n; Q: 4 x m
// (ids below n); FL: 2 x e. The vertices are kept. Returns how many quads
// went; quad_post runs it after the feature repair.
std::size_t drop_folded_tabs(const pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                             pelmora::matrix::matrix<unsigned long>& FL);

// The valence cleanup that quad_post runs after the feature repair, on quads
// whose feature lines are final: cancel_irregular_pairs with line_glide's
// glides and joins onto lines, a glided pair's cancelling (and one kept under
// the second bar) answering to `bar` on the surface, bar's tries a vertex at
// most, and with its no_more_folds (no bar: none, cleanup_tries and no such
// bound). V: 3 x n
// (3 x n' after: the vertices no quad uses are dropped, FL renumbered).
pair_cleanup cancel_defects_on_surface(pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<unsigned long>& Q,
                                       pelmora::matrix::matrix<unsigned long>& FL, bool line_glide,
                                       const glide_cover_bar* bar, const surface_projector& surface);

// The program "quad_post": quad_post on files. Options (each "<key>.value"):
//   in_tri                required  reference triangle mesh
//   tri_fl                "null"    its feature lines; only "null" means none
//   in_quad               required  quad mesh
//   quad_fl               "null"    its feature lines; "", "null", "none": none
//   out_quad              required  output quad mesh; its feature lines go
//                                   to out_quad + ".fl"
//   smooth_iter_num       3         rounds of smoothing with projection
//   only_smooth_iter_num  1         rounds of plain averaging
//   is_remesh             1         1: run the topological repair
//   out_vtk               none      the quads as legacy VTK with their scaled
//                                   Jacobian and vertex valence
// Integer options that are not unsigned integers take their defaults.
// Returns 0; 1586 / 1603 the quad / triangle mesh cannot be read; 1596 / 1613
// the quad / triangle feature lines cannot be read; 1 for a face that is not
// a quad (a triangle), a vertex id beyond the mesh or a feature id beyond its
// mesh (nothing written); 1623 quad_post failed; 1627 / 1629 / 1631 the mesh /
// the feature lines / out_vtk cannot be written.
int quad_postprocess(boost::property_tree::ptree& pt);

// The post-processing options that the program quad_post and the pipeline
// read for quad_post, in this order: smooth_iter_num (default 3),
// only_smooth_iter_num (1) and is_remesh (1); a text that is not an
// unsigned integer takes the default after one warning line.
struct post_settings {
  std::size_t smooth_iter_num = 3, only_smooth_iter_num = 1, is_remesh = 1;
  bool line_glide = true;  // 3-5 pairs glide beside feature lines in the valence cleanups
};
post_settings read_post_settings(const boost::property_tree::ptree& pt);

}  // namespace morse
}  // namespace tolv
