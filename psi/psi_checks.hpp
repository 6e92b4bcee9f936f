#pragma once
// Input-size checks shared by the periodic-field operations: an input
// shorter than the mesh needs is refused with one line and status 1 instead
// of being read out of range.
#include <cstddef>
#include <iostream>

namespace tolv {
namespace morse {

namespace psi_input_code {
constexpr int too_small = 1;  // an input smaller than the mesh needs
}  // namespace psi_input_code

namespace detail {

inline int too_small(const char* op, const char* what, size_t have, size_t need)
{
  std::cerr << "-- [ ERROR: " << op << " ] " << have << " " << what << " given, the mesh needs " << need << "."
            << std::endl;
  return psi_input_code::too_small;
}

}  // namespace detail
}  // namespace morse
}  // namespace tolv
