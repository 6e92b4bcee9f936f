#pragma once
// What the regular quads around the singular region ask of it.
//
// A connected set of region quads (a patch) that is a disk inside the surface
// meets the regular quads along its rim. For every rim vertex to end with
// four quads, the g regular quads there fix the angle the patch must fill:
// 4 - g right angles. Walked round with those turns, one grid step per rim
// edge, the rim turns four right angles in all and closes unless the patch
// holds a singularity of the grid: a net turn other than four needs irregular
// vertices inside (a cone, as at a field singularity), and a rim that turns
// four but does not close encloses a dislocation of the integer grid, which
// no meshing of the patch removes: it costs a valence 3-5 pair unless the
// cleanup after the merge cancels it against another.
#include <cstddef>

#include "matrix/matrix.hpp"

namespace tolv::morse {

struct region_rim_census {
  std::size_t patches = 0;       // connected sets of region quads (across edges)
  std::size_t cones = 0;         // rims turning other than four right angles
  std::size_t dislocations = 0;  // rims turning four that do not close
  std::size_t closed = 0;        // rims that close: the grid asks no irregular vertex there
  std::size_t forced = 0;        // irregular vertices the rims call for
  // The unread patches by the first reason met, and the quads they hold:
  // a vertex on the boundary or at an end or meeting point of feature
  // lines; not a disk (holes, or a rim through a vertex twice); a rim
  // vertex shared with another patch or with no turn a grid allows (over
  // three regular quads). A patch that a feature line crosses or runs
  // along is read: a vertex inside a line wants four quads.
  std::size_t at_line_end = 0, not_disk = 0, beside_patch = 0;
  std::size_t quads_read = 0, quads_at_line_end = 0, quads_not_disk = 0, quads_beside_patch = 0;

  // Patches not read: not a disk, on the boundary or at a line's end or
  // meeting point, or beside another patch.
  std::size_t unread() const { return at_line_end + not_disk + beside_patch; }
};

// Q: 4 x m quads, consistently oriented; QF: 2 x e feature edges. Quads from
// column `first` on are region quads. A cone rim turning t right angles
// calls for ceil(|t - 4| / 2) irregular vertices, a dislocation for two.
// Linear in the quads (after one sort of their edges).
region_rim_census census_region_rims(const pelmora::matrix::matrix<std::size_t>& Q,
                                     const pelmora::matrix::matrix<std::size_t>& QF, std::size_t first);

}  // namespace tolv::morse
