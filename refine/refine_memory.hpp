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

// Bytes the pipeline takes per input face (the periodic field, the
// parameterisation and the extraction: 7.3 KB per face measured at 400 000
// faces, 9 KB at 25 000) and per face that refining the surface to 0.5 in
// the frame metric adds (the singular region is refined so and solved again;
// measured at the finest scale of the shared fields, where the region is a
// small part of the surface, the whole estimate is 1.2 to 3 times the peak).
constexpr double pipeline_bytes_per_face = 8192, pipeline_bytes_per_added_face = 2048;
// What the pipeline holds whatever the mesh: the solver libraries' and the
// threads' working buffers, which an address-space or data limit counts
// before they are touched (bumpy under a 512 MiB data limit needed this on
// top of its faces).
constexpr double pipeline_fixed_bytes = 192.0 * 1024 * 1024;

// The pipeline's estimate, before its work starts: its input faces, and the
// faces of the whole surface (frames already multiplied by scale) refined to
// 0.5; refuses, naming the option scale and the least scale that fits, when
// it exceeds max_bytes.
bool pipeline_memory_fits(const tri_mesh& mesh, const dmat& scaled_frames, double scale, double max_bytes);

// Whether the memory that a setting needs fits in max_bytes. bytes_at(x) is
// the estimate for the option's value x and must not grow when x does (a
// threshold, a scale). Fits: true. Else one line on the error stream naming
// the option, its value, the estimate, the limit and the least value that
// fits (found by bisection), and false.
bool refinement_fits(const std::string& option, double value, const std::function<double(double)>& bytes_at,
                     double max_bytes);

}  // namespace morse
}  // namespace tolv
