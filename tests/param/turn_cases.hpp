#pragma once
// Five seam edges over 14 cut vertices for the tests of the transition
// builders; each has side 0 (−1, 0):
//   B (0, 1, 2, 3):     side 1 (0, −1), turn 1 exactly;
//   C (4, 5, 6, 7):     side 1 (−1, −1)/√2, turns 0 and 1 equally far (0.765);
//   D (8, 9, 10, 11):   side 1 (0, −1.05), turn 1 exactly in direction but the
//                       lengths 5 % apart;
//   E (12, 13, 12, 13): both sides of length 0;
//   F (12, 13, 12, 3):  side 0 of length 0.
#include <cmath>
#include <vector>

#include "param/seam_residuals.hpp"

namespace param_test {

inline const double kHalfRoot = std::sqrt(0.5);
inline const std::vector<double> kTurnUv = {0, 0, 5, 5, 1, 0, 5, 6,     0, 2, 7, 7, 1, 2, 7 + kHalfRoot, 7 + kHalfRoot,
                                            0, 4, 9, 9, 1, 4, 9, 10.05, 3, 3, 4, 4};
inline const tolv::morse::cut_edge kTurnB = {0, 1, 2, 3}, kTurnC = {4, 5, 6, 7}, kTurnD = {8, 9, 10, 11},
                                   kTurnE = {12, 13, 12, 13}, kTurnF = {12, 13, 12, 3};
const size_t kTurnNx = 28;

}  // namespace param_test
