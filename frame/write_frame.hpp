#pragma once
// Writers of the frame-field text files (formats in frame/read_frame.hpp).
// Numbers are written with 15 significant digits.
#include <cstddef>
#include <string>

#include "matrix/matrix.hpp"

namespace tolv {
namespace surf_frame {

namespace write_frame_code {
constexpr int partial_frames = 56;  // write_face_frame: the element count is not a multiple of 3 * (n_sym / 2)
constexpr int cannot_write = 44;    // write_face_frame: the file cannot be opened or written
}  // namespace write_frame_code

// Writes a face frame file: the header "nf n_sym", then n_sym / 2 lines of
// three numbers per face, taken in storage order. Returns 0; 56 (before the
// file is touched) when the element count is not a multiple of
// 3 * (n_sym / 2); 44 when the file cannot be opened or written.
int write_face_frame(const std::string& path, const pelmora::matrix::matrix<double>& frame, size_t n_sym);

// Writes a face sym frame file: the header "num n_sym", then one line of
// three numbers per column. Returns false on success, true when the file
// cannot be opened or written.
bool write_face_sym_frame(const std::string& path, const pelmora::matrix::matrix<double>& dirs, size_t n_sym);

}  // namespace surf_frame
}  // namespace tolv
