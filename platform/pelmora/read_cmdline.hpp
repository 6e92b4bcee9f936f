#pragma once
// Fills an option tree from "name=value" command-line arguments.
#include <boost/property_tree/ptree.hpp>

namespace pelmora {

// Puts each argument "name=value" (split at the first '=') at the path
// "name.value"; a name with '.' is a nested path. The last of repeated names
// wins. Arguments without '=' or with an empty name are ignored with a warning
// on the error stream. argv[0] is skipped.
void read_cmdline(int argc, char* argv[], boost::property_tree::ptree& tree);

}  // namespace pelmora
