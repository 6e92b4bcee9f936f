#pragma once
// Feature-line file read as segment lists, for the smoothing tools.
#include <cstddef>
#include <string>
#include <vector>

namespace tolv {
namespace io {

namespace read_feature_lines_code {
constexpr int unreadable = 15;  // the file cannot be opened or read
}  // namespace read_feature_lines_code

// One entry per polyline of the file, holding its segments as vertex pairs:
// q0 q1 q1 q2 ... for k >= 2 vertices, empty for k = 0 or 1. Prints the
// polyline and segment counts. Returns 0, or 15 when the file cannot be opened
// or read (output untouched).
int read_feature_lines(const std::string& file, std::vector<std::vector<size_t>>& segments);

}  // namespace io
}  // namespace tolv
