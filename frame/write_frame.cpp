/*
 * Writes frame fields as text files. Each writer checks the shape before opening the file, writes
 * a header line of count and n_sym, then writes one line of three numbers per direction, and tests
 * the stream after opening and again after closing.
 */
#include "frame/write_frame.hpp"

#include <fstream>
#include <iostream>
#include "platform/pelmora/number_writer.hpp"
#include "platform/pelmora/output_file.hpp"

namespace tolv {
namespace surf_frame {

int write_face_frame(const std::string& path, const pelmora::matrix::matrix<double>& frame, size_t n_sym)
{
  // The size is checked before the file is opened, so a rejected field never
  // truncates an existing file.
  const size_t per = n_sym / 2;
  // g is the element count of one frame: three per direction, with n_sym / 2 directions. An n_sym
  // of 0 or 1 gives 0 and is rejected below. With n_sym = 4 and 12 elements, g = 6 and num = 2.
  const double g = static_cast<double>(3 * per);
  const double count = static_cast<double>(frame.size());
  const size_t num = g > 0 ? static_cast<size_t>(count / g) : 0;
  if (g == 0 || static_cast<double>(num) * g != count) {
    std::cerr << "-- [ ERROR ] Write frame, the size isnot multiple of " << g << "\n";
    return write_frame_code::partial_frames;
  }

  pelmora::output_file out(path);
  if (!out) {
    std::cerr << "# [ ERROR: write vector field frame ] Can not open file: " << path << "\n";
    return write_frame_code::cannot_write;
  }
  out.precision(15);
  out << static_cast<double>(num) << " " << n_sym << "\n";
  std::cout << "-- frame num: " << static_cast<double>(num) << " , n_sym: " << n_sym << "\n";
  const size_t stride = 3 * per;
  pelmora::number_writer w(out);
  for (size_t i = 0; i < num; ++i)
    for (size_t j = 0; j < per; ++j) {
      // Frame i starts at element i * 3 * per, and direction j takes the next three elements, so k
      // visits every element once and in order.
      const size_t k = i * stride + 3 * j;
      w.put(frame(k));
      out << ' ';
      w.put(frame(k + 1));
      out << ' ';
      w.put(frame(k + 2));
      out << '\n';
    }
  out.close();
  // Tested again after closing, so a failure while writing returns cannot_write instead of 0.
  if (!out) {
    std::cerr << "# [ ERROR: write vector field frame ] Can not write file: " << path << "\n";
    return write_frame_code::cannot_write;
  }
  return 0;
}

bool write_face_sym_frame(const std::string& path, const pelmora::matrix::matrix<double>& dirs, size_t n_sym)
{
  // Holds only when the element count is three per column, which the 3 * j indexing below relies
  // on.
  if (dirs.size() != 3 * dirs.cols()) {
    std::cerr << "-- [ ERROR : write face sym frame ] the directions need 3 rows, not " << dirs.rows() << "\n";
    // Here true means failure, the reverse of the int codes of write_face_frame.
    return true;
  }
  pelmora::output_file out(path);
  if (!out) {
    std::cerr << "-- [ ERROR : write face sym frame ] can not open file: " << path << "\n";
    return true;
  }
  out.precision(15);
  const size_t num = static_cast<size_t>(dirs.cols());
  out << num << " " << n_sym << "\n";
  for (size_t j = 0; j < num; ++j) out << dirs(3 * j) << " " << dirs(3 * j + 1) << " " << dirs(3 * j + 2) << "\n";
  out.close();
  if (!out) {
    std::cerr << "-- [ ERROR : write face sym frame ] can not write file: " << path << "\n";
    return true;
  }
  return false;
}

}  // namespace surf_frame
}  // namespace tolv
