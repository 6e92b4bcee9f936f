#pragma once
// The Morse-Smale quad extraction run on a whole triangle mesh with a given
// per-vertex scalar, outside the pipeline.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <vector>

namespace tolv {
namespace morse {

// Options: `in_mesh` (required), `in_fl` ("null"), `in_psi` ("none"), `in_cc`
// ("none"; wins over `in_psi`), `out_quad` (required). The scalar is the
// Morse function file `in_cc` or row 0 of the psi `in_psi`, one value per
// vertex; the mesh boundary stays fixed. Writes the quads over all triangle
// vertices to `out_quad`, their feature edges to `out_quad`.fl and
// `out_quad`_fl.vtk. 0; 1 no scalar, a scalar of another length than the
// vertex count, or a mesh that cannot be built; 1207 / 1211 the scalar file
// cannot be read; 1228 feature lines; 1240 extraction; 1244 no quad, 1245 an
// edge in more than two quads or run the same way by two (nothing is
// written); 1247, 1255, 1259 the three output files.
int morse_smale_quads(const boost::property_tree::ptree& pt);

// Quad edges whose two ends are both feature vertices (ends of feature pairs),
// each once, smaller id first, in increasing order, appended to out. An
// approximation that says so on the output stream: a quad side between two
// feature lines counts too. Always 0.
int extract_quad_fl(const std::vector<size_t>& feature_pairs, const std::vector<size_t>& quads,
                    std::vector<size_t>& out);

// The failure codes of the program "morse_smale_quads".
namespace morse_smale_code {
constexpr int no_scalar = 1;               // neither in_cc nor in_psi
constexpr int read_mesh = 1;               // the mesh cannot be built
constexpr int scalar_misfit = 1;           // not one scalar per vertex
constexpr int read_cc = 1207;              // the scalar file in_cc
constexpr int read_psi = 1211;             // the psi file in_psi
constexpr int read_feature_lines = 1228;   // the feature lines
constexpr int extraction = 1240;           // the Morse-Smale extraction
constexpr int quad_feature_lines = 1243;   // the quads' feature lines
constexpr int no_quad = 1244;              // no quad to write
constexpr int not_manifold = 1245;         // the quads are not manifold
constexpr int write_quads = 1247;          // writing out_quad
constexpr int write_feature_lines = 1255;  // writing out_quad + ".fl"
constexpr int write_vtk = 1259;            // writing out_quad + "_fl.vtk"
}  // namespace morse_smale_code
}  // namespace morse
}  // namespace tolv
