// Stand-in until the program "quad_info" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::quad_info(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] quad_info is not built yet" << std::endl;
  return 1;
}
