#include "mesh/read_stl_file.hpp"

#include "platform/pelmora/input_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace tolv {
namespace io {
namespace {

struct point3f {
  double x, y, z;
};

// Welds points into vertices through a uniform hash grid of cells 2^-28
// wide, about 3.7 times the tolerance. Scaling by a power of two is exact, so
// below |c| = 2^24 a coordinate's cell floor(c * 2^28 + 1/2) and its place
// inside the cell are exact, and a point within tolerance lies in the same
// cell or, when c is within 0.27 cells (the tolerance is 0.2684 cells) of a
// cell side, in the neighbour across it. The half-cell shift puts float
// coordinates (binary STL) of magnitude 1/32 and more, whole multiples of a
// cell, in the middle of their cells: one cell to look at per axis. For |c| >= 2^24 neighbouring doubles lie
// farther apart than the tolerance, so such a coordinate (and a NaN) is keyed
// by its bits and welds only to equal values. Points that do not weld are at
// least a tolerance apart along some axis, so a cell holds at most 4^3 of
// them: even a file packed with distinct points closer than the cells scans
// a bounded number per corner.
class weld_map {
 public:
  weld_map() : slots_(1024) {}

  // Id of the vertex that p welds to, creating it when there is none.
  size_t weld(const point3f& p)
  {
    const axis_range rx = range(p.x), ry = range(p.y), rz = range(p.z);
    size_t best = npos;
    for (int64_t i = rx.first; i <= rx.last; ++i)
      for (int64_t j = ry.first; j <= ry.last; ++j)
        for (int64_t k = rz.first; k <= rz.last; ++k) {
          const slot& cell = slots_[find_slot({i, j, k})];
          for (size_t v = cell.head; v != npos; v = next_[v])
            if (v < best && near(points_[v], p)) best = v;
        }
    if (best != npos) return best;

    const size_t id = points_.size();
    points_.push_back(p);
    slot& home = slots_[find_slot({rx.home, ry.home, rz.home})];
    if (home.head == npos) {
      home.key = {rx.home, ry.home, rz.home};
      ++used_;
    }
    next_.push_back(home.head);
    home.head = id;
    if (2 * used_ > slots_.size()) grow();
    return id;
  }

  const std::vector<point3f>& points() const { return points_; }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr double tol = static_cast<double>(1e-9f);
  static constexpr double cells_per_unit = 268435456.0;  // 2^28
  static constexpr double reach = 0.27;                  // tol * 2^28, rounded up
  static constexpr double fine_limit = 16777216.0;       // 2^24

  struct axis_range {
    int64_t home, first, last;
  };
  struct cell_key {
    int64_t i, j, k;
    bool operator==(const cell_key& o) const { return i == o.i && j == o.j && k == o.k; }
  };
  // An open-addressing slot; head is the newest vertex of the cell, npos
  // while the slot is free.
  struct slot {
    cell_key key{0, 0, 0};
    size_t head = npos;
  };

  static uint64_t mix(uint64_t h)
  {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
  }
  static size_t hash(const cell_key& c)
  {
    return mix(static_cast<uint64_t>(c.i) * 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(c.j) * 0xbf58476d1ce4e5b9ULL ^
               static_cast<uint64_t>(c.k));
  }

  // The slot holding key, or the free slot where it would go.
  size_t find_slot(const cell_key& key) const
  {
    const size_t mask = slots_.size() - 1;
    size_t s = hash(key) & mask;
    while (slots_[s].head != npos && !(slots_[s].key == key)) s = (s + 1) & mask;
    return s;
  }

  void grow()
  {
    std::vector<slot> old(2 * slots_.size());
    old.swap(slots_);
    for (const slot& o : old)
      if (o.head != npos) slots_[find_slot(o.key)] = o;
  }

  static axis_range range(double c)
  {
    if (!(std::fabs(c) < fine_limit)) {
      int64_t bits;
      std::memcpy(&bits, &c, sizeof bits);
      return {bits, bits, bits};
    }
    const double q = c * cells_per_unit + 0.5;
    const double home = std::floor(q), inside = q - home;
    return {static_cast<int64_t>(home), static_cast<int64_t>(inside < reach ? home - 1 : home),
            static_cast<int64_t>(inside > 1 - reach ? home + 1 : home)};
  }

  static bool near(const point3f& a, const point3f& b)
  {
    return std::fabs(a.x - b.x) < tol && std::fabs(a.y - b.y) < tol && std::fabs(a.z - b.z) < tol;
  }

