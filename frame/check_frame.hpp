#pragma once
// In-place checks of a face frame field (6 x nf) against the face normals
// (3 x nf).
#include <cstddef>
#include <string>

#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_frame {

namespace check_frame_code {
constexpr int short_field = 1;  // the field has fewer faces than the normals
constexpr int short_u = 73;     // check_frame_and_adjust: a u shorter than 1e-6
constexpr int short_v = 79;     // check_frame_and_adjust: a v shorter than 1e-6
}  // namespace check_frame_code

// Makes every frame a right-handed orthonormal tangent frame that keeps the
// direction of v: u = v x n, v = n x u, both unit. Returns 0; 73 when a u and
// 79 when a v is shorter than 1e-6 (earlier faces stay adjusted); 1 when the
// field has fewer faces than the normals.
int check_frame_and_adjust(const pelmora::matrix::matrix<double>& normals, pelmora::matrix::matrix<double>& frame);

// Orients each frame so that (u x v) . n >= 0 (exchanging u and v) and
// projects u and v into the tangent plane, without normalising them. Prints
// the number of projected directions. Returns 0; 1 when the field has fewer
// faces than the normals.
int check_and_adjust_nonortho_frame(const pelmora::matrix::matrix<double>& normals,
                                    pelmora::matrix::matrix<double>& frame);

// Exchanges the two directions of every frame whose (u x v) points against
// its face's normal (the face's corner order, faces 3 x nf ids into verts
// 3 x nv): the cross they span stays the same, and every frame turns the way
// the faces do, as the quarter-turn jumps and the per-face (u, v) offsets
// both assume. Frames of faces without area, and frames whose (u x v) lies
// in the face, are left as they are. Returns how many frames were exchanged.
std::size_t orient_frames_with_faces(const pelmora::matrix::matrix<double>& verts,
                                     const pelmora::matrix::matrix<std::size_t>& faces,
                                     pelmora::matrix::matrix<double>& frame);

// Turns every frame that a face turned over against its neighbours makes
// left-handed into the face's plane, by the least rotation that takes the
// one normal to the other: the frame's (u x v) points against its face's
// normal (n, from the corner order of faces 3 x nf into verts 3 x nv), with
// a cosine between them below 0 and above -0.99 (its plane leans from the
// face's), and along the normal round the face (the sum of its corners'
// area-weighted normals). Such a face then carries its neighbours' cross,
// with the lengths and the angle of its directions kept, where exchanging
// the directions would mirror the cross against the neighbours'. Frames in
// their face's plane, frames left-handed round the face too (a field
// written for the other side), frames of faces without area and frames
// with parallel directions are left as they are. Returns how many frames
// were turned.
std::size_t lay_turned_over_frames(const pelmora::matrix::matrix<double>& verts,
                                   const pelmora::matrix::matrix<std::size_t>& faces,
                                   pelmora::matrix::matrix<double>& frame);

// Refuses a face frame field (6 x nf) that cannot steer a parameterisation:
// a value or a direction length that is not finite, a direction not longer
// than 1e-6 times the mean direction length (or of length 0), or two
// directions whose angle has |sin| below 1e-6. Prints one line naming the
// file, the first such face and how many there are, and returns false then.
bool frames_usable(const pelmora::matrix::matrix<double>& frame, const std::string& file);

}  // namespace surf_frame
}  // namespace tolv
