#pragma once
// Input-size checks shared by the periodic-field operations: an input
// shorter than the mesh needs is refused with one line and status 1 instead
// of being read out of range.
#include <cstddef>
#include <iostream>

namespace tolv {
namespace morse {
namespace detail {

inline int too_small(const char* op, const char* what, size_t have, size_t need)
{
  std::cerr << "-- [ ERROR: " << op << " ] " << have << " " << what << " given, the mesh needs " << need << "."
            << std::endl;
  return 1;
}

}  // namespace detail
}  // namespace morse
}  // namespace tolv
