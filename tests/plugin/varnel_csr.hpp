#pragma once
// Small compressed-sparse-row matrices for the varnel tests.
#include <vector>

namespace varnel_test {

struct csr_matrix {
  int rows = 0;
  std::vector<double> values;
  std::vector<int> columns;
  std::vector<int> offsets{0};
};

// Every entry of a dense matrix, zeros included, so that a zero matrix keeps
// its structure.
inline csr_matrix from_dense(const std::vector<std::vector<double>>& dense)
{
  csr_matrix m;
  m.rows = static_cast<int>(dense.size());
  for (const auto& row : dense) {
    for (int c = 0; c < static_cast<int>(row.size()); ++c) {
      m.columns.push_back(c);
      m.values.push_back(row[c]);
    }
    m.offsets.push_back(static_cast<int>(m.columns.size()));
  }
  return m;
}

// The 1-D Laplacian with Dirichlet ends: 2 on the diagonal, -1 beside it.
inline csr_matrix laplacian_1d(int n)
{
  csr_matrix m;
  m.rows = n;
  for (int r = 0; r < n; ++r) {
    for (int c = r - 1; c <= r + 1; ++c) {
      if (c < 0 || c >= n) continue;
      m.columns.push_back(c);
      m.values.push_back(c == r ? 2.0 : -1.0);
    }
    m.offsets.push_back(static_cast<int>(m.columns.size()));
  }
  return m;
}

}  // namespace varnel_test
