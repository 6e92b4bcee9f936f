#pragma once
// Singular vertices of a face frame field on a triangle mesh: vertices whose
// quarter-turn jumps around them do not sum to 0 modulo 4 (boundary vertices
// never count).
#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tolv {
namespace morse {

// Number of singular vertices of the frames F (6 x nf) with the feature
// edges FL (2 x E; pairs that are no mesh edge are skipped) kept as such;
// index receives the index of every vertex (0 regular). tolv::INVALID_NUM
// after the failing step's message when a face normal cannot be built, the
// jump types or vertex indices fail, or F does not hold one frame per face.
std::uint64_t get_ff_sing(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& F,
                          const pelmora::matrix::matrix<unsigned long>& FL, std::vector<std::uint64_t>& index);

// count = get_ff_sing(...), printed as "-- ff sing: ". 0, or 1 with an error
// line when the count failed. The report prefix is not used.
int frame_report(const tolv::tri_mesh& mesh, const pelmora::matrix::matrix<double>& F,
                 const pelmora::matrix::matrix<unsigned long>& FL, std::uint64_t& count,
                 const std::string report_prefix);

// The failure code of frame_report.
namespace frame_report_code {
constexpr int singularities = 1;  // the singularity count failed
}  // namespace frame_report_code

}  // namespace morse
}  // namespace tolv
