#pragma once
// How much a refinement in the frame-field metric would give, estimated
// before it starts from the edge lengths in the frames, so that a setting
// that would exhaust memory is refused in one line instead of running out.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "refine/refine_types.hpp"

namespace tolv {
namespace morse {

// Bytes a refinement takes per face it gives: vertices, faces, corner (u, v),
// roots, the directed-edge map and the queue while it runs, the written lists
// and their files' text after it (measured: about 500 bytes on 0.5 million
// faces of subdivide_mesh_with_ff, whole process).
constexpr double refine_bytes_per_face = 600;

// The longest edge of every face in its own frame (frames 6 x nf), as the
// refinement measures it; 0 for a face whose frame cannot measure (the
// refinement refuses those on its own).
std::vector<double> longest_frame_edges(const std::vector<double>& verts, const std::vector<size_t>& faces,
                                        const dmat& frames);
std::vector<double> longest_frame_edges(const tri_mesh& mesh, const dmat& frames);

// Faces that splitting every edge of the flagged faces (all faces when flags
// is empty) down to eps gives, with longest the lengths above measured at
// `length_scale` times their given size: a flagged face whose longest edge
// measures r eps becomes about 2 r^2 faces (at least 1); other faces stay.
// With graded, the refinement near feature lines, which splits only edges
// with an end on a feature or boundary vertex, so that the faces grow finer
// towards the line: about r (1 + log2 r) faces (measured on the CAD parts of
// the shared data: up to 3 times what the refinement gives).
double refined_face_estimate(const std::vector<double>& longest, const std::vector<char>& flags, double eps,
                             double length_scale = 1.0, bool graded = false);

// The pipeline's memory, from what it will work on: the mesh after the
// refinement near feature lines, on which the field is solved (about the
// faces that refinement gives), the singular region refined to 0.5 in the
// frame metric, which is at most 0.75 of the faces the refinement leaves
// whole and half of those it splits (each counted 2 r^2), twice
// the refined mesh plus eight faces a quad, and the faces near feature lines,
// the boundary and the field's singular vertices so refined plus 100 faces
// (more on a mesh much finer than the quads) a singular vertex and 2000 for
// the rest; and the pre-refinement's mesh, every face its own chart, about
// two faces a quad, which holds far less per face than the solves (no
// factor of a field's matrix). Measured on the shared fields and CAD parts
// at 1 to 3 mean edges, bumpy at scale 0.02 and the dragon's levels at scale
// 3.6 (whole processes, two threads): the peak less what the process held
// before the work is 2.65 KiB a face of the first two at most and 1.5 KiB a
// face of the pre-refinement, beyond a fixed part that the libraries and the
// solver take on first use: PETSc's libraries and MPI only when a field
// system is larger than direct_max_unknowns (its steps go to conjugate
// gradients), which the estimate supposes when the field's mesh or the
// region may have more than a quarter of that many vertices.
struct pipeline_memory_terms {
  double faces = 0;                 // input faces
  double verts = 0;                 // input vertices
  double direct_max_unknowns = 0;   // the largest system solved by a factor (4 unknowns a vertex)
  std::vector<double> longest;      // longest frame edge of each face (longest_frame_edges)
  std::vector<char> near_features;  // faces with a corner on a feature line or the boundary
  std::vector<char> near_singular;  // faces with a corner on a singular vertex of the frames
  double singular_vertices = 0;
  double quads = 0;  // metric area of the surface in quads
  // The long faces are refined to quads sized curl-free on a field without
  // singular vertex: a singular region is left only where feature lines
  // cross the grid off its axes, within half the graded refinement (pipe at
  // 1 to 3 mean edges: none, 88 MiB peaks, where the general bound planned
  // 248 MiB).
  bool sized_long_faces = false;
  // A remeshing after the first: it starts beside the results the rounds
  // before it keep (the last one's refined mesh, frames and quads) and the
  // blocks the allocator holds among them.
  bool later_round = false;
};
// (2.8 KiB while the solvers held a weight per row and a small object per
// vertex's unit rows: 0.1 to 0.15 KiB a face; joint at 2 mean edges was then
// planned at 2.03 times its peak.)
constexpr double pipeline_bytes_per_face = 2.65 * 1024;
// The pre-refinement's mesh, about two faces a quad and no factor of a
// field's matrix: bumpy at scale 0.02 (about 390 000 quads on 2 496 faces)
// peaked there at 910 MiB above what it held, 1.17 KiB a face; with freed
// large blocks no longer kept beside the heap's growth, the run peaks at
// 827 MiB, and 1.3 KiB a face planned it at 2.04 times that. The mesh is
// freed before the region's solve (the run then peaks at 632 MiB): its
// phase is planned apart from the field's and the region's, the largest of
// the three counting (added to the region's, it planned 2.6 times the peak).
constexpr double pipeline_bytes_per_quad_face = 1.2 * 1024;
// While the region is refined and solved, the field's mesh holds less a
// face than while its own field is solved (its systems are gone): the
// peak less what the process held before, on pinion at 2 and 3 mean edges
// (13 400 faces planned for the field's mesh, 24 700 for the region) is
// 101 MiB, 2.1 KiB a face of the field's mesh beside 2.8 a face of the
// region; planned at 2.8 for both, pinion at 1 mean edge (a region of
// 0.4 of its bound) and vase at 1 were planned at 2.2 and 2.1 times their
// peaks.
constexpr double region_field_bytes_per_face = 2.1 * 1024;
// The fixed part: the libraries and the solver's own (peaks of small runs
// whose steps all go to a factor: bumpy at 3 mean edges 23 MiB, lilium at 2
// 46 MiB, 0.3 and 0.7 MiB above what the estimate plans without it), and
// PETSc's libraries and MPI (small runs' peaks 25 to 30 MiB higher with
// them: rotor at 1 mean edge 88 against 57 MiB).
constexpr double pipeline_fixed_bytes = 8.0 * 1024 * 1024;
constexpr double pipeline_petsc_bytes = 35.0 * 1024 * 1024;
// What a later remeshing starts beside (later_round), measured as the
// process's resident memory after a trim of the C library's heap at the
// start of each later round against the first's: 4.5 MiB horsers at 1 mean
// edge (6 000 faces), 5.6 helmet at 3 (its field's mesh 7 200 faces), 10
// the dragon at 2 (25 000), 11 blade at 3 (16 700); blade's second round
// peaked at 120.7 MiB where 117.6 were planned without it.
constexpr double later_round_bytes = 4.0 * 1024 * 1024;
constexpr double later_round_bytes_per_face = 0.45 * 1024;
// A later remeshing whose region is far larger than its field's mesh (more
// than later_region_field_share times its faces) does not fit that excess
// into the blocks the rounds before it left free, and grows by about
// later_region_bytes_per_face a face of it beyond the region's own: helmet
// at 2 and 3 mean edges (four and five remeshings on frames halved round
// folds, regions of 42 000 and 47 000 faces on field meshes of 8 400 and
// 8 000) started their last rounds 69 MiB above what the first held and
// peaked at 1.06 and 1.13 times a plan without it.
constexpr double later_region_field_share = 2.8;
constexpr double later_region_bytes_per_face = 1.8 * 1024;

// The field's eigenvector start factors its system by CHOLMOD whatever the
// bound (the nonlinear steps again up to direct_max_unknowns): about
// n log2 n entries for n unknowns on a surface mesh, more on a dense even
// mesh than on the graded refinement of a CAD part's long faces (entries
// over n log2 n: blade 9.2, eight 8.6, holes 4.8, dragon 4.4, pipe 3.9).
// Counted at 9.2 n log2 n of the given mesh's unknowns, blade's fill (at
// 10, the 400 000-face dragon level at 3 mean edges, whose plan is its
// factor's, was planned at 2.03 times its 1.48 GB peak) and 4.5 of those the
// refinement adds, 10 bytes an entry (its values, indices and the permuted
// copy of the matrix), beside the field's mesh at the per-face figure; the
// region, refined after the field, at the per-face figure instead when
// larger (blade at 2 mean edges: 36 440 unknowns, 5.0 million entries,
// 110 MiB peak in the eigenvector start, 86 planned without the factor).
constexpr double factor_bytes_per_entry = 10;
constexpr double factor_fill_given = 9.2;
constexpr double factor_fill_added = 4.5;
// The factor's bytes for a system of `unknowns`, of which `input_unknowns`
// (4 a vertex) are the given mesh's.
double field_factor_bytes(double input_unknowns, double unknowns);

// The bound above on the refined singular region's faces, with every frame
// length multiplied by length_scale.
double pipeline_region_bound(const pipeline_memory_terms& t, double length_scale);

// Before the field is solved the region's size is not known: pinion at 1
// and 2 mean edges have alike bounds (29 200 and 24 700 faces) and regions
// of 11 900 and 23 900. The plan before the work counts this share of the
// bound, and the region is planned again from its own faces once the field
// has made it (pipeline_memory_plan::region_fits).
constexpr double likely_region_share = 0.5;

// Once known, the region's faces as estimated (each split face 2 r^2) count
// 1.3 to 1.9 times the refined region on the CAD parts, 0.9 to 1.1 on
// fields much finer than the quads; they are planned at most at this share
// of the bound, which a region can pass (part at 3 mean edges: 1.19 times).
// Pinion at 2 and 3 mean edges, planned at the bound, were 1.02 and 1.05
// times their peaks. Helmet, its web of short lines sized, passes it
// further: at 2 mean edges a region of 36 121 refined faces, 1.58 times its
// bound (at 1.5 the plan came to 0.80 of its peak at 2 and 0.83 at 3 mean
// edges; at 2, 1.00 to 1.02 of it at 2, below it under load as the threads'
// arenas vary; at 2.25, 1.10 and 1.13).
constexpr double known_region_bound_share = 2.25;

// The bytes the pipeline adds to what the process holds, with every frame
// length multiplied by length_scale, for a refined singular region of
// region_faces faces, at most known_region_bound_share of its bound (below
// 0: likely_region_share of the bound).
double pipeline_work_bytes(const pipeline_memory_terms& t, double length_scale, double region_faces = -1);

// The pipeline's plan of a remeshing, checked twice: before its work starts
// (fits) and once its field has given the singular region (region_fits).
struct pipeline_memory_plan {
  pipeline_memory_terms terms;  // of the frames as scaled
  double limit = 0;             // max_bytes
  double held = 0;              // what the process held before the work

