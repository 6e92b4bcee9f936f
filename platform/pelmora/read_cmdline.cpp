/*
 * Fills the option tree from "name=value" arguments, one entry per argument at "name.value".
 */
#include "platform/pelmora/read_cmdline.hpp"

#include <iostream>
#include <string>

namespace pelmora {

void read_cmdline(int argc, char* argv[], boost::property_tree::ptree& tree)
{
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    const std::string::size_type eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) {
      std::cerr << "-- [ WARNING ] ignored argument: " << arg << std::endl;
      continue;
    }
    // Split at the first '=', so "a=b=c" stores "b=c" under "a.value".
    tree.put(arg.substr(0, eq) + ".value", arg.substr(eq + 1));
  }
}

}  // namespace pelmora
