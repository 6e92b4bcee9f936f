// The table of tessaline-tools programs. Add one row per program.
#include "shell/dispatch.hpp"

#include "param/local_reconstruction_and_packing.hpp"
#include "psi/extract_dual.hpp"
#include "psi/make_node_cons.hpp"
#include "psi/pgp.hpp"
#include "report/extract_AME.hpp"
#include "report/param_distortion.hpp"

namespace tolv::shell {

const std::vector<program_entry>& tool_programs()
{
  static const std::vector<program_entry> tools = {
      {"pgp", tolv::morse::PGP, "tolv::morse::PGP"},
      {"make_node_cons", tolv::morse::make_node_cons, "tolv::morse::make_node_cons"},
      {"extract_dual", tolv::morse::extract_dual, "tolv::morse::extract_dual"},
      {"local_reconstruction_and_packing", tolv::morse::local_reconstruction_and_packing,
       "tolv::morse::local_reconstruction_and_packing"},
      {"param_distortion", tolv::morse::param_distortion, "tolv::morse::param_distortion"},
      {"extract_AME", tolv::morse::extract_AME, "tolv::morse::extract_AME"},
      {"get_quality_diagram_with_table", tolv::morse::get_quality_diagram_with_table,
       "tolv::morse::get_quality_diagram_with_table"},
  };
  return tools;
}

}  // namespace tolv::shell