  // Before the work: the bytes the run adds to what the process holds
  // (frames already multiplied by scale, feature edges 2 x k), the region at
  // its likely share; refuses, naming the option scale and the least scale
  // that fits, when they exceed max_bytes. Else one line with the plan on
  // the output stream. direct_max_unknowns and later_round: as in
  // pipeline_memory_terms (0: every field system loads PETSc).
  bool fits(const tri_mesh& mesh, const dmat& scaled_frames, const idmat& feature_edges, double scale, double max_bytes,
            bool sized_long_faces = false, double direct_max_unknowns = 0, bool later_round = false);

  // Once the field is solved: the plan again with the singular region of
  // region_faces faces, about refined_faces once refined. Beyond the limit,
  // one line naming max_memory, the plan and the limit on the error stream,
  // and false; else one line with the plan (beyond what the process held
  // before the work) on the output stream.
  bool region_fits(double region_faces, double refined_faces) const;

 private:
  // The plan's line, `need` bytes beyond what was held, left open for the
  // caller to end.
  void print_plan(double need) const;
};

// Whether the memory that a setting needs fits in max_bytes. bytes_at(x) is
// the estimate for the option's value x and must not grow when x does (a
// threshold, a scale). Fits: true. Else one line on the error stream naming
// the option, its value, the estimate, the limit and the least value that
// fits (found by bisection, on least_bytes_at when given: an estimate at
// least as high), and false.
bool refinement_fits(const std::string& option, double value, const std::function<double(double)>& bytes_at,
                     double max_bytes, const std::function<double(double)>& least_bytes_at = {});

}  // namespace morse
}  // namespace tolv
