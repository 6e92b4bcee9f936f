// Stand-in until the program "psi_simple" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::build_psi_simple(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] psi_simple is not built yet" << std::endl;
  return 1;
}
