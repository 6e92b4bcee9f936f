#pragma once
// Small matrices with known contents for the matrix tests.
#include <vector>

#include "matrix/matrix.hpp"

namespace matrix_test {

using tolv::dmat;

// A rows × cols matrix whose element k (storage order) holds k + 1.
inline dmat counting(int rows, int cols)
{
  dmat m(rows, cols);
  for (int k = 0; k < rows * cols; ++k) m(k) = k + 1;
  return m;
}

inline std::vector<double> elements(const dmat& m) { return std::vector<double>(m.begin(), m.end()); }

}  // namespace matrix_test
