// Stand-in until the program "quad_post" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::quad_postprocess(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] quad_post is not built yet" << std::endl;
  return 1;
}
