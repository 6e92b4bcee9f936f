#pragma once
// The periodic-field stage: from a triangle mesh, its feature edges and a
// face frame field, the periodic field psi (4 x nv) and the per-vertex
// parameters uv (2 x nv) whose integer iso-lines follow the frame field, with
// feature and boundary vertices on iso-lines and corners on integer points.
//
// This interface is what the pipeline, the parameterisation and the
// extraction programs call; it is frozen:
//
//   std::shared_ptr<tri_mesh> mesh; idmat fl; dmat ff;
//   if (prepare_init_data(pt, mesh, fl, ff)) return ...;   // in_mesh, in_ff, in_fl, scale
//   dmat psi, uv;
//   if (build_psi_simple(pt, *mesh, fl, ff, psi, uv, PSI_FULL)) return ...;
//
// The solver reads its own options from the tree (each as "<key>.value"):
//   thres_angle      double  100    corner threshold in degrees
//   node_cons        string  "null" node constraint file ("", "null", "none": none)
//   is_wave_based    size_t  0      non-zero: wave-based smoothness energy
//   is_hedge_energy  size_t  1      non-zero: half-edge smoothness energy
//   fl_control_wei   double  20     feature weight of the half-edge energy
//   start_cons_wei   double  1      first constraint weight
//   max_cons_wei     double  10000  passes stop once the weight exceeds it
//   max_iter         size_t  1      maximum number of passes
//   ratio            double  3      factor on the constraint weight per pass
//   epsg             double  0.001  gradient tolerance of the nonlinear solve
//   direct_max_unknowns size_t 131072 the nonlinear solve's steps by a Cholesky
//                                   factor up to this many unknowns, else by
//                                   conjugate gradients (PETSc)
//   is_project       size_t  1      non-zero: project the eigenvector start
//   smooth_Lp_type   size_t  2      exponent of the smoothness energy; above 2
//                                   the outside optimiser minimises it
// A missing optional option takes its default; a value that does not convert
// to the option's type is an error (an exception naming the option, which the
// program shell reports).
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/quad_size.hpp"
#include "mesh/mesh_types.hpp"
#include "matrix/matrix.hpp"

