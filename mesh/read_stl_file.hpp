#pragma once
// STL files, binary or ASCII, read into an indexed triangle mesh.
//
// Corners are welded: a corner joins the lowest-id vertex read so far that
// lies within 9.999999717180685e-10 (1e-9 as a float) in each of x, y and z,
// otherwise it becomes a new vertex. Vertex ids follow first appearance.
#include <cstdint>
#include <string>

#include "matrix/matrix.hpp"

namespace tolv {
namespace io {

// The failure codes of the STL readers: each failure gives 1.
namespace read_stl_code {
constexpr int cannot_open = 1;  // not a regular input, or the file cannot be opened
constexpr int cut_short = 1;    // the header or a record cannot be read whole
constexpr int not_stl = 1;      // neither the binary size nor "solid" in the header
constexpr int not_finite = 1;   // a corner coordinate that is not a finite number
constexpr int bad_vertex = 1;   // an ASCII vertex line without three numbers
constexpr int bad_loop = 1;     // an ASCII facet loop without three vertices
constexpr int no_loop = 1;      // an ASCII file without a facet loop
}  // namespace read_stl_code

// Decides the encoding: binary when 84 + 50 * (triangle count of bytes 80-83)
// equals the file size, else ASCII when the 84 first bytes contain "solid".
// V becomes 3 x nv, F 3 x nf (vertex ids per triangle, in file corner order).
// Returns 0, or 1 on any failure (V and F untouched).
int read_stl_file(const std::string& name, pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<size_t>& F);

// Reads count 50-byte triangle records from byte 84 on. A corner with a NaN
// or infinite coordinate fails the read.
int read_stl_file_binary(const std::string& name, const uint32_t& count, pelmora::matrix::matrix<double>& V,
                         pelmora::matrix::matrix<size_t>& F);

// Reads "outer loop" ... "endloop" blocks of three "vertex x y z" lines. A loop
// without exactly three vertices, a vertex line without three finite numbers
// and a file without any loop are failures.
int read_stl_file_ascii(const std::string& name, pelmora::matrix::matrix<double>& V,
                        pelmora::matrix::matrix<size_t>& F);

}  // namespace io
}  // namespace tolv
