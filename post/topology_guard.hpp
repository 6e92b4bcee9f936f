#pragma once
// Keeping the input's topology at a coarse scale. A handle's tube, a hole or a
// closed feature line only a few quad edges around is lost or doubled by the
// extraction; such places are found on the triangle mesh before solving, as
// balls of the surface that are not disks, and the frames around them are
// shortened by powers of two until every ball of a few quad edges is a disk.
#include <cstddef>
#include <vector>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// A ball of the surface around `vertex` that, cut along the feature lines, is
// not a set of disks: a loop of the surface closes within `radius` of the
// vertex, where the quad edge is `edge` long.
struct short_loop {
  std::size_t vertex = 0;
  double radius = 0;               // about the smallest radius at which the ball is not a disk
  double edge = 0;                 // quad edge length at the vertex (the mean over its faces)
  std::vector<std::size_t> faces;  // the faces to refine: the loop's ball and half a quad edge more
};

// Seeds, taken in vertex order, each at least reach / 4 quad edges from the
// earlier ones, get a ball of reach x (their quad edge) by shortest edge paths:
// the faces with a vertex inside. The balls that are not disks once cut along
// the feature edges are returned, in seed order. face_edge holds the quad edge
// length on each face. Loops shorter than 1.5 reach quad edges are found
// wherever they lie, loops up to 2 reach quad edges when they pass near a seed.
std::vector<short_loop> find_short_loops(const dmat& verts, const idmat& faces, const idmat& feature_edges,
                                         const std::vector<double>& face_edge, double reach);

// The ball of `radius` around one vertex, as above, and whether it is a disk.
struct ball_probe {
  std::vector<std::size_t> faces;
  bool disk = true;
};
ball_probe probe_ball(const dmat& verts, const idmat& faces, const idmat& feature_edges, std::size_t vertex,
                      double radius);

// The plan: how many times each face's frames are halved, and the places that
// needed it.
struct topology_plan {
  std::vector<int> halvings;  // per face
  struct step {               // one local refinement
    std::size_t vertex = 0;   // the place: the seed of the shortest loop of a group
    double loop_edges = 0;    // that loop's length in (unrefined) quad edges, about
    std::size_t faces = 0;    // faces whose frames were halved once more
    int halvings = 0;         // the most halvings in the group after this step
    bool forced = false;      // around a forced vertex, not a loop found
  };
  std::vector<step> steps;
  bool failed = false;  // a loop still unresolved with max_halvings
  std::size_t failed_vertex = 0;
  double failed_loop_edges = 0;  // that loop's length in unrefined quad edges, about
};

// Halves the frames of the faces in each ball that is not a disk, then tests
// again with the shortened quad edges, until no ball of reach quad edges is
// not a disk, or a loop whose seed's faces have been halved max_halvings
// times is still found (failed). `forced` vertices get one halving around
// them first (places where an earlier run went wrong). base_edge: the quad
// edge length on each face before any halving.
topology_plan plan_topology_refinement(const dmat& verts, const idmat& faces, const idmat& feature_edges,
                                       const std::vector<double>& base_edge, double reach, int max_halvings,
                                       std::vector<int> start_halvings, const std::vector<std::size_t>& forced);

// One more halving of the frames of the faces in the ball of `reach` quad
// edges (at the lengths start_halvings leaves) around each of `places`, faces
// already at max_halvings excepted; one step (forced) per group of
// overlapping balls. Called again around the same place, the ball is half as
// wide in length as the last one, inside it: the shorter quads grade out in
// rings. base_edge: the quad edge length on each face before any halving.
topology_plan plan_local_halving(const dmat& verts, const idmat& faces, const idmat& feature_edges,
                                 const std::vector<double>& base_edge, double reach, int max_halvings,
                                 std::vector<int> start_halvings, const std::vector<std::size_t>& places);

// The separate pieces of a surface: faces joined through shared vertices.
struct surface_pieces {
  struct piece {
    std::size_t faces = 0;
    double area = 0;
    double edge = 0;         // the mean quad edge length over its faces
    std::size_t vertex = 0;  // its least vertex
  };
  std::vector<std::size_t> vertex_piece;  // per vertex: its piece (in no face: pieces.size())
  std::vector<piece> pieces;              // in order of their least vertex
};
surface_pieces find_pieces(const dmat& verts, const idmat& faces, const std::vector<double>& face_edge);

// Per piece: whether it is the piece of the nearest vertex to none of
// `points` (3 x n, lying on the surface, as the vertices of a remeshing):
// the pieces the remeshing lost.
std::vector<char> pieces_missed(const dmat& verts, const idmat& faces, const surface_pieces& p, const dmat& points);

// A slit of zero width: boundary vertices of distinct ids at one place (a
// vertex split into two coincident copies, the edges between its copies'
// faces doubled into boundary). `a` < `b` the first such pair, `a_from`,
// `a_to` the other ends of a's two boundary edges (the slit's edge chain
// runs a_from - a - a_to and back through b), `pairs` how many such pairs
// there are; pairs == 0 when there is none.
struct zero_width_slit {
  std::size_t pairs = 0;
  std::size_t a = 0, b = 0, a_from = 0, a_to = 0;
};
zero_width_slit find_zero_width_slit(const dmat& verts, const idmat& faces);

}  // namespace morse
}  // namespace tolv
