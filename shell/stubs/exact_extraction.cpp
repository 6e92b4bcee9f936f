// Stand-in until the program "exact_extraction" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::exact_extraction(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] exact_extraction is not built yet" << std::endl;
  return 1;
}
