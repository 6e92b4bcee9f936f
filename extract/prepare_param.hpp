#pragma once
// The parameterisation that the extraction starts from.
#include <boost/property_tree/ptree.hpp>

#include "mesh/mesh_types.hpp"

namespace tolv {
namespace morse {

// The cut-mesh parameterisation of the mesh: read from the pm file `in_pm`,
// or else built by the spanning-tree parameterisation from the per-vertex
// (u, v) of the matrix binary file `in_uv` (2 x nv). "", "null" and "none"
// mean not given. Returns 0; 3839 the pm file cannot be read (or holds a
// value that is not finite or beyond 2^30); 3842 the uv file cannot be read,
// is not 2 x nv or holds such a value; 3843 the parameterisation fails; 1
// when neither file is given (one line on the error stream).
int prepare_param(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const idmat& feature_edges,
                  const dmat& frames, dmat& cut_uv, idmat& cut_faces);

// The failure codes of prepare_param.
namespace prepare_param_code {
constexpr int read_pm = 3839;           // in_pm cannot be read or is out of range
constexpr int read_uv = 3842;           // in_uv cannot be read or is out of range
constexpr int parameterisation = 3843;  // the parameterisation of in_uv
constexpr int no_input = 1;             // neither in_pm nor in_uv names a file
}  // namespace prepare_param_code

}  // namespace morse
}  // namespace tolv
