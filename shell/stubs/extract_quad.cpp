// Placeholder that no program name selects.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::extract_quad(boost::property_tree::ptree&)
{
  std::cerr << " [ WARNING ] NOT Implemented !!!" << std::endl;
  return 1;
}
