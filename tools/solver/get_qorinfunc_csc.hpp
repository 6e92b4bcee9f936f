#pragma once
// Evaluation of one function at a point into plain arrays: its values, its
// Jacobian in row-compressed form, the Hessian of a scalar function in
// compressed columns, the spread of that Hessian's diagonal, and the values
// of a list of named energy terms. Each builds the pattern it needs, clears
// its outputs and lets the function add into them.
#include "matrix/matrix.hpp"
#include "tools/solver/math_func.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tolv {

typedef qorin::math_func::math_func_t<double, int> qorin_func;

// The failure codes of the functions below.
namespace qorinfunc_code {
constexpr int no_pattern = 1;  // the function gives no pattern of that order
constexpr int too_large = 1;   // too many entries for 32-bit indices
constexpr int hessian = 1;     // get_condition_num: the Hessian
constexpr int names = 1;       // print_energy: not one name per term
}  // namespace qorinfunc_code

// F becomes nf x 1 and holds f(x), row by row; 1 (with a message) when f has
// no value pattern, else 0.
template <typename VAL_TYPE, typename INT_TYPE>
int get_qorinfunc_val(const qorin::math_func::math_func_t<VAL_TYPE, INT_TYPE>& f,
                      const pelmora::matrix::matrix<VAL_TYPE>& x, pelmora::matrix::matrix<VAL_TYPE>& F)
{
  const std::unique_ptr<qorin::math_func::coo_pat<INT_TYPE>> pat(qorin::math_func::patt<INT_TYPE>(f, 0));
  F.resize(static_cast<pelmora::matrix::size_type>(f.nf()));
  if (!pat) return qorinfunc_code::no_pattern;
  qorin::math_func::eval_values_by_row(f, *pat, x.data(), F.data());
  return 0;
}

// The same over vectors: F gets nf entries.
int get_qorinfunc_val(const qorin_func& f, const std::vector<double>& x, std::vector<double>& F);

// The Jacobian row by row (the compressed columns of Jᵀ): row r's variables
// idx[ptr[r]] .. idx[ptr[r+1]-1] with their values in val. Prints "-- nnz: ",
// "-- dense or sparse: " and "-- func.nnz: " lines first. 1 (with a message)
// when f has no Jacobian pattern or too many entries for int pointers.
int get_qorinfunc_gra_csc(const qorin_func& f, const std::vector<double>& x, std::vector<int>& ptr,
                          std::vector<int>& idx, std::vector<double>& val);

// The Hessian of a one-row function in compressed columns (ptr: nx + 1
// entries). For several rows ptr and idx stay zero and val still receives
// the values. 1 (with a message) when f has no Hessian pattern.
int get_qorinfunc_hes(const qorin_func& f, const std::vector<double>& x, std::vector<int>& ptr, std::vector<int>& idx,
                      std::vector<double>& val);

// Smallest and largest absolute diagonal value of the Hessian; without a
// diagonal entry min stays the largest double and max 0.
int get_condition_num(const qorin_func& f, const std::vector<double>& x, double& min, double& max);

// energies[i]: the first value of funcs[i] at x, unweighted (one entry per
// name; a function without rows gives 0).
int cal_energy(const std::vector<std::shared_ptr<qorin_func>>& funcs, const std::vector<double>& weights,
               const std::vector<std::string>& names, const pelmora::matrix::matrix<double>& x,
               std::vector<double>& energies);

// Prints "# Print Energy, " and the title, the number of functions and one
// line per term with its name, energy and weight; 1 (after an error line)
// when the numbers of functions, weights and names differ.
int print_energy(const std::vector<std::shared_ptr<qorin_func>>& funcs, const std::vector<double>& weights,
                 const std::vector<std::string>& names, const pelmora::matrix::matrix<double>& x,
                 const std::string& title);
int print_energy(const std::vector<std::shared_ptr<qorin_func>>& funcs, const std::vector<double>& weights,
                 const std::vector<std::string>& names, const pelmora::matrix::matrix<double>& x,
                 const std::string& title, std::vector<double>& energies);

}  // namespace tolv
