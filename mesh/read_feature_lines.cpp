/*
 * Converts each polyline read by load_feature_file into its consecutive vertex-id pairs, one list
 * per polyline, and prints the chain and segment counts.
 */
#include "mesh/read_feature_lines.hpp"

#include <iostream>

#include "mesh/read_feature.hpp"

namespace tolv {
namespace io {

int read_feature_lines(const std::string& file, std::vector<std::vector<size_t>>& segments)
{
  std::vector<std::vector<size_t>> lines;
  if (surf_feature::load_feature_file(file, lines) != 0) return read_feature_lines_code::unreadable;
  segments.clear();
  size_t segments_num = 0;
  for (const auto& line : lines) {
    // Added before the size check so a polyline under two vertices still gets an empty entry,
    // keeping entries aligned with polylines.
    segments.emplace_back();
    if (line.size() < 2) continue;
    segments_num += line.size() - 1;
    std::vector<size_t>& pairs = segments.back();
    pairs.reserve(2 * (line.size() - 1));
    for (size_t j = 1; j < line.size(); ++j) {
      pairs.push_back(line[j - 1]);
      pairs.push_back(line[j]);
    }
  }
  std::cout << "-- feature chains: " << lines.size() << std::endl;
  std::cout << "-- feature lines : " << segments_num << std::endl;
  return 0;
}

}  // namespace io
}  // namespace tolv
