// Stand-in until the program "curl_correct" is built.
#include "shell/programs.hpp"

#include <iostream>

int tolv::morse::curl_correct(boost::property_tree::ptree&)
{
  std::cerr << "# [ ERROR ] curl_correct is not built yet" << std::endl;
  return 1;
}
