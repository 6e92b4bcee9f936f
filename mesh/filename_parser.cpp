/*
 * Splits a file name into its directory and its lower-cased suffix, and maps the suffix to a mesh
 * file type or a type back to its name; type() goes through suffix(), so a name without a dot
 * prints suffix's message and then counts as empty.
 */
#include "mesh/filename_parser.hpp"

#include <iostream>

namespace tolv::io {

std::string filename_parser::path(const std::string& name)
{
  // The last slash counts, so "a/b/c.obj" gives "a/b".
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return std::string();
  return name.substr(0, slash);
}

std::string filename_parser::suffix(const std::string& name)
{
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) {
    std::cerr << "# [ ERROR: filename_parser::suffix ] empty file type of file: " << name << std::endl;
    return std::string();
  }
  std::string s = name.substr(dot + 1);
  // Only ASCII A to Z are lowered: "Mesh.OBJ" gives "obj".
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

file_type filename_parser::type(const std::string& name)
{
  static const struct {
    const char* suffix;
    file_type type;
  } known[] = {{"obj", TYPE_OBJ}, {"stl", TYPE_STL}, {"ply", TYPE_PLY},
               {"vtk", TYPE_VTK}, {"off", TYPE_OFF}, {"", TYPE_EMPTY}};
  const std::string s = suffix(name);
  // The "" entry makes a name with no dot, or ending in one, give TYPE_EMPTY.
  for (const auto& k : known)
    if (s == k.suffix) return k.type;
  std::cerr << "# [ ERROR: filename_parser::suffix ] Unknown file type of file: " << name << std::endl;
  return TYPE_UNKNOWN;
}

std::string filename_parser::type_name(file_type type)
{
  // TYPE_EMPTY and TYPE_UNKNOWN both fall to "UNKNOWN".
  switch (type) {
    case TYPE_OBJ:
      return "obj";
    case TYPE_VTK:
      return "vtk";
    case TYPE_PLY:
      return "ply";
    case TYPE_STL:
      return "stl";
    case TYPE_OFF:
      return "off";
    case TYPE_BMP:
      return "bmp";
    case TYPE_PNG:
      return "png";
    case TYPE_JPG:
      return "jpg";
    default:
      return "UNKNOWN";
  }
}

}  // namespace tolv::io
