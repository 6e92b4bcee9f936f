// Stand-in until the program "pipeline" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::tessaline(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] pipeline is not built yet" << std::endl;
  return 1;
}
