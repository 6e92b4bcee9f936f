/*
 * Implements the VTK draw functions declared in the header. Each one passes a lambda to draw. The
 * lambda writes one geometry template and its data blocks, and draw wraps write_vtk_file with a
 * labelled error prefix, precision 15 and that function's failure code. The two point writers call
 * write_vtk_file directly at the stream's default precision and return a bool. Some matrix
 * overloads check sizes before opening anything, so a bad input leaves no file and returns the
 * same code as a write failure.
 */
#include "mesh/write_vtk.hpp"

#include <fstream>
#include <iostream>
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace io {
namespace {

// The element count of a matrix as size_t, with one overload per element type; callers divide it
// by the rows per column, such as 3 for xyz or 2 for id pairs.
size_t count_of(const pelmora::matrix::matrix<double>& m) { return static_cast<size_t>(m.size()); }
size_t count_of(const pelmora::matrix::matrix<size_t>& m) { return static_cast<size_t>(m.size()); }

// Opens the file, runs write on the stream and closes it. Failure to open or
// to write prints "<prefix> cannot open|write file: <file>" on the error
// stream. Returns true on failure. precision 0 keeps the stream's default.
template <typename Write>
bool write_vtk_file(const std::string& file, const std::string& open_message, const std::string& write_message,
                    int precision, Write write)
{
  pelmora::output_file out(file);
  if (!out) {
    std::cerr << open_message << file << std::endl;
    return true;
  }
  // Precision is set before write runs, so every number the lambda writes uses it.
  if (precision > 0) out.precision(precision);
  write(out);
  out.close();
  // Checked after close() so that a failed final flush is reported as a write failure.
  if (!out) {
    std::cerr << write_message << file << std::endl;
    return true;
  }
  return false;
}

// The "# [ ERROR: <label> ] ..." form of the draw functions, at precision 15.
template <typename Write>
int draw(const std::string& file, const std::string& label, int code, Write write)
{
  // For the label "draw edge to vtk" and file out.vtk, an open failure prints "# [ ERROR: draw
  // edge to vtk ] cannot open file: out.vtk".
  const std::string prefix = "# [ ERROR: " + label + " ] ";
  return write_vtk_file(file, prefix + "cannot open file: ", prefix + "cannot write file: ", 15, write) ? code : 0;
}

// Returns true when at least needed values are present. Otherwise it prints, for example, "... 5
// values for 8 points, file: f" and returns false.
bool values_cover(const std::string& label, size_t values_num, size_t needed, const char* what, const std::string& file)
{
  if (values_num >= needed) return true;
  std::cerr << "# [ ERROR: " << label << " ] " << values_num << " values for " << needed << " " << what
            << ", file: " << file << std::endl;
  return false;
}

}  // namespace

int draw_vert_value_to_vtk(const std::string& file, size_t verts_num, size_t faces_num, const double* values,
                           const double* verts, const size_t* faces)
{
  return draw(file, "draw vert value to vtk", draw_vtk_code::vert_values, [&](std::ofstream& out) {
    tri2vtk(out, verts, verts_num, faces, faces_num);
    // vtk_data writes only the scalar block, so the POINT_DATA header with the vertex count must
    // come before it.
    out << "POINT_DATA " << verts_num << "\n";
    vtk_data(out, values, verts_num, "vert_values", "vert_values");
  });
}

int draw_vert_value_to_vtk(const std::string& file, const dmat& values, const dmat& verts, const idmat& faces)
{
  const size_t verts_num = count_of(verts) / 3;
  // This runs before the file is opened, so a short values matrix creates no file. Extra values
  // are allowed, but only the first verts_num are written.
  if (!values_cover("draw vert value to vtk", count_of(values), verts_num, "points", file))
    return draw_vtk_code::vert_values;
  return draw_vert_value_to_vtk(file, verts_num, count_of(faces) / 3, values.data(), verts.data(), faces.data());
}

int draw_faces_to_vtk_with_values(const dmat& verts, const idmat& faces, const std::vector<dmat>& values,
                                  const std::vector<std::string>& names, const std::string& file)
{
  const std::string label = "draw quad align energy to vtk";
  // The names are checked before opening the file, because block i is labelled names[i].
  if (names.size() < values.size()) {
    std::cerr << "# [ ERROR: " << label << " ] " << names.size() << " names for " << values.size()
              << " value blocks, file: " << file << std::endl;
    return draw_vtk_code::face_blocks;
  }
  return draw(file, label, draw_vtk_code::face_blocks, [&](std::ofstream& out) {
    tri2vtk(out, verts.data(), count_of(verts) / 3, faces.data(), count_of(faces) / 3);
    // With no blocks the file holds the geometry only and the result is 0, unlike
    // draw_tet_multi_values_to_vtk.
    if (values.empty()) return;
    // The CELL_DATA count comes from the first block, while each block writes its own size.
    out << "CELL_DATA " << count_of(values[0]) << "\n";
    for (size_t i = 0; i < values.size(); ++i) vtk_data(out, values[i].data(), count_of(values[i]), names[i], names[i]);
  });
}

int draw_faces_to_vtk_with_value(const double* verts, size_t verts_num, const size_t* faces, size_t faces_num,
                                 const double* values, const std::string& value_name, const std::string& file)
{
  return draw(file, "draw quad align energy to vtk", draw_vtk_code::face_value, [&](std::ofstream& out) {
    tri2vtk(out, verts, verts_num, faces, faces_num);
    cell_data(out, values, faces_num, value_name, value_name);
  });
}

int draw_quad_faces_to_vtk_with_value(const double* verts, size_t verts_num, const size_t* quads, size_t quads_num,
                                      const double* values, const std::string& value_name, const std::string& file)
{
  return draw(file, "draw quad align energy to vtk", draw_vtk_code::quad_value, [&](std::ofstream& out) {
    quad2vtk(out, verts, verts_num, quads, quads_num);
    cell_data(out, values, quads_num, value_name, value_name);
  });
}

int draw_quads_with_quality_to_vtk(const std::string& file, const double* verts, size_t verts_num, const size_t* quads,
                                   size_t quads_num, const double* scaled_jacobian, const double* valence)
{
  return draw(file, "draw quads with quality to vtk", draw_vtk_code::quad_quality, [&](std::ofstream& out) {
    quad2vtk(out, verts, verts_num, quads, quads_num);
    cell_data(out, scaled_jacobian, quads_num, "scaled_jacobian", "default");
    // cell_data has already written the CELL_DATA section, so this POINT_DATA header starts a
    // second section in the same file.
    out << "POINT_DATA " << verts_num << "\n";
    vtk_data(out, valence, verts_num, "valence", "default");
  });
}

int draw_edge_value_to_vtk(const std::string& file, const std::vector<double>& verts, const std::vector<size_t>& edges,
                           const std::vector<double>& values)
{
  return draw(file, "draw edge to vtk", draw_vtk_code::edge_list_values, [&](std::ofstream& out) {
    line2vtk(out, verts.data(), verts.size() / 3, edges.data(), edges.size() / 2);
    // The lookup table name "edges_values" differs from the scalar name.
    cell_data(out, values.data(), values.size(), "edge_values", "edges_values");
  });
}

int draw_vert_value_to_vtk_with_line(const std::string& file, const dmat& values, const dmat& verts, const idmat& edges)
{
  return draw(file, "draw vert value to vtk with line", draw_vtk_code::line_vert_values, [&](std::ofstream& out) {
    line2vtk(out, verts.data(), count_of(verts) / 3, edges.data(), count_of(edges) / 2);
    // The POINT_DATA count is the size of values, not the vertex count.
    out << "POINT_DATA " << count_of(values) << "\n";
    vtk_data(out, values.data(), count_of(values), "vert_values", "vert_values");
  });
}

int draw_edge_value_to_vtk(const std::string& file, const dmat& verts, const idmat& edges, const dmat& values)
{
  const std::string label = "draw edge value to vtk";
  // Each column of edges is one segment. A 1 x 5 matrix has size 5, which is less than 2 * 5, so
  // the function returns 182 without opening the file.
  const size_t edges_num = static_cast<size_t>(edges.cols());
  if (count_of(edges) < 2 * edges_num) {
    std::cerr << "# [ ERROR: " << label << " ] the edge matrix needs two ids per column, file: " << file << std::endl;
    return draw_vtk_code::edge_values;
  }
  return draw(file, label, draw_vtk_code::edge_values, [&](std::ofstream& out) {
    line2vtk(out, verts.data(), count_of(verts) / 3, edges.data(), edges_num);
    out << "CELL_DATA " << count_of(values) << "\n";
    vtk_data(out, values.data(), count_of(values), "edge_values", "edges_values");
  });
}

int draw_vert_value_to_vtk_with_tet(const std::string& file, const dmat& values, const dmat& verts, const idmat& tets)
{
  return draw(file, "draw vert value to vtk with tet", draw_vtk_code::tet_vert_values, [&](std::ofstream& out) {
    tet2vtk(out, verts.data(), count_of(verts) / 3, tets.data(), count_of(tets) / 4);
    out << "POINT_DATA " << count_of(values) << "\n";
    vtk_data(out, values.data(), count_of(values), "vert_values", "vert_values");
  });
}

int draw_tet_value_to_vtk(const std::string& file, const dmat& values, const dmat& verts, const idmat& tets)
{
  // This reuses the "draw edge value to vtk" label, so its error messages name that label.
  return draw(file, "draw edge value to vtk", draw_vtk_code::tet_values, [&](std::ofstream& out) {
    tet2vtk(out, verts.data(), count_of(verts) / 3, tets.data(), count_of(tets) / 4);
    out << "CELL_DATA " << count_of(values) << "\n";
    vtk_data(out, values.data(), count_of(values), "tet_values", "tet_values");
  });
}

int draw_tet_multi_values_to_vtk(const std::string& file, const std::vector<dmat>& values, const dmat& verts,
                                 const idmat& tets)
{
  // draw returns only a status, so the lambda records an empty values list through this flag.
  bool empty = false;
  const int status = draw(file, "draw edge value to vtk", draw_vtk_code::tet_blocks, [&](std::ofstream& out) {
    tet2vtk(out, verts.data(), count_of(verts) / 3, tets.data(), count_of(tets) / 4);
    if (values.empty()) {
      empty = true;
      return;
    }
    out << "CELL_DATA " << count_of(values[0]) << "\n";
    for (size_t i = 0; i < values.size(); ++i) {
      const std::string name = std::to_string(i) + "_tet_values";
      vtk_data(out, values[i].data(), count_of(values[i]), name, name);
    }
  });
  // An open or write failure (224) takes precedence. An empty values list still leaves a
  // geometry-only file before 1 is returned.
  if (status != 0) return status;
  if (empty) {
    std::cerr << "-- [ ERROR ] can not write vtk, the value is empty!" << std::endl;
    return draw_vtk_code::no_tet_blocks;
  }
  return 0;
}

bool draw_points_with_value_to_vtk(const std::string& file, const double* verts, size_t verts_num, const size_t* ids,
                                   const double* values, size_t ids_num)
{
  // Precision 0 leaves the stream's default precision, and errors use the "-- can not ..." prefix
  // instead of the labelled form.
  return write_vtk_file(file, "-- can not open file ", "-- can not write file ", 0, [&](std::ofstream& out) {
    point2vtk(out, verts, verts_num, ids, ids_num);
    cell_data(out, values, ids_num, "vert_values", "vert_values");
  });
}

bool write_points_to_vtk(const std::string& file, const double* verts, size_t verts_num)
{
  return write_vtk_file(file, "-- can not open file ", "-- can not write file ", 0, [&](std::ofstream& out) {
    // The ids 0..n-1 make each point its own vertex cell.
    std::vector<size_t> ids(verts_num);
    for (size_t i = 0; i < verts_num; ++i) ids[i] = i;
    point2vtk(out, verts, verts_num, ids.data(), verts_num);
  });
}

}  // namespace io
}  // namespace tolv
