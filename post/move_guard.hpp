#pragma once
// Vertex moves of smoothing and quality improvement that never make a face
// worse. A face's quality is the smallest scaled Jacobian of its corners,
// measured twice: against the face's own normal, and against its own normal
// from before the moves, which catches a face that turns inside out although
// its own normal turns with it. A move is taken when no face around it that
// is at or above a small floor (0.01) falls below it in either measure: no
// move makes a poor or inverted face out of a sound one. Faces already below
// the floor (as the extraction may give them) are left to the moves, which
// mostly mend them. Otherwise the vertices of the offending faces retry half
// their step, then a quarter and an eighth, and at last keep their old
// positions.
#include "matrix/matrix.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace tolv {
namespace morse {

// Quality of a face: the minimum over its corners of the turn (e_prev x
// e_next) projected on a unit normal, over the product of the two edge
// lengths (the scaled Jacobian); own: on the face's own normal (Newell's),
// reference: on a given normal.
struct face_quality {
  double own, reference;
};

// The face of corners ids[0 .. k-1] of the positions P (3 per vertex) against
// the unit reference normal n (for a zero n, reference = own). Both are 0 for
// an edge of (nearly) zero length.
face_quality quality_of_face(const double* P, const unsigned long* ids, std::size_t k, const double n[3]);

class move_guard {
 public:
  // faces: corner ids; face f has the corners ids[start[f] .. start[f + 1]).
  // Every id must be below nv; ids must outlive the guard.
  move_guard(const unsigned long* ids, std::vector<std::size_t> start, std::size_t nv);
  // Quads: four ids per quad.
  static move_guard of_quads(const pelmora::matrix::matrix<unsigned long>& Q, std::size_t nv);

  // Which way the faces of vertex v look at the positions P: the unit sum of
  // their own normals (zero for a vertex of no face).
  void facing(const double* P, std::size_t v, double out[3]) const;

  // Where vertex v lies after the fraction t (0 < t <= 1) of its step, into
  // out; false when that position is refused.
  using step_fn = std::function<bool(std::size_t v, double t, double* out)>;

  // old: positions before the moves; next: positions after them, equal to
  // old except where this writes. moving: the vertices to move, ascending.
  // Long lists of steps, checks and retries run in parallel; each vertex's
  // step and each face's check depend only on their own entries and the
  // retries go in rounds, so the result does not depend on the thread count.
  // Returns the number of moving vertices that keep their old position.
  std::size_t settle(const double* old, double* next, const std::vector<unsigned long>& moving,
                     const step_fn& step) const;

 private:
  const unsigned long* ids_;
  std::vector<std::size_t> start_;
  // Faces of every vertex in compressed rows, ascending.
  std::vector<std::size_t> vert_start_, vert_faces_;
};

}  // namespace morse
}  // namespace tolv