namespace tolv {
namespace morse {

// How the solver starts and which passes it runs.
enum psi_status {
  PSI_ONLY_SMOOTH_SINGLE = 0,  // start: (1, 0, 0, 0) at vertex nv / 2, zero elsewhere
  PSI_ONLY_SMOOTH_RANDOM = 1,  // start: reproducible pseudo-random values
  PSI_USER_INIT = 2,           // not available: the solver returns 1
  PSI_ONLY_EIGEN = 3,          // the eigenvector start alone, no nonlinear passes
  PSI_FULL = 4,                // eigenvector start, then the nonlinear passes
};

// The failure codes of read_node_cons, prepare_init_data and
// load_sized_inputs.
namespace field_inputs_code {
constexpr int node_file = 1;        // read_node_cons: the node constraint file
constexpr int mesh = 420;           // the mesh cannot be created
constexpr int frames = 423;         // the frame file, or no scale fits
constexpr int frame_count = 1;      // the frame count differs from the face count
constexpr int feature_lines = 440;  // the feature-line file fails or names a vertex the mesh does not have
}  // namespace field_inputs_code

// The failure codes of the solver build_psi_simple below, one per step.
namespace psi_solver_code {
constexpr int weights = 1;              // a refused weight
constexpr int classification = 976;     // the classification, or frames that do not fit the mesh
constexpr int node_constraints = 998;   // the node constraint file
constexpr int node_file = 1;            // the node constraint file, inside its loading
constexpr int offsets = 1052;           // half-edge offsets
constexpr int transitions = 1053;       // half-edge transitions
constexpr int energy = 1063;            // the smoothness energy
constexpr int wave_offsets = 1074;      // half-edge offsets, wave-based
constexpr int wave_transitions = 1075;  // half-edge transitions, wave-based
constexpr int wave_energy = 1080;       // the smoothness energy, wave-based
constexpr int edge_energy = 1;          // no energy chosen
constexpr int eigen_with_lp = 1;        // PSI_ONLY_EIGEN with smooth_Lp_type above 2
constexpr int user_start = 1;           // PSI_USER_INIT
constexpr int lp_below_two = 1;         // smooth_Lp_type below 2
constexpr int constraints = 1100;       // the linear constraints
constexpr int nonlinear = 1102;         // the nonlinear constraints
constexpr int eigen_start = 1207;       // the eigenvector start
constexpr int projection = 1210;        // its projection
constexpr int lp_energy = 1266;         // the Lp energy
constexpr int gauss_newton = 1341;      // Gauss-Newton
constexpr int optimiser = 1361;         // the outside optimiser
constexpr int to_uv = 1472;             // the conversion to uv
constexpr int snapping = 1474;          // the snapping of uv
}  // namespace psi_solver_code

// One entry of a node constraint file: psi variable 4v + c held at a value.
typedef std::vector<std::pair<size_t, double>> node_constraints;

// Reads a node constraint file: whitespace-separated tokens, first the count
// N, then N pairs (variable index 4v + c, value); anything after the N-th
// pair is ignored. Pairs are appended to cons in file order. Prints
// "-- node constraints number: N". Returns 0; 1 after one error line naming
// the file when it cannot be opened, the count is not an unsigned integer,
// or a pair is missing, is not an unsigned integer and a finite number, or
// is cut short (cons then keeps the pairs read before it).
int read_node_cons(const std::string& file, node_constraints& cons);

// Loads the common inputs: the triangle mesh (in_mesh), the face frame field
// (in_ff, 6 x nf, multiplied by scale, default 1) and the feature edges
// (in_fl, 2 x k vertex-id pairs; "", "null", "none" or absent: none).
// Returns 0; 420 when the mesh cannot be created, 423 when the frame file
// cannot be read or is not a 4-symmetry field, 1 when the frame count differs
// from the face count, 440 when the feature-line file fails or names a
// vertex id that the mesh does not have. in_mesh and in_ff are required.
int prepare_init_data(const boost::property_tree::ptree& pt, std::shared_ptr<tri_mesh>& mesh,
                      pelmora::matrix::matrix<size_t>& feature_edges, pelmora::matrix::matrix<double>& frames);

// The quad size, given exactly one way: scale (default 1), quads (a whole
// number above 0: the scale is chosen so that about that many quads come out)
// or edge_length (mesh units: the scale is edge_length / mean frame length).
// False after one error line when two are given or the value is out of range;
// text that is no number throws, naming the option.
bool read_quad_size(const boost::property_tree::ptree& pt, tolv::surf_frame::quad_size& size);

// The input files of a field, as in_mesh, in_ff (both required) and in_fl
// ("", "null", "none": none) name them; read_field_files reads in_mesh,
// in_fl, then in_ff.
struct field_files {
  std::string mesh, ff, fl = "null";
};
field_files read_field_files(const boost::property_tree::ptree& pt);

// prepare_init_data for the programs that make quads from the field
// (pipeline, psi_simple), on values they have read: the files, and the size
// as read_quad_size gives it; the scale chosen for quads or edge_length is
// printed ("-- scale : X (chosen for quads=N)"). The codes of
// prepare_init_data; 423 also when no scale gives so few quads (fewer than
// the patches that the feature lines and boundary cut the surface into).
// The scale used goes to chosen_scale when given.
int load_sized_inputs(const field_files& files, const tolv::surf_frame::quad_size& size,
                      std::shared_ptr<tri_mesh>& mesh, pelmora::matrix::matrix<size_t>& feature_edges,
                      pelmora::matrix::matrix<double>& frames, double* chosen_scale = nullptr);

// The solver. Classifies the mesh (corners by thres_angle), builds the
// half-edge transitions and the smoothness energy, holds corner, feature and
// boundary components and the node constraints as fixed variables, starts by
// mode, minimises smoothness plus the unit and rank-one constraints with a
// growing constraint weight (Gauss-Newton; the outside optimiser when
// smooth_Lp_type is above 2), normalises psi, converts it to uv and rounds uv
// of corners, feature and boundary vertices. psi becomes 4 x nv and uv
// 2 x nv. Progress goes to the standard output (the Gauss-Newton table among
// it). Returns 0, or the code of the failing step: 976 classification (also
// a frame field that does not have one 6-row column per face), 998 node
// constraint file (unreadable, or an index not below 4 nv), 1052 / 1053 /
// 1063 half-edge offsets / transitions / energy (1074 / 1075 / 1080 on the
// wave-based path), 1 when no energy is chosen, for PSI_USER_INIT, for
// PSI_ONLY_EIGEN with smooth_Lp_type above 2 and for smooth_Lp_type below 2,
// 1100 / 1102 constraints, 1207 / 1210 eigenvector start / projection, 1266
// Lp energy, 1341 Gauss-Newton, 1361 outside optimiser, 1472 / 1474
// conversion / snapping. The frame field and the feature edges must be the
// mesh's (as prepare_init_data gives them).
int build_psi_simple(const boost::property_tree::ptree& pt, const tri_mesh& mesh,
                     const pelmora::matrix::matrix<size_t>& feature_edges,
                     const pelmora::matrix::matrix<double>& frames, pelmora::matrix::matrix<double>& psi,
                     pelmora::matrix::matrix<double>& uv, psi_status mode);

// The bound on the unknowns (4 per vertex) of a nonlinear step solved by a
// Cholesky factor (the option direct_max_unknowns); a larger step goes to
// conjugate gradients, which load PETSc and start MPI.
size_t direct_max_unknowns(const boost::property_tree::ptree& pt);

// The solving mode named by the option method, announced in one line:
// "full" PSI_FULL, "single-nonlinear", "random-nonlinear", "eigen"; anything
// else PSI_FULL after a message; false for "user-nonlinear" (not available).
bool psi_mode_of_method(const std::string& method, psi_status& mode);

// The program "psi_simple": prepare_init_data, the solving mode from method
// ("full" default, "single-nonlinear", "random-nonlinear", "eigen";
// "user-nonlinear" returns 1; anything else falls back to "full" with a
// message), the solver, and uv written as a matrix binary file named out_psi
// + ".uv" (out_psi is required). Returns 0, one of psi_simple_code, or 1 for
// "user-nonlinear".
int build_psi_simple(boost::property_tree::ptree& pt);

// The failure codes of the program psi_simple, the numbers scripts and tests
// know.
namespace psi_simple_code {
constexpr int loading = 1533;      // a refused weight or the inputs
constexpr int solver = 1566;       // the periodic field
constexpr int conversion = 1574;   // (u, v) back to psi
constexpr int write_uv = 1609;     // writing out_psi + ".uv"
constexpr int user_nonlinear = 1;  // the method "user-nonlinear", not available
}  // namespace psi_simple_code

// The start of PSI_ONLY_SMOOTH_RANDOM: every element of psi in storage order
// becomes 2u - 1, u uniform in [0, 1) made of two successive outputs of the
// Park-Miller minimal standard generator (x <- 16807 x mod 2^31 - 1) started
// from state 1 on every call.
void psi_random_start(pelmora::matrix::matrix<double>& psi);

}  // namespace morse
}  // namespace tolv
