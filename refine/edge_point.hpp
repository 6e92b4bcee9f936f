#pragma once
// A point of a traced iso-line path, as the quad extraction writes it and the
// mesh splitter reads it.
#include <cstddef>

namespace tolv {
namespace morse {

// (u, v) in the chart of face code / 4; code % 4 is the local edge of that
// face holding the point (edge k runs from corner k to corner (k + 1) % 3),
// or 3 for a point inside the face.
struct edge_point {
  double u = 0;
  double v = 0;
  std::size_t code = 0;
};

}  // namespace morse
}  // namespace tolv
