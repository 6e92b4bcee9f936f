#pragma once
// The two matrix files. Both hold the shape and then the elements column by
// column:
// - text: "rows cols" on the first line, then one line per column with every
//   value at 15 significant digits followed by a blank;
// - binary: rows and cols as unsigned 64-bit integers, then rows·cols doubles,
//   host byte order, nothing else.
// Every function returns 0 on success and 1 after printing a one-line error.
// A reader checks the header against the file's size before it allocates (a
// pipe's against 256 MiB of numbers, pelmora::pipe_numbers_limit) and never
// reports a short or garbled file as success.
#include "matrix/dense_matrix.hpp"

#include <string>

namespace tolv {
namespace io {

// The failure codes of the functions below; each is 1.
namespace matrix_file_code {
constexpr int cannot_open = 1;   // the file is not a readable input or cannot be opened
constexpr int cannot_write = 1;  // the file cannot be written
constexpr int unreadable = 1;    // a short or garbled file
constexpr int too_long = 1;      // a pipe gives more than its limit
}  // namespace matrix_file_code

// Writes the matrix text file; 1 when the file cannot be opened or written.
int write_matrix(const std::string& path, const pelmora::matrix::matrix<double>& m);

// Reads a matrix text file into m (resized to the file's shape). On a bad
// element m keeps the header's shape with the elements read before it.
int read_matrix(const std::string& path, pelmora::matrix::matrix<double>& m);

// Writes the matrix binary file; 1 when the file cannot be opened or written.
int write_matrix_with_binary(const std::string& path, const pelmora::matrix::matrix<double>& m);

// Reads a matrix binary file into m (resized to the file's shape); trailing
// bytes after the last element are ignored.
int read_matrix_with_binary(const std::string& path, pelmora::matrix::matrix<double>& m);

}  // namespace io
}  // namespace tolv
