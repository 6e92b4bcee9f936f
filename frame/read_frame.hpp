#pragma once
// Readers of the frame-field text files.
//
// Face frame file: a header line "nf n_sym", then the face frames as
// whitespace-separated numbers, u then v of face 0, u then v of face 1, ...
// Face sym frame file: "num n_sym", then one direction (three numbers) per
// face. Vert frame file: the vertex count on the first line, then two lines
// per vertex, u then v, three numbers each.
#include <cstddef>
#include <string>

#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_frame {

namespace read_frame_code {
constexpr int cannot_open = 22;  // read_vector_field_frame: the file cannot be opened
constexpr int bad_file = 51;     // read_vector_field_frame: no face count, too large a count, or a bad vector
}  // namespace read_frame_code

// Reads a face frame file into a 6 x nf matrix (column f = u, v of face f)
// and its symmetry order (4 when the header has none). Two vectors are read
// per face whatever n_sym says; callers reject an n_sym other than 4.
// Returns 0; 22 when the file cannot be opened; 51 when the header has no
// face count, the face count exceeds what the file can hold, or a vector
// cannot be read.
int read_vector_field_frame(const std::string& path, pelmora::matrix::matrix<double>& frame, size_t& n_sym);

// Reads a face sym frame file into a 3 x num matrix. Returns false on
// success, true when the file cannot be opened or its content cannot be read.
bool read_face_sym_frame(std::string path, pelmora::matrix::matrix<double>& dirs, size_t& n_sym);

// Reads a vert frame file into a 6 x n matrix. Returns false on success, true
// on any failure.
bool read_vert_frame(const std::string& path, pelmora::matrix::matrix<double>& frames);

}  // namespace surf_frame
}  // namespace tolv
