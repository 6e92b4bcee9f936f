// Stand-in until the program "subdivide_with_near_fl" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::subdivide_mesh_with_near_feature(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] subdivide_with_near_fl is not built yet" << std::endl;
  return 1;
}