  std::vector<point3f> points_;
  std::vector<size_t> next_;  // next older vertex of the same cell
  std::vector<slot> slots_;   // power-of-two size, at most half used
  size_t used_ = 0;
};

void store_mesh(const weld_map& welder, const std::vector<size_t>& corners, pelmora::matrix::matrix<double>& V,
                pelmora::matrix::matrix<size_t>& F)
{
  const std::vector<point3f>& points = welder.points();
  V.resize(3, static_cast<long>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    V(0, i) = points[i].x;
    V(1, i) = points[i].y;
    V(2, i) = points[i].z;
  }
  F.resize(3, static_cast<long>(corners.size() / 3));
  for (size_t i = 0; i < corners.size(); ++i) F(i) = corners[i];
}

// A NaN or infinite corner has no place in a mesh (and NaNs, welding to
// nothing, would pile up in one cell of the weld map).
bool finite(const point3f& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

int report_not_finite(const std::string& name)
{
  std::cout << "-- [ ERROR: read stl ] a corner coordinate that is not a finite number in the file: " << name
            << std::endl;
  return read_stl_code::not_finite;
}

void print_counts(size_t faces_num, size_t verts_num)
{
  std::cout << "face num: " << faces_num << std::endl;
  std::cout << "vert num: " << verts_num << std::endl;
}

uint32_t little_endian_u32(const unsigned char* b)
{
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

float little_endian_float(const unsigned char* b)
{
  const uint32_t bits = little_endian_u32(b);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

int read_stl_file(const std::string& name, pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<size_t>& F)
{
  // The format is told from the file's size.
  if (!pelmora::regular_input(name, "read stl")) return read_stl_code::cannot_open;
  FILE* fp = std::fopen(name.c_str(), "rb");
  if (!fp) {
    std::cout << "Can't open file:" << name << std::endl;
    return read_stl_code::cannot_open;
  }
  unsigned char head[84];
  struct stat st;
  if (std::fread(head, 1, 84, fp) != 84 || fstat(fileno(fp), &st) != 0) {
    std::fclose(fp);
    return read_stl_code::cut_short;
  }
  std::fclose(fp);

  const uint32_t count = little_endian_u32(head + 80);
  const uint32_t binary_size = 84u + 50u * count;  // 32-bit arithmetic, as the format's count
  if (static_cast<uint64_t>(binary_size) == static_cast<uint64_t>(st.st_size))
    return read_stl_file_binary(name, count, V, F);

  const std::string text(reinterpret_cast<const char*>(head), strnlen(reinterpret_cast<const char*>(head), 84));
  if (text.find("solid") != std::string::npos) return read_stl_file_ascii(name, V, F);
  return read_stl_code::not_stl;
}

int read_stl_file_binary(const std::string& name, const uint32_t& count, pelmora::matrix::matrix<double>& V,
                         pelmora::matrix::matrix<size_t>& F)
{
  FILE* fp = std::fopen(name.c_str(), "rb");
  if (!fp) {
    std::cout << "Can't open file:" << name << std::endl;
    return read_stl_code::cannot_open;
  }
  struct stat st;
  if (std::fseek(fp, 84, SEEK_SET) != 0 || fstat(fileno(fp), &st) != 0) {
    std::fclose(fp);
    return read_stl_code::cut_short;
  }
  weld_map welder;
  std::vector<size_t> corners;
  // Room for the records the file can actually hold, whatever the count says.
  const uint64_t records_in_file = st.st_size > 84 ? static_cast<uint64_t>(st.st_size - 84) / 50 : 0;
  corners.reserve(3 * std::min<uint64_t>(count, records_in_file));
  const size_t block_records = 4096;
  std::vector<unsigned char> block(50 * block_records);
  for (uint64_t done = 0; done < count;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block_records, count - done));
    if (std::fread(block.data(), 50, want, fp) != want) {
      std::fclose(fp);
      return read_stl_code::cut_short;
    }
    for (size_t r = 0; r < want; ++r) {
      const unsigned char* corner = block.data() + 50 * r + 12;
      for (int c = 0; c < 3; ++c, corner += 12) {
        const point3f p{little_endian_float(corner), little_endian_float(corner + 4), little_endian_float(corner + 8)};
        if (!finite(p)) {
          std::fclose(fp);
          return report_not_finite(name);
        }
        corners.push_back(welder.weld(p));
      }
    }
    done += want;
  }
  std::fclose(fp);
  print_counts(count, welder.points().size());
  store_mesh(welder, corners, V, F);
  return 0;
}

int read_stl_file_ascii(const std::string& name, pelmora::matrix::matrix<double>& V, pelmora::matrix::matrix<size_t>& F)
{
  std::ifstream in(name);
  if (!in) {
    std::cout << "Can't open file:" << name << std::endl;
    return read_stl_code::cannot_open;
  }
  weld_map welder;
  std::vector<size_t> corners;
  size_t loops = 0;
  std::string line, token;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    if (!(words >> token) || token != "outer") continue;
    // One triangle: the vertex lines up to "endloop" or the end of the file.
    point3f loop[3];
    size_t loop_size = 0;
    while (std::getline(in, line)) {
      std::istringstream loop_words(line);
      if (!(loop_words >> token)) continue;
      if (token == "endloop") break;
      if (token != "vertex") continue;
      point3f p;
      if (!(loop_words >> p.x >> p.y >> p.z)) {
        std::cout << "-- [ ERROR: read stl ] a vertex line without three numbers in the file: " << name << std::endl;
        return read_stl_code::bad_vertex;
      }
      if (!finite(p)) return report_not_finite(name);
      if (loop_size < 3) loop[loop_size] = p;
      ++loop_size;
    }
    if (loop_size != 3) {
      std::cout << "-- [ ERROR: read stl ] a facet loop with " << loop_size
                << " vertices instead of 3 in the file: " << name << std::endl;
      return read_stl_code::bad_loop;
    }
    for (const point3f& p : loop) corners.push_back(welder.weld(p));
    ++loops;
  }
  if (loops == 0) {
    std::cout << "-- [ ERROR: read stl ] no facet loop in the file: " << name << std::endl;
    return read_stl_code::no_loop;
  }
  print_counts(loops, welder.points().size());
  store_mesh(welder, corners, V, F);
  return 0;
}

}  // namespace io
}  // namespace tolv
