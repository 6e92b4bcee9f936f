#pragma once
// Drawing of frame fields into legacy VTK files: one glyph of line segments
// per element (a vertex, a face centroid, an edge midpoint or a given point),
// with a cell value per arm telling the arms apart. For four-arm glyphs the
// codes are 0 for +d0, 1 for +d1, 2 for -d0 and 3 for -d1.
//
// Every drawing is built in memory before its file is opened: a check that
// fails leaves an existing file as it was. Each returns 0 after a complete
// write, 1 for bad input, or its own code when the file cannot be opened or
// written.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "matrix/matrix.hpp"
#include "mesh/mesh_types.hpp"

namespace tolv {
namespace surf_frame {

// The failure codes of the drawings below.
namespace draw_frame_code {
constexpr int bad_input = 1;          // any drawing: bad input
constexpr int vert_frame_file = 297;  // draw_vert_frame_to_vtk: the file
constexpr int frame2d_file = 111;     // draw_frame2d_to_vtk: the file
constexpr int metric_file = 449;      // draw_face_metric_cons_to_vtk: the file
constexpr int face_frame_file = 190;  // draw_face_frame_to_vtk: the file
constexpr int nonortho_file = 360;    // draw_face_nonortho_frame_to_vtk: the file
constexpr int edge_frame_file = 509;  // draw_edge_frame_to_vtk: the file
constexpr int sym_frame_file = 241;   // draw_face_sym_frame_to_vtk: the file
}  // namespace draw_frame_code

// A constraint on the frame of one face: `dirs` holds its directions in
// storage order (two for a cross constraint, one for a direction).
struct face_metric_cons {
  size_t fid = 0;
  size_t kind = 0;  // not used by the drawing
  pelmora::matrix::matrix<double> dirs;
};

// Constraint sets binding single face frames; only the drawing reads them.
struct metric_cons_set {
  std::vector<face_metric_cons> cross_cons;
  std::vector<face_metric_cons> size_cons;  // not used by the drawing
  std::vector<face_metric_cons> dir_cons;
  std::vector<face_metric_cons> aux_dir_cons;
};

// Vertex frames (6 x nv), arms of 0.2 x the average edge length along the
// unit directions. Cannot open: 297. A direction shorter than 1e-9: 1.
int draw_vert_frame_to_vtk(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& frame, const std::string& path);

// Frames (6 x n) at given centres (3 x n); arms d / (average frame length)
// times ratio x (bounding-box diagonal of the centres) / (sqrt(n) sqrt(2)).
// Cannot open: 111.
int draw_frame2d_to_vtk(const pelmora::matrix::matrix<double>& centres, const pelmora::matrix::matrix<double>& frame,
                        const std::string& path, double ratio);

// The same at the face centroids (type "face") or the vertices ("vert").
int draw_frame2d_to_vtk(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& frame, const std::string& path,
                        const std::string& type, double ratio);

// Constraints at the centroids of their faces: four arms per cross
// constraint (codes 0..3), one per aux direction (code 5) and per direction
// (code 6), of length ratio (-1: 0.2 x the average edge length). An empty set
// writes no file. Cannot open: 449.
int draw_face_metric_cons_to_vtk(const tri_mesh& mesh, const metric_cons_set& cons, const std::string& path,
                                 double ratio);

// Face frames (6 x nf) at the face centroids: arms d / (average frame length)
// x 0.2 x ratio x the average edge length. Cannot open: 190.
int draw_face_frame_to_vtk(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& frame, const std::string& path,
                           double ratio);

// Face frames drawn as stored, arms ratio x d (-1: 0.2 x the average edge
// length). Cannot open: 360.
int draw_face_nonortho_frame_to_vtk(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& frame,
                                    const std::string& path, double ratio);

// Frames (6 x n) at edge midpoints: column j belongs to edge j below the edge
// count, else to edge_of_column[j]; arms 0.2 x the average edge length x d.
// Cannot open: 509.
int draw_edge_frame_to_vtk(const tri_mesh& mesh, const pelmora::matrix::matrix<double>& frame,
                           const std::map<size_t, size_t>& edge_of_column, const std::string& path);

// One direction per triangle (columns of `frame`, first three rows) drawn as
// n_sym arms turned by 2 pi / n_sym about the face normal, each 0.25 x the
// average edge length x the direction. Cannot open: 241.
int draw_face_sym_frame_to_vtk(const pelmora::matrix::matrix<double>& verts,
                               const pelmora::matrix::matrix<size_t>& triangles, size_t n_sym,
                               const pelmora::matrix::matrix<double>& frame, const std::string& path);

}  // namespace surf_frame
}  // namespace tolv
