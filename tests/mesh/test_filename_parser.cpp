// Format from the file name: suffix rules and messages.
#include "mesh/filename_parser.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

namespace {

using tolv::io::file_type;
using tolv::io::filename_parser;

// One row of the table: a file name, its expected lower-cased suffix and type, and the exact
// stderr text printed while the type is found.
struct suffix_case {
  std::string name;
  std::string suffix;
  file_type type;
  std::string err;  // everything printed while taking the type
};

TEST(FilenameParser, SuffixAndTypeTable)
{
  const std::string empty = "# [ ERROR: filename_parser::suffix ] empty file type of file: ";
  const std::string unknown = "# [ ERROR: filename_parser::suffix ] Unknown file type of file: ";
  // The suffix is whatever follows the last dot, even across a '/': "dir.old/mesh" gives
  // "old/mesh". Only exact matches name a type, so "offx" and "of" are unknown. A name with no dot
  // reports an empty type, while a trailing dot gives an empty suffix silently.
  const std::vector<suffix_case> cases = {
      {"mesh", "", tolv::io::TYPE_EMPTY, empty + "mesh\n"},
      {"mesh.", "", tolv::io::TYPE_EMPTY, ""},
      {"MESH.OBJ", "obj", tolv::io::TYPE_OBJ, ""},
      {"mesh.Obj", "obj", tolv::io::TYPE_OBJ, ""},
      {"a.b.off", "off", tolv::io::TYPE_OFF, ""},
      {"x.stl", "stl", tolv::io::TYPE_STL, ""},
      {"x.PLY", "ply", tolv::io::TYPE_PLY, ""},
      {"x.vtk", "vtk", tolv::io::TYPE_VTK, ""},
      {"dir.old/mesh", "old/mesh", tolv::io::TYPE_UNKNOWN, unknown + "dir.old/mesh\n"},
      {"mesh.png", "png", tolv::io::TYPE_UNKNOWN, unknown + "mesh.png\n"},
      {"mesh.offx", "offx", tolv::io::TYPE_UNKNOWN, unknown + "mesh.offx\n"},
      {"mesh.of", "of", tolv::io::TYPE_UNKNOWN, unknown + "mesh.of\n"},
      {"m.\xC3\x89X", "\xC3\x89x", tolv::io::TYPE_UNKNOWN, unknown + "m.\xC3\x89X\n"},  // only ASCII is lowered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the type call's stderr is compared; suffix runs under its own capture, which is stopped
    // without checking.
    tess_test::output_capture cap;
    EXPECT_EQ(filename_parser::type(c.name), c.type);
    EXPECT_EQ(cap.err(), c.err);
    tess_test::output_capture cap2;
    EXPECT_EQ(filename_parser::suffix(c.name), c.suffix);
    cap2.stop();
  }
}

TEST(FilenameParser, TypeNamesAndPaths)
{
  // Values 0, 1 and 10 all name UNKNOWN; 2 to 9 map to their format words.
  const std::vector<std::pair<int, std::string>> names = {{0, "UNKNOWN"}, {1, "UNKNOWN"}, {2, "obj"},     {3, "vtk"},
                                                          {4, "ply"},     {5, "stl"},     {6, "off"},     {7, "bmp"},
                                                          {8, "png"},     {9, "jpg"},     {10, "UNKNOWN"}};
  for (const auto& [value, word] : names) EXPECT_EQ(filename_parser::type_name(static_cast<file_type>(value)), word);
  // path keeps the text before the last '/': "" with no slash or only a leading one, and "a/" for
  // "a//b".
  EXPECT_EQ(filename_parser::path("a/b/c.obj"), "a/b");
  EXPECT_EQ(filename_parser::path("/c.obj"), "");
  EXPECT_EQ(filename_parser::path("c.obj"), "");
  EXPECT_EQ(filename_parser::path("a//b"), "a/");
}

}  // namespace
