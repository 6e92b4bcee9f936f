#pragma once
// Re-optimisation of the singular region's scalar: the periodic field is
// solved again on the region mesh, its split-boundary vertices held at their
// scalar values, and component 0 of the result (cos(pi u) cos(pi v)) becomes
// the new scalar; corners of the outer boundary and the feature lines are
// pushed to +-1.1.
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"
#include "tools/solver/row_weights.hpp"

namespace tolv {
namespace morse {

// J: one jump type per region half-edge; frames and local frames 6 x r (one
// column per region triangle); normals are not read; feature and split
// edges are flat pairs of region vertex ids. Options (missing or not a
// number: the default): fl_control_wei 10, refine_cons_wei 1, thres_angle
// 100, epsg 0.001. 0, also for a region without vertices (scalar untouched);
// 1 (a split-boundary vertex with two different values), 2309, 2310, 2316,
// 2317, 2337, 2344, 2352, 2390 or 2460 (the solver) with the scalar unchanged.
int reoptimize_SR(const boost::property_tree::ptree& pt, const tolv::tri_mesh& mesh,
                  const pelmora::matrix::matrix<unsigned long>& J, const std::vector<size_t>& feature_pairs,
                  const pelmora::matrix::matrix<double>& frames, const pelmora::matrix::matrix<double>& normals,
                  const pelmora::matrix::matrix<double>& local_frames, const std::vector<size_t>& split_pairs,
                  std::vector<double>& scalar);

// The failure codes of reoptimize_SR.
namespace reoptimize_code {
constexpr int reference_faces = 2309;     // the vertices' reference faces
constexpr int reference_align = 2310;     // their alignment
constexpr int edge_duv = 2316;            // the half-edges' (du, dv)
constexpr int edge_rotations = 2317;      // the half-edge rotations
constexpr int vertex_types = 2337;        // the vertex types
constexpr int smooth_energy = 2344;       // the smoothness energy
constexpr int nonlinear_energy = 2352;    // the unit-length energy
constexpr int constraints = 1;            // the fixed values do not fit
constexpr int linear_constraints = 2390;  // the linear constraints
constexpr int solve = 2460;               // the solve
}  // namespace reoptimize_code

// Row weights of the objective: ws for each of the smooth_rows smoothness
// rows, sqrt(refine_cons_wei) sqrt(1 / n) for each of the unit_rows
// unit-length rows (n region vertices).
tolv::solver::row_weights reoptimize_row_weights(size_t smooth_rows, double ws, size_t unit_rows,
                                                 double refine_cons_wei, size_t n);

// The option tree handed to the Gauss-Newton solver, in its fixed order,
// for a region of the given number of vertices (four unknowns each): the
// Cholesky factor may take 1 GiB, or 1.5 KiB per unknown on larger regions.
boost::property_tree::ptree reoptimize_solver_options(double epsg, size_t vertices = 0);

}  // namespace morse
}  // namespace tolv
