// The table of tessaline-tools programs. Add one row per program.
#include "shell/dispatch.hpp"

namespace tolv::shell {

const std::vector<program_entry>& tool_programs()
{
  static const std::vector<program_entry> tools = {
  };
  return tools;
}

}  // namespace tolv::shell
