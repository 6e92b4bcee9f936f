#include "psi/flagged_eigen_solver.hpp"

#include <boost/property_tree/ptree.hpp>

#include "tools/solver/eigen_solver.hpp"

#include <cmath>
#include <iostream>

namespace tolv {
namespace morse {

int eigen_solver_with_flag(const psi_func_ptr& energy, double scale, const std::vector<char>& flags,
                           pelmora::matrix::matrix<double>& X)
{
  std::cout << "# [ WARNING ] NOT USE THIS VERSION EIGEN SOLVER !!!" << std::endl;

  // Held components of every vertex by its flag.
  std::vector<size_t> zero_vars;
  zero_vars.reserve(flags.size());
  for (size_t v = 0; v < flags.size(); ++v) {
    switch (flags[v]) {
      case 'o':
      case 's':
        break;
      case 'b':
      case 'f':
        zero_vars.push_back(4 * v + 3);
        break;
      case 'c':
        for (size_t c = 1; c < 4; ++c) zero_vars.push_back(4 * v + c);
        break;
      default:
        std::cerr << "-- [ ERROR ] Unknown type of vert flag: " << flags[v] << std::endl;
        return 1;
    }
  }
  const size_t nx = 4 * flags.size();
  std::cout << "-- new system nx : " << nx - zero_vars.size() << std::endl;

  if (!energy || energy->nx() != nx) {
    std::cerr << "-- [ ERROR ] eigen solver with flag: the energy has " << (energy ? energy->nx() : 0)
              << " variables, " << flags.size() << " vertex flags need " << nx << "." << std::endl;
    return 1;
  }
  if (!(scale >= 0.0) || !std::isfinite(scale)) {
    std::cerr << "-- [ ERROR ] eigen solver with flag: the scale " << scale << " is not a finite number >= 0."
              << std::endl;
    return 1;
  }

  // The normal matrix scale J^T J is s^2 J^T J of the common start with
  // s = sqrt(scale); the common start holds the listed variables at zero and
  // normalises every column of X, and leaves X unchanged when it fails.
  if (eigen_solver(boost::property_tree::ptree(), energy, std::sqrt(scale), zero_vars, X) != 0) return 1;
  std::cout << "-- set zero term : " << zero_vars.size() << std::endl;
  return 0;
}

}  // namespace morse
}  // namespace tolv
