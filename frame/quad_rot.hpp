#pragma once
// The four quarter-turn rotations of a cross field.
//
// quad_rot[k] is the 2 x 2 rotation by k quarter turns counter-clockwise,
// stored column by column: rows (cos k*90, -sin k*90) and (sin k*90,
// cos k*90). So quad_rot[1] = (0, 1, -1, 0) turns (x, y) into (-y, x);
// quad_rot[j] * quad_rot[k] = quad_rot[(j + k) mod 4] and the transpose of
// quad_rot[k] is quad_rot[(4 - k) mod 4].
//
// A frame F = [u v] (3 x 2) times quad_rot[k] relabels its cross:
// k = 1 gives [v, -u], k = 2 [-u, -v], k = 3 [-v, u].
//
// The table is a compile-time constant and cannot be written to. Code that
// needs a checked lookup (a k that may be out of range) uses
// tolv::surf_frame::quad_surf_jump::rot (frame/surface_jump_type.hpp).

namespace tolv {
namespace surf_frame {

inline constexpr double quad_rot[4][4] = {
    {1.0, 0.0, 0.0, 1.0},
    {0.0, 1.0, -1.0, 0.0},
    {-1.0, 0.0, 0.0, -1.0},
    {0.0, -1.0, 1.0, 0.0},
};

}  // namespace surf_frame
}  // namespace tolv
