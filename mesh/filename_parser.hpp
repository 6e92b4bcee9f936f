#pragma once
// Mesh file format from the file name: the lower-cased suffix decides.
#include <string>

namespace tolv::io {

// The numbers are stable: the reader and writer dispatch on them.
enum file_type {
  TYPE_UNKNOWN = 0,
  TYPE_EMPTY = 1,
  TYPE_OBJ = 2,
  TYPE_VTK = 3,
  TYPE_PLY = 4,
  TYPE_STL = 5,
  TYPE_OFF = 6,
  TYPE_BMP = 7,
  TYPE_PNG = 8,
  TYPE_JPG = 9
};

class filename_parser {
 public:
  // Directory part: everything before the last '/', "" when there is none.
  static std::string path(const std::string& name);
  // Everything after the last '.', ASCII letters lower-cased; "" (with a
  // message on std::cerr) when the name holds no dot.
  static std::string suffix(const std::string& name);
  // Mesh type of the suffix; an unlisted suffix prints a message and gives
  // TYPE_UNKNOWN, an empty one gives TYPE_EMPTY.
  static file_type type(const std::string& name);
  // "obj", "vtk", "ply", "stl", "off", "bmp", "png", "jpg" or "UNKNOWN".
  static std::string type_name(file_type type);
};

}  // namespace tolv::io
