#pragma once
// Two tools programs around the cut-mesh refinement subdivide_region
// (subdivide_region.hpp):
// - "subdivide_mesh_with_region" refines the invalid region (folded faces
//   and faces on seams whose sides disagree) of a cut-mesh parameterisation
//   and writes the refined mesh, a (u, v) per vertex, the flag of the input
//   vertices, frames, feature lines and the four psi components as VTK files;
// - "subdivide_mesh_with_ff" refines every face in the frame-field metric
//   with the threshold thres and writes mesh, frames and feature lines.
// Options, files and failure codes are in docs/tools.md.
#include <boost/property_tree/ptree.hpp>

namespace tolv {
namespace morse {

int subdivide_mesh_with_region(boost::property_tree::ptree& pt);
int subdivide_mesh_with_ff(boost::property_tree::ptree& pt);

}  // namespace morse
}  // namespace tolv
