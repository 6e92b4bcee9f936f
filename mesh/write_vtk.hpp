#pragma once
// Legacy VTK output: ASCII unstructured grids for inspection in a viewer.
//
// The geometry templates write the header, the points, the cells and the cell
// types; the data templates append scalar blocks. Coordinates and values use
// the stream's current precision. The draw functions open a file, write one
// geometry and one kind of data, and report their own failures.
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "matrix/matrix.hpp"
#include "platform/pelmora/number_writer.hpp"

namespace tolv {
namespace io {

namespace vtk_detail {

template <typename OS, typename FLOAT>
void header_and_points(OS& os, const char* title, const FLOAT* node, size_t node_num)
{
  os << "# vtk DataFile Version 2.0\n" << title << "\nASCII\n\nDATASET UNSTRUCTURED_GRID\n";
  os << "POINTS " << node_num << " float\n";
  pelmora::number_writer w(os);
  for (size_t i = 0; i < 3 * node_num; i += 3) {
    w.put(node[i]);
    os << ' ';
    w.put(node[i + 1]);
    os << ' ';
    w.put(node[i + 2]);
    os << '\n';
  }
}

// Cells of k ids each; sep follows the leading count ("  " or " ").
template <typename OS, typename INT>
void cells(OS& os, const INT* ids, size_t cell_num, size_t k, const char* sep, int type)
{
  os << "CELLS " << cell_num << " " << cell_num * (k + 1) << "\n";
  for (size_t i = 0; i < cell_num; ++i) {
    os << k << sep;
    for (size_t j = 0; j < k; ++j) os << (j ? " " : "") << ids[k * i + j];
    os << "\n";
  }
  os << "CELL_TYPES " << cell_num << "\n";
  for (size_t i = 0; i < cell_num; ++i) os << type << "\n";
}

}  // namespace vtk_detail

template <typename OS, typename FLOAT, typename INT>
void tri2vtk(OS& os, const FLOAT* node, size_t node_num, const INT* tri, size_t tri_num)
{
  vtk_detail::header_and_points(os, "TRI", node, node_num);
  vtk_detail::cells(os, tri, tri_num, 3, "  ", 5);
}

template <typename OS, typename FLOAT, typename INT>
void quad2vtk(OS& os, const FLOAT* node, size_t node_num, const INT* quad, size_t quad_num)
{
  vtk_detail::header_and_points(os, "Quad", node, node_num);
  vtk_detail::cells(os, quad, quad_num, 4, "  ", 9);
}

template <typename OS, typename FLOAT, typename INT>
void tet2vtk(OS& os, const FLOAT* node, size_t node_num, const INT* tet, size_t tet_num)
{
  vtk_detail::header_and_points(os, "TET", node, node_num);
  vtk_detail::cells(os, tet, tet_num, 4, "  ", 10);
}

template <typename OS, typename FLOAT, typename INT>
void line2vtk(OS& os, const FLOAT* node, size_t node_num, const INT* line, size_t line_num)
{
  vtk_detail::header_and_points(os, "TRI", node, node_num);
  vtk_detail::cells(os, line, line_num, 2, " ", 3);
}

template <typename OS, typename FLOAT, typename INT>
void point2vtk(OS& os, const FLOAT* node, size_t node_num, const INT* points, size_t points_num)
{
  vtk_detail::header_and_points(os, "TRI", node, node_num);
  vtk_detail::cells(os, points, points_num, 1, " ", 1);
}

// One scalar block of count values.
template <typename OS, typename T>
void vtk_data(OS& os, const T* values, size_t count, const std::string& value_name, const std::string& table_name)
{
  os << "SCALARS " << value_name << " float\nLOOKUP_TABLE " << table_name << "\n";
  if constexpr (std::is_floating_point_v<T>) {
    pelmora::number_writer w(os);
    for (size_t i = 0; i < count; ++i) {
      w.put(values[i]);
      os << '\n';
    }
  } else {
    for (size_t i = 0; i < count; ++i) os << values[i] << "\n";
  }
}

// "CELL_DATA count" followed by one scalar block.
template <typename OS, typename T>
void cell_data(OS& os, const T* values, size_t count, const std::string& value_name, const std::string& table_name)
{
  os << "CELL_DATA " << count << "\n";
  vtk_data(os, values, count, value_name, table_name);
}

// The failure codes of the draw functions below, one per function.
namespace draw_vtk_code {
constexpr int vert_values = 86;        // draw_vert_value_to_vtk
constexpr int face_blocks = 20;        // draw_faces_to_vtk_with_values
constexpr int face_value = 47;         // draw_faces_to_vtk_with_value
constexpr int quad_value = 67;         // draw_quad_faces_to_vtk_with_value
constexpr int quad_quality = 71;       // draw_quads_with_quality_to_vtk
constexpr int edge_list_values = 159;  // draw_edge_value_to_vtk from flat lists
constexpr int line_vert_values = 116;  // draw_vert_value_to_vtk_with_line
constexpr int edge_values = 182;       // draw_edge_value_to_vtk from matrices
constexpr int tet_vert_values = 139;   // draw_vert_value_to_vtk_with_tet
constexpr int tet_values = 203;        // draw_tet_value_to_vtk
constexpr int tet_blocks = 224;        // draw_tet_multi_values_to_vtk: the file cannot be opened or written
constexpr int no_tet_blocks = 1;       // draw_tet_multi_values_to_vtk: values is empty
}  // namespace draw_vtk_code

// Triangles with one value per vertex. Returns 0, or 86 when the file cannot
// be opened or written.
int draw_vert_value_to_vtk(const std::string& file, size_t verts_num, size_t faces_num, const double* values,
                           const double* verts, const size_t* faces);
// Matrix form: vertices 3 x nv, triangles 3 x nf; also 86 when values holds
// fewer than nv elements.
int draw_vert_value_to_vtk(const std::string& file, const dmat& values, const dmat& verts, const idmat& faces);

// Triangles with several named per-face value blocks. Returns 0, or 20 when
// the file cannot be opened or written or fewer names than blocks are given.
int draw_faces_to_vtk_with_values(const dmat& verts, const idmat& faces, const std::vector<dmat>& values,
                                  const std::vector<std::string>& names, const std::string& file);

// Triangles with one named value per face. Returns 0 or 47.
int draw_faces_to_vtk_with_value(const double* verts, size_t verts_num, const size_t* faces, size_t faces_num,
                                 const double* values, const std::string& value_name, const std::string& file);

// Quads with one named value per quad. Returns 0 or 67.
int draw_quad_faces_to_vtk_with_value(const double* verts, size_t verts_num, const size_t* quads, size_t quads_num,
                                      const double* values, const std::string& value_name, const std::string& file);

// Quads with their scaled Jacobian per quad ("scaled_jacobian", cell data)
// and their valence per vertex ("valence", point data), for colouring a quad
// mesh by quality in a viewer. Returns 0 or 71.
int draw_quads_with_quality_to_vtk(const std::string& file, const double* verts, size_t verts_num, const size_t* quads,
                                   size_t quads_num, const double* scaled_jacobian, const double* valence);

// Segments with one value per segment, from flat xyz and id-pair lists.
// Returns 0 or 159.
int draw_edge_value_to_vtk(const std::string& file, const std::vector<double>& verts, const std::vector<size_t>& edges,
                           const std::vector<double>& values);

// Segments (2 x E) with one value per vertex. Returns 0 or 116.
int draw_vert_value_to_vtk_with_line(const std::string& file, const dmat& values, const dmat& verts,
                                     const idmat& edges);

// Segments (one per column of edges, 2 x E) with one value per segment.
// Returns 0 or 182 (also when edges holds fewer than two ids per column).
int draw_edge_value_to_vtk(const std::string& file, const dmat& verts, const idmat& edges, const dmat& values);

// Tetrahedra (4 x T) with one value per vertex. Returns 0 or 139.
int draw_vert_value_to_vtk_with_tet(const std::string& file, const dmat& values, const dmat& verts, const idmat& tets);

// Tetrahedra with one value per tetrahedron. Returns 0 or 203.
int draw_tet_value_to_vtk(const std::string& file, const dmat& values, const dmat& verts, const idmat& tets);

// Tetrahedra with the blocks "0_tet_values", "1_tet_values", ... Returns 0,
// 224 when the file cannot be opened or written, 1 when values is empty (the
// file then holds the geometry only).
int draw_tet_multi_values_to_vtk(const std::string& file, const std::vector<dmat>& values, const dmat& verts,
                                 const idmat& tets);

// Vertex cells of the listed points with one value each, at the stream's
// default precision. Returns false, or true on failure.
bool draw_points_with_value_to_vtk(const std::string& file, const double* verts, size_t verts_num, const size_t* ids,
                                   const double* values, size_t ids_num);

// The n points as n vertex cells. Returns false, or true on failure.
bool write_points_to_vtk(const std::string& file, const double* verts, size_t verts_num);

}  // namespace io
}  // namespace tolv
