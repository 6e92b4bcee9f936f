#pragma once
// Hostile and degenerate inputs for the programs that read a triangle mesh, a
// face frame field and feature lines, run through the executable: a table of
// cases, each with its extra arguments, exit status, the line expected on
// the error stream, and whether the output may be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.hpp"

namespace tess_test {

// A folder of small inputs: the 4 x 4 square grid "g.obj" (25 vertices,
// 32 faces) with frame fields good and bad, feature files, defective meshes
// each with a fitting unit frame file, parameterisations of the grid (pm and
// (u, v) files, sound, scaled and broken), quad meshes sound and defective,
// links to /dev/zero and named pipes that a writer fills without end while a
// case runs.
class hostile_inputs {
 public:
  hostile_inputs()
  {
    std::ostringstream grid;
    const int n = 4;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) grid << "v " << 0.25 * i << " " << 0.25 * j << " 0\n";
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
        grid << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
      }
    write_file(dir_.file("g.obj"), grid.str());
    // The grid scaled by 1e-6 (a part modelled in micrometres), by 1e-9 and
    // by 1e100 (sound shapes, sizes beyond the computation), with the grid's
    // frame file.
    for (const auto& [name, factor] :
         {std::pair<const char*, double>{"micro.obj", 1e-6}, {"tiny.obj", 1e-9}, {"huge.obj", 1e100}}) {
      std::ostringstream scaled;
      scaled.precision(17);
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) scaled << "v " << factor * 0.25 * i << " " << factor * 0.25 * j << " 0\n";
      const std::string text = grid.str();
      scaled << text.substr(text.find("\nf ") + 1);
      write_file(dir_.file(name), scaled.str());
    }
    const char* unit = "0.5 0 0 0 0.5 0";
    frames("g.ff", 32, [&](int) { return unit; });
    frames("zero.ff", 32, [](int) { return "0 0 0 0 0 0"; });
    frames("parallel.ff", 32, [](int) { return "0.5 0 0 0.25 0 0"; });
    frames("one_bad.ff", 32, [&](int f) { return f == 5 ? "0.5 0 0 0.5 0 0" : unit; });
    frames("tiny_perpendicular.ff", 32, [](int) { return "1e-160 0 0 0 1e-160 0"; });
    frames("along_normal.ff", 32, [](int) { return "0 0 0.5 0 0.5 0"; });
    // The grid, its frames and a feature line as some editors save text:
    // a UTF-8 byte-order mark before the first line.
    const std::string bom = "\xEF\xBB\xBF";
    write_file(dir_.file("bom.obj"), bom + grid.str());
    write_file(dir_.file("bom.ff"), bom + read_file(dir_.file("g.ff")));
    write_file(dir_.file("bom.fl"), bom + "1\n3\n0 1 2\n");
    // The grid after a vertex in no face (a scan's stray point), with a
    // feature line along its lower side, ids counted with that vertex.
    {
      std::ostringstream loose;
      loose << "v 9 9 9\n";
      const std::string text = grid.str();
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (line[0] == 'v') {
          loose << line << "\n";
          continue;
        }
        std::istringstream ids(line.substr(2));
        loose << "f";
        for (int id; ids >> id;) loose << " " << id + 1;
        loose << "\n";
      }
      write_file(dir_.file("loose_first.obj"), loose.str());
      write_file(dir_.file("loose_first.fl"), "1\n5\n1 2 3 4 5\n");
    }
    // The grid as a triangle soup: every face with its own three vertices
    // (an STL converted without merging them), in the grid's face order.
    {
      std::ostringstream soup;
      const std::string text = grid.str();
      std::vector<std::string> verts;
      std::istringstream lines(text);
      int next = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line[0] == 'v') {
          verts.push_back(line);
          continue;
        }
        std::istringstream ids(line.substr(2));
        for (int id; ids >> id;) soup << verts[id - 1] << "\n";
        soup << "f " << next + 1 << " " << next + 2 << " " << next + 3 << "\n";
        next += 3;
      }
      write_file(dir_.file("soup.obj"), soup.str());
    }
    // The grid as some exporters write it: with its bottom edge and a short
    // curve as "l" polylines after the faces.
    write_file(dir_.file("polylines.obj"), grid.str() + "l 1 2 3 4 5\nl 2 7 6\n");
    // The grid with one coordinate of vertex 6 (line 7) written as nan.
    {
      std::string text = grid.str();
      std::size_t at = 0;
      for (int l = 0; l < 6; ++l) at = text.find('\n', at) + 1;
      text.replace(at, text.find('\n', at) - at, "v 0.25 nan 0");
      write_file(dir_.file("nan_vertex.obj"), text);
    }
    write_file(dir_.file("nonedge.fl"), "1\n2\n0 12\n");
    // One feature line running to and fro over the edge (0, 1) 100 000 times.
    {
      std::string ids;
      ids.reserve(200000);
      for (int k = 0; k < 100000; ++k) ids += k % 2 ? "1 " : "0 ";
      write_file(dir_.file("to_and_fro.fl"), "1\n100000\n" + ids + "\n");
    }
    write_file(dir_.file("empty.fl"), "0\n");
    // One feature line announced, a second one after it.
    write_file(dir_.file("one_announced.fl"), "1\n3\n0 1 2\n2\n5 6\n");
    // A feature-line file given where a frame file belongs: 9 lines of 3
    // numbers read as frames of 6 end after 4 frames.
    std::string nine = "9\n";
    for (int k = 0; k < 9; ++k) nine += "2\n" + std::to_string(1000 + k) + " " + std::to_string(1001 + k) + "\n";
    write_file(dir_.file("nine_lines.fl"), nine);
    write_file(dir_.file("g.ply"), "ply\nformat ascii 1.0\nend_header\n");
    write_file(dir_.file("g_no_suffix"), grid.str());
    // A mesh saved compressed: a gzip header, then packed bytes.
    write_file(dir_.file("packed.obj"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "\xcb\x53\x30");
    // Other formats saved under a mesh name: an ASCII STL, a PLY and a
    // binary STL of one triangle (80 bytes of header, the count, 50 bytes).
    write_file(dir_.file("stl_text.obj"),
               "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
               "endfacet\nendsolid t\n");
    write_file(dir_.file("ply_text.off"), "ply\nformat ascii 1.0\nelement vertex 3\nend_header\n");
    write_file(dir_.file("stl_binary.off"),
               std::string(80, ' ') + std::string("\x01\0\0\0", 4) + std::string(50, '\0'));
    // Unit frames turned by (f^2 0.37) mod 90 degrees on face f: a field far
    // from smooth, 7 weighted singular vertices on the grid's 25.
    std::string rough;
    frames("rough.ff", 32, [&rough](int f) {
      const double t = std::fmod(double(f) * f * 0.37, 1.5707963267948966);
      rough = std::to_string(std::cos(t)) + " " + std::to_string(std::sin(t)) + " 0 " + std::to_string(-std::sin(t)) +
              " " + std::to_string(std::cos(t)) + " 0";
      return rough.c_str();
    });

    // An edge (0, 1) with three faces, all oriented alike around it.
    mesh("three_faces", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nf 1 2 3\nf 2 1 4\nf 1 2 5\n");
    // Two faces running the same way along edge (1, 2).
    mesh("misoriented", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 3 4\n");
    mesh("quad", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3\n");
    // Face 2 has collinear corners.
    mesh("zero_area", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 1 1 0\nf 1 2 4\nf 2 3 4\nf 1 3 2\n");
    mesh("unreferenced", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 1 2 3\n");
    // Two triangles touching at vertex 0 only.
    mesh("bowtie", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv -1 0 0\nv 0 -1 0\nf 1 2 3\nf 1 4 5\n");
    // The grid with two holes that touch at its middle vertex 12: the
    // triangles (6, 7, 12) and (12, 13, 18) left out.
    {
      std::string text = grid.str();
      for (const char* face : {"f 7 8 13\n", "f 13 14 19\n"}) text.erase(text.find(face), std::string(face).size());
      mesh("touching_holes", text);
    }
    slit_box();
    ball();
    noisy_grid("noisy", 0.45, 5);
    noisy_grid("noisy_grid_65", 0.65, 5);
    noisy_grid("noisy_grid_75", 0.75, 5);
    noisy_torus("noisy_torus", 16, 8, 0.3, 9);
    // "noisy_tube": a thick tube (radii 0.6 and 1, height 1) with flat ends,
    // 24 steps round, its vertices moved by up to 0.05; feature lines round
    // its four rims.
    noisy_revolution("noisy_tube", 24,
                     {{0.6, 0},
                      {0.8, 0},
                      {1, 0},
                      {1, 1.0 / 3},
                      {1, 2.0 / 3},
                      {1, 1},
                      {0.8, 1},
                      {0.6, 1},
                      {0.6, 2.0 / 3},
                      {0.6, 1.0 / 3}},
                     0.05, 5, {0, 2, 5, 7});
    noisy_gear();
    // (u, v) = (2x, 2y): iso-lines 0.5 apart, as the unit field gives them
    // at scale 1 (2 x 2 quads), and multiples of it.
    const auto grid_uv = [&](double factor) {
      std::vector<double> uv;
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) uv.insert(uv.end(), {factor * 0.5 * i, factor * 0.5 * j});
      return uv;
    };
    std::vector<std::size_t> cut;  // uncut: corner ids are the vertex ids
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const std::size_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
        cut.insert(cut.end(), {a, b, c, a, c, d});
      }
    pm("g.pm", grid_uv(1), cut);
    pm("fine.pm", grid_uv(10), cut);       // 20 x 20 quads
    pm("finer.pm", grid_uv(100), cut);     // 200 x 200 quads: more than 32 faces hold
    pm("huge.pm", grid_uv(1e4), cut);      // beyond memory
    pm("endless.pm", grid_uv(1e15), cut);  // steps of 1 no longer change a double
    std::vector<double> shifted = grid_uv(1);
    for (std::size_t k = 0; k < shifted.size(); ++k) shifted[k] += 1e12;
    pm("far.pm", shifted, cut);
    std::vector<double> with_nan = grid_uv(1);
    with_nan[2 * 7 + 1] = std::numeric_limits<double>::quiet_NaN();
    pm("nan.pm", with_nan, cut);
    matrix_binary("g.uv", 2, grid_uv(1));
    matrix_binary("nan.uv", 2, with_nan);
    matrix_binary("short.uv", 2, std::vector<double>(6, 0.0));
    // A header announcing 2 x 10^12 numbers before 8 of them.
    write_file(dir_.file("announces.uv"), [] {
      const std::uint64_t head[2] = {2, 1000000000000};
      return std::string(reinterpret_cast<const char*>(head), sizeof head) + std::string(64, '\0');
    }());
    write_file(
        dir_.file("zero_uv.txt"), "2 25\n" + [] {
          std::string t;
          for (int v = 0; v < 25; ++v) t += "0 0 \n";
          return t;
        }());

    // Quad meshes: four quads of the grid's corner; four quads around one
    // edge (a book, small and near the grid's middle, so that the grid is its
    // reference surface); no quad at all; a triangle among quads.
    write_file(dir_.file("quads.obj"),
               "v 0 0 0\nv 0.5 0 0\nv 1 0 0\nv 0 0.5 0\nv 0.5 0.5 0\nv 1 0.5 0\nv 0 1 0\nv 0.5 1 0\nv 1 1 0\n"
               "f 1 2 5 4\nf 2 3 6 5\nf 4 5 8 7\nf 5 6 9 8\n");
    // The same quads 10 away from the grid: a reference surface elsewhere.
    write_file(dir_.file("far_quads.obj"),
               "v 10 0 0\nv 10.5 0 0\nv 11 0 0\nv 10 0.5 0\nv 10.5 0.5 0\nv 11 0.5 0\nv 10 1 0\nv 10.5 1 0\n"
               "v 11 1 0\nf 1 2 5 4\nf 2 3 6 5\nf 4 5 8 7\nf 5 6 9 8\n");
    write_file(dir_.file("quads.fl"), "1\n3\n0 1 2\n");
    write_file(dir_.file("far_id.fl"), "1\n3\n0 1 40\n");
    write_file(dir_.file("book.obj"),
               "v 0.5 0.5 0\nv 0.5 0.5 0.05\nv 0.55 0.5 0.05\nv 0.55 0.5 0\nv 0.45 0.5 0.05\nv 0.45 0.5 0\nv 0.5 0.55 "
               "0.05\nv 0.5 0.55 0\nv 0.5 0.45 0.05\nv 0.5 0.45 0\n"
               "f 1 2 3 4\nf 2 1 6 5\nf 1 2 7 8\nf 2 1 10 9\n");
    write_file(dir_.file("no_quads.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n");
    write_file(dir_.file("tri_among_quads.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nf 1 2 3 4\nf 2 5 3\n");

    link("/dev/zero", "zero.off");
    link("/dev/zero", "zero_device.ff");
    pipe("zeros_pipe.off", "cat /dev/zero");
    pipe("zeros_pipe.ff", "cat /dev/zero");
    pipe("zeros_pipe.cons", "cat /dev/zero");
    pipe("lines_pipe.obj", "yes " + std::string(1023, 'y'));  // lines of 1 KB
    pipe("vertex_pipe.obj", "yes 'v 1 2 3'");                 // vertices without end
    pipe("numbers_pipe.txt", "echo 2 100000000; yes 0");      // a text matrix of 1.5 GiB of numbers
    // An earlier output whose feature-line file cannot be written (a folder
    // stands at that name): a run writing to it fails at its last file.
    write_file(dir_.file("earlier.obj"), "earlier output\n");
    EXPECT_EQ(::mkdir(dir_.file("earlier.obj.fl").c_str(), 0755), 0);
    // A named pipe that nothing reads or writes, to be named as an output.
    EXPECT_EQ(::mkfifo(dir_.file("silent_pipe.obj").c_str(), 0600), 0);
  }

  std::string file(const std::string& name) const { return dir_.file(name); }

  // Starts the writer of pipe `name`; none when `name` is no such pipe.
  std::unique_ptr<endless_writer> feed(const std::string& name) const
  {
    const auto it = feeders_.find(name);
    if (it == feeders_.end()) return nullptr;
    return std::make_unique<endless_writer>(it->second, file(name));
  }

 private:
  // "<name>.obj": an 8 x 8 grid of the unit square whose vertices are moved
  // by up to `amp` of an edge along each axis (a fixed sequence of a linear
  // congruential generator from `seed`), with unit frames along the axes,
  // "<name>.ff". "noisy" (0.45): at scale 0.25 its boundary, a feature line,
  // stays lost however its frames are halved.
  void noisy_grid(const std::string& name, double amp, std::uint32_t seed)
  {
    const int n = 8;
    const double h = 1.0 / n;
    std::uint32_t x = seed;
    const auto next = [&x] {
      x = 1664525u * x + 1013904223u;
      return x / 4294967296.0 * 2 - 1;
    };
    std::ostringstream obj;
    obj.precision(17);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        const double dx = next(), dy = next(), dz = next();
        obj << "v " << i * h + amp * h * dx << " " << j * h + amp * h * dy << " " << amp * h * dz << "\n";
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 2, d = a + n + 1;
        obj << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
      }
    write_file(dir_.file(name + ".obj"), obj.str());
    frames(name + ".ff", 2 * n * n, [](int) { return "1 0 0 0 1 0"; });
  }

  // "<name>.obj": a torus of radii 1 and 0.4, n x m squares of two
  // triangles, its vertices moved by up to `amp` of the tube's edge along
  // each axis (a fixed sequence of a linear congruential generator from
  // `seed`); "<name>.ff": unit frames along the two circles, turned into each
  // face's plane.
  void noisy_torus(const std::string& name, int n, int m, double amp, std::uint32_t seed)
  {
    const double pi = 3.141592653589793, big = 1, tube = 0.4, h = 2 * pi * tube / m;
    std::vector<std::array<double, 2>> profile;
    for (int j = 0; j < m; ++j) {
      const double w = 2 * pi * j / m;
      profile.push_back({big + tube * std::cos(w), tube * std::sin(w)});
    }
    noisy_revolution(name, n, profile, amp * h, seed);
  }

  // "<name>.obj": the closed profile (r, z), counter-clockwise, turned about
  // the z axis in n steps, n x m squares of two triangles, its vertices moved
  // by up to `amp` along each axis (a fixed sequence of a linear
  // congruential generator from `seed`); "<name>.ff": unit frames along the
  // circles and across them, turned into each face's plane; "<name>.fl",
  // when `loops` names profile points, the circles through them.
  void noisy_revolution(const std::string& name, int n, const std::vector<std::array<double, 2>>& profile, double amp,
                        std::uint32_t seed, const std::vector<int>& loops = {})
  {
    const double pi = 3.141592653589793;
    const int m = static_cast<int>(profile.size());
    std::uint32_t x = seed;
    const auto next = [&x] {
      x = 1664525u * x + 1013904223u;
      return x / 4294967296.0 * 2 - 1;
    };
    std::vector<std::array<double, 3>> v;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        const double u = 2 * pi * i / n, ring = profile[j][0];
        const double px = ring * std::cos(u), py = ring * std::sin(u), pz = profile[j][1];
        const double dx = amp * next(), dy = amp * next(), dz = amp * next();
        v.push_back({px + dx, py + dy, pz + dz});
      }
    using vec = std::array<double, 3>;
    const auto sub = [](const vec& a, const vec& b) { return vec{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    const auto dot = [](const vec& a, const vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto cross = [](const vec& a, const vec& b) {
      return vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto unit = [&dot](const vec& a) {
      const double l = std::sqrt(dot(a, a));
      return vec{a[0] / l, a[1] / l, a[2] / l};
    };
    std::ostringstream obj, ff;
    obj.precision(17);
    ff.precision(9);
    for (const vec& p : v) obj << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
    ff << 2 * n * m << " 4\n";
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < m; ++j) {
        const int a = i * m + j, b = (i + 1) % n * m + j, c = (i + 1) % n * m + (j + 1) % m, d = i * m + (j + 1) % m;
        for (const std::array<int, 3>& f : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
          obj << "f " << f[0] + 1 << " " << f[1] + 1 << " " << f[2] + 1 << "\n";
          const vec& p0 = v[f[0]];
          const vec& p1 = v[f[1]];
          const vec& p2 = v[f[2]];
          const vec centre{(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3, (p0[2] + p1[2] + p2[2]) / 3};
          const vec normal = unit(cross(sub(p1, p0), sub(p2, p0)));
          const double around = std::atan2(centre[1], centre[0]);
          vec along{-std::sin(around), std::cos(around), 0};
          const double off = dot(along, normal);
          along = unit(sub(along, vec{off * normal[0], off * normal[1], off * normal[2]}));
          const vec across = cross(normal, along);
          ff << along[0] << " " << along[1] << " " << along[2] << " " << across[0] << " " << across[1] << " "
             << across[2] << "\n";
        }
      }
    write_file(dir_.file(name + ".obj"), obj.str());
    write_file(dir_.file(name + ".ff"), ff.str());
    if (loops.empty()) return;
    std::ostringstream fl;
    fl << loops.size() << "\n";
    for (int j : loops) {
      fl << n + 1 << "\n";
      for (int i = 0; i <= n; ++i) fl << i % n * m + j << (i < n ? " " : "\n");
    }
    write_file(dir_.file(name + ".fl"), fl.str());
  }

  // "noisy_gear": a gear of 16 teeth (radii 0.8 and 1, 0.2 thick) with a
  // bore of the same profile at 0.4 of its size, sides in two layers, each
  // face ring of four rings, its vertices moved by up to 0.06 along each
  // axis (a fixed sequence of a linear congruential generator); frames along
  // the profile and the axis on the sides, along x and y on the faces;
  // feature lines round the four profile loops and up every profile corner.
  void noisy_gear()
  {
    const int teeth = 16, layers = 2;
    const double thick = 0.2, amp = 0.06, pi = 3.141592653589793;
    std::vector<std::array<double, 2>> prof;
    for (int t = 0; t < teeth; ++t)
      for (const std::array<double, 2>& fr : {std::array<double, 2>{0.0, 0.8}, {0.2, 1.0}, {0.5, 1.0}, {0.7, 0.8}}) {
        const double a = 2 * pi * t / teeth + fr[0] * (2 * pi / teeth);
        prof.push_back({fr[1] * std::cos(a), fr[1] * std::sin(a)});
      }
    const int m = static_cast<int>(prof.size());
    std::vector<std::array<double, 3>> v;
    const auto ring = [&](double s, double z) {
      std::vector<int> ids;
      for (const auto& p : prof) ids.push_back(static_cast<int>(v.size())), v.push_back({s * p[0], s * p[1], z});
      return ids;
    };
    std::vector<std::vector<int>> side;
    for (int l = 0; l <= layers; ++l) side.push_back(ring(1, thick * l / layers));
    std::vector<std::vector<std::vector<int>>> caps(2);
    for (int top = 0; top < 2; ++top) {
      for (double s : {0.4, 0.6, 0.8}) caps[top].push_back(ring(s, top ? thick : 0.0));
      caps[top].push_back(side[top ? layers : 0]);
    }
    std::ostringstream faces, ff;
    int nf = 0;
    const auto tri = [&](int a, int b, int c, const std::string& frame) {
      faces << "f " << a + 1 << " " << b + 1 << " " << c + 1 << "\n";
      ff << frame << "\n";
      ++nf;
    };
    for (int top = 0; top < 2; ++top)
      for (std::size_t k = 0; k + 1 < caps[top].size(); ++k)
        for (int i = 0; i < m; ++i) {
          const auto &A = caps[top][k], &B = caps[top][k + 1];
          const int a = A[i], b = A[(i + 1) % m], c = B[(i + 1) % m], d = B[i];
          if (top)
            tri(a, d, c, "1 0 0 0 1 0"), tri(a, c, b, "1 0 0 0 1 0");
          else
            tri(a, c, d, "1 0 0 0 1 0"), tri(a, b, c, "1 0 0 0 1 0");
        }
    const auto along = [&](int i) {
      const auto &p = prof[i], &q = prof[(i + 1) % m];
      const double tx = q[0] - p[0], ty = q[1] - p[1], n = std::hypot(tx, ty);
      std::ostringstream f;
      f << tx / n << " " << ty / n << " 0 0 0 1";
      return f.str();
    };
    for (int l = 0; l < layers; ++l)
      for (int i = 0; i < m; ++i) {
        const int a = side[l][i], b = side[l][(i + 1) % m], c = side[l + 1][(i + 1) % m], d = side[l + 1][i];
        tri(a, b, c, along(i)), tri(a, c, d, along(i));
      }
    const std::vector<int>&bottom = caps[0][0], &upper = caps[1][0];
    for (int i = 0; i < m; ++i) {
      const int a = bottom[i], b = bottom[(i + 1) % m], c = upper[(i + 1) % m], d = upper[i];
      tri(a, c, b, along(i)), tri(a, d, c, along(i));
    }
    std::uint32_t x = 1;
    const auto next = [&x] {
      x = 1664525u * x + 1013904223u;
      return x / 4294967296.0 * 2 - 1;
    };
    std::ostringstream obj, fl;
    obj.precision(17);
    for (const auto& p : v) {
      const double dx = amp * next(), dy = amp * next(), dz = amp * next();
      obj << "v " << p[0] + dx << " " << p[1] + dy << " " << p[2] + dz << "\n";
    }
    const auto loop = [&](const std::vector<int>& ids) {
      fl << ids.size() + 1 << "\n";
      for (int id : ids) fl << id << " ";
      fl << ids[0] << "\n";
    };
    fl << 4 + m << "\n";
    const std::vector<int>* loops[] = {&side[0], &side[layers], &bottom, &upper};
    for (const std::vector<int>* ids : loops) loop(*ids);
    for (int i = 0; i < m; ++i) {
      fl << layers + 1 << "\n";
      for (int l = 0; l <= layers; ++l) fl << side[l][i] << (l < layers ? " " : "\n");
    }
    write_file(dir_.file("noisy_gear.obj"), obj.str() + faces.str());
    write_file(dir_.file("noisy_gear.ff"), std::to_string(nf) + " 4\n" + ff.str());
    write_file(dir_.file("noisy_gear.fl"), fl.str());
  }

  // "slit_box": the surface of the unit cube, 2 x 2 squares of two
  // triangles a side, with the middle vertex of the top, (0.5, 0.5, 1),
  // split into two coincident copies (vertex 26, used by half its faces): a
  // slit of zero width along two edges; frames of length 1 along each
  // side's axes.
  void slit_box()
  {
    std::map<std::array<int, 3>, int> ids;  // corners in half units
    std::vector<std::array<int, 3>> points;
    const auto id = [&](const std::array<int, 3>& p) {
      const auto [it, added] = ids.emplace(p, static_cast<int>(points.size()));
      if (added) points.push_back(p);
      return it->second;
    };
    // Side: origin, axes u and w (half units), u x w pointing out.
    const int sides[6][3][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 0, 2}, {1, 0, 0}, {0, 1, 0}},
                                {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 2, 0}, {0, 0, 1}, {1, 0, 0}}};
    std::vector<std::array<int, 3>> faces;
    std::string frames_text;
    for (const auto& side : sides)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const auto at = [&](int a, int b) {
            std::array<int, 3> p;
            for (int k = 0; k < 3; ++k) p[k] = side[0][k] + a * side[1][k] + b * side[2][k];
            return id(p);
          };
          const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
          faces.push_back({a, b, c});
          faces.push_back({a, c, d});
          std::ostringstream frame;
          frame << side[1][0] << " " << side[1][1] << " " << side[1][2] << " " << side[2][0] << " " << side[2][1] << " "
                << side[2][2] << "\n";
          frames_text += frame.str() + frame.str();
        }
    // The copy takes the faces of the top's middle vertex left of x = 0.5
    // (their corners' x below 3 half units together).
    const int middle = ids.at({1, 1, 2}), copy = static_cast<int>(points.size());
    points.push_back({1, 1, 2});
    for (auto& t : faces) {
      const int x = points[t[0]][0] + points[t[1]][0] + points[t[2]][0];
      if (x < 3)
        for (int& v : t) v = v == middle ? copy : v;
    }
    std::ostringstream obj;
    for (const auto& p : points) obj << "v " << p[0] / 2.0 << " " << p[1] / 2.0 << " " << p[2] / 2.0 << "\n";
    for (const auto& t : faces) obj << "f " << t[0] + 1 << " " << t[1] + 1 << " " << t[2] + 1 << "\n";
    write_file(dir_.file("slit_box.obj"), obj.str());
    write_file(dir_.file("slit_box.ff"), std::to_string(faces.size()) + " 4\n" + frames_text);
  }

  // "ball.obj": the unit sphere as an octahedron whose faces are split in
  // four twice, the new vertices pushed onto the sphere (66 vertices, 128
  // faces); "ball.ff": unit frames along the circles round the z axis and
  // across them, in each face's plane.
  void ball()
  {
    using vec = std::array<double, 3>;
    const auto unit = [](const vec& a) {
      const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
      return vec{a[0] / l, a[1] / l, a[2] / l};
    };
    std::vector<vec> v = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<std::array<int, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                             {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int level = 0; level < 2; ++level) {
      std::map<std::pair<int, int>, int> middle;
      const auto split = [&](int a, int b) {
        const auto key = std::minmax(a, b);
        const auto it = middle.find(key);
        if (it != middle.end()) return it->second;
        v.push_back(unit({v[a][0] + v[b][0], v[a][1] + v[b][1], v[a][2] + v[b][2]}));
        return middle[key] = static_cast<int>(v.size()) - 1;
      };
      std::vector<std::array<int, 3>> finer;
      for (const auto& f : faces) {
        const int ab = split(f[0], f[1]), bc = split(f[1], f[2]), ca = split(f[2], f[0]);
        finer.insert(finer.end(), {{f[0], ab, ca}, {ab, f[1], bc}, {ca, bc, f[2]}, {ab, bc, ca}});
      }
      faces = std::move(finer);
    }
    std::ostringstream obj, ff;
    obj.precision(17);
    ff.precision(9);
    for (const vec& p : v) obj << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
    ff << faces.size() << " 4\n";
    for (const auto& f : faces) {
      obj << "f " << f[0] + 1 << " " << f[1] + 1 << " " << f[2] + 1 << "\n";
      const vec &p0 = v[f[0]], &p1 = v[f[1]], &p2 = v[f[2]];
      const vec e1{p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]}, e2{p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
      const vec normal =
          unit({e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]});
      const double around = std::atan2(p0[1] + p1[1] + p2[1], p0[0] + p1[0] + p2[0]);
      vec along{-std::sin(around), std::cos(around), 0};
      const double off = along[0] * normal[0] + along[1] * normal[1];
      along = unit({along[0] - off * normal[0], along[1] - off * normal[1], along[2] - off * normal[2]});
      const vec across{normal[1] * along[2] - normal[2] * along[1], normal[2] * along[0] - normal[0] * along[2],
                       normal[0] * along[1] - normal[1] * along[0]};
      ff << along[0] << " " << along[1] << " " << along[2] << " " << across[0] << " " << across[1] << " " << across[2]
         << "\n";
    }
    write_file(dir_.file("ball.obj"), obj.str());
    write_file(dir_.file("ball.ff"), ff.str());
  }

  void frames(const std::string& name, int faces, const std::function<const char*(int)>& frame)
  {
    std::string text = std::to_string(faces) + " 4\n";
    for (int f = 0; f < faces; ++f) text += std::string(frame(f)) + "\n";
    write_file(dir_.file(name), text);
  }
  void mesh(const std::string& name, const std::string& obj)
  {
    write_file(dir_.file(name + ".obj"), obj);
    int faces = 0;
    for (size_t p = obj.find("f "); p != std::string::npos; p = obj.find("\nf ", p + 1)) ++faces;
    frames(name + ".ff", faces, [](int) { return "1 0 0 0 1 0"; });
  }
  // A pm file: the (u, v) as a 2 x n matrix, then the corners as 3 x m ids.
  void pm(const std::string& name, const std::vector<double>& uv, const std::vector<std::size_t>& corners)
  {
    std::ofstream out(dir_.file(name), std::ios::binary);
    const std::uint64_t head[2] = {2, uv.size() / 2}, tail[2] = {3, corners.size() / 3};
    out.write(reinterpret_cast<const char*>(head), sizeof(head));
    out.write(reinterpret_cast<const char*>(uv.data()), static_cast<std::streamsize>(8 * uv.size()));
    out.write(reinterpret_cast<const char*>(tail), sizeof(tail));
    out.write(reinterpret_cast<const char*>(corners.data()), static_cast<std::streamsize>(8 * corners.size()));
  }
  void matrix_binary(const std::string& name, std::uint64_t rows, const std::vector<double>& values)
  {
    std::ofstream out(dir_.file(name), std::ios::binary);
    const std::uint64_t head[2] = {rows, values.size() / rows};
    out.write(reinterpret_cast<const char*>(head), sizeof(head));
    out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(8 * values.size()));
  }
  void link(const std::string& target, const std::string& name)
  {
    ASSERT_EQ(::symlink(target.c_str(), dir_.file(name).c_str()), 0);
  }
  void pipe(const std::string& name, const std::string& command)
  {
    ASSERT_EQ(::mkfifo(dir_.file(name).c_str(), 0600), 0);
    feeders_[name] = command;
  }

  temp_dir dir_;
  std::map<std::string, std::string> feeders_;  // pipe name -> the command that fills it
};

struct hostile_case {
  const char* name;
  std::vector<std::string> args;  // "@x" names file x of the inputs
  int status;                     // exit status
  std::string line;               // a whole line of the error stream ("@x" as above; "" for none)
  bool earlier_output = false;    // the output exists before the run: a failure must leave it as it was
  // Temporary files of the outputs left by a process that is gone (the run
  // removes them) and by one that is alive (the run keeps them).
  bool stale_parts = false;
  std::string out_line = "";                  // a whole line of the output stream ("" for none)
  std::vector<std::string> limits = {};       // more limits of the run, as prlimit options ("--fsize=100")
  std::vector<std::string> environment = {};  // variables set for the run ("OMP_STACKSIZE=100G")
};

// The id of a process that no longer exists (a child started and reaped).
inline pid_t gone_process_id()
{
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

inline void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

// The test name of a case, for INSTANTIATE_TEST_SUITE_P.
inline std::string hostile_case_name(const ::testing::TestParamInfo<hostile_case>& info) { return info.param.name; }

// The error line for a weight option given as -1.
inline std::string negative_weight_line(const std::string& key)
{
  return "# [ ERROR ] option " + key + ": -1 is negative; a weight must be at least 0.";
}

// The regular files of a folder with their contents.
inline std::map<std::string, std::string> regular_files_of(const std::string& dir)
{
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code st;
    if (std::filesystem::is_regular_file(e.symlink_status(st)) && !st)
      files[e.path().filename().string()] = read_file(e.path().string());
  }
  return files;
}

// Runs the program once per case with its default inputs (the grid and its
// unit field), the case's arguments after them (a later value wins) and the
// output option, with a writer filling each named pipe the case names. The
// child's address space is capped at 2 GB, so that an input read without
// bound (or a refinement without bound) ends the run instead of the
// machine's memory, and its processor time at 10 minutes, so that a run
// without end ends the case; a case may add limits of its own. A failure leaves no output file behind, or the
// earlier one untouched, and no run changes an input file (an output named
// like one included). `executable` is the program's executable in the build
// tree.
inline void run_hostile_case(const hostile_case& c, const std::string& program, const std::string& out_option,
                             const std::vector<std::string>& out_files,
                             const std::string& executable = "shell/tessaline")
{
  hostile_inputs in;
  const auto inputs_before = regular_files_of(in.file(""));
  std::vector<std::unique_ptr<endless_writer>> writers;
  const auto expand = [&](std::string s, bool feed = false) {
    for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + 1)) {
      size_t end = at + 1;
      while (end < s.size() && s[end] != ' ' && s[end] != ';' && s[end] != ':' && s[end] != ',') ++end;
      const std::string name = s.substr(at + 1, end - at - 1);
      if (feed)
        if (auto writer = in.feed(name)) writers.push_back(std::move(writer));
      const std::string path = in.file(name);
      s.replace(at, end - at, path);
      at += path.size() - 1;
    }
    return s;
  };
  std::vector<std::string> args = {"--as=2000000000",         "--cpu=600",       "--",
                                   build_path(executable),    "prog=" + program, "in_mesh=" + in.file("g.obj"),
                                   "in_ff=" + in.file("g.ff")};
  for (const auto& a : c.args) args.push_back(expand(a, true));
  const std::string out = in.file("out");
  bool names_output = false;
  for (const auto& a : c.args) names_output = names_output || a.rfind(out_option + "=", 0) == 0;
  if (!names_output) args.insert(args.begin() + 6, out_option + "=" + out);
  args.insert(args.begin() + 2, c.limits.begin(), c.limits.end());
  const std::string earlier = "an earlier output\n";
  if (c.earlier_output)
    for (const auto& suffix : out_files) write_file(out + suffix, earlier);
  std::vector<std::string> gone_parts, live_parts;
  if (c.stale_parts) {
    const std::string gone = std::to_string(gone_process_id()), live = std::to_string(::getpid());
    for (const auto& suffix : out_files) {
      gone_parts.push_back(in.file(".out" + suffix + ".part-" + gone + "-0"));
      live_parts.push_back(in.file(".out" + suffix + ".part-" + live + "-0"));
      write_file(gone_parts.back(), "half a file");
      write_file(live_parts.back(), "half a file");
    }
  }

  if (!c.environment.empty()) {
    args.insert(args.begin(), "/usr/bin/prlimit");
    args.insert(args.begin(), c.environment.begin(), c.environment.end());
  }
  const command_result r = run_command(c.environment.empty() ? "/usr/bin/prlimit" : "/usr/bin/env", args);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (!c.line.empty()) {
    const std::string line = expand(c.line);
    EXPECT_TRUE(contains("\n" + r.err, "\n" + line + "\n")) << "expected the line\n" << line << "\nin\n" << r.err;
  }
  if (!c.out_line.empty()) {
    const std::string line = expand(c.out_line);
    EXPECT_TRUE(contains("\n" + r.out, "\n" + line + "\n")) << "expected the line\n" << line << "\nin\n" << r.out;
  }
  for (const auto& suffix : out_files) {
    if (c.earlier_output) {
      std::ifstream in_file(out + suffix);
      const std::string now((std::istreambuf_iterator<char>(in_file)), std::istreambuf_iterator<char>());
      EXPECT_EQ(now == earlier, c.status != 0) << out + suffix;
      continue;
    }
    const bool written = std::ifstream(out + suffix).good();
    EXPECT_EQ(written, c.status == 0) << out + suffix;
  }
  // One line per defect: no line of the error stream repeats (one per face
  // or per edge would bury the summary). A run that succeeds prints no
  // error line on either stream.
  {
    std::map<std::string, int> seen;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_LT(++seen[line], 2) << "repeated error line: " << line;
    std::istringstream all(r.out + "\n" + r.err);
    if (r.status == 0) {
      for (std::string line; std::getline(all, line);) {
        EXPECT_FALSE(contains(line, "[ ERROR")) << "error line in a run that succeeds: " << line;
      }
    }
  }
  for (const auto& part : gone_parts) EXPECT_FALSE(std::filesystem::exists(part)) << part;
  for (const auto& part : live_parts) {
    EXPECT_TRUE(std::filesystem::exists(part)) << part;
    std::filesystem::remove(part);
  }
  const auto inputs_after = regular_files_of(in.file(""));
  for (const auto& [name, text] : inputs_before) {
    const auto it = inputs_after.find(name);
    EXPECT_TRUE(it != inputs_after.end() && it->second == text) << "input " << name << " changed";
  }
  for (const auto& entry : inputs_after)
    EXPECT_FALSE(contains(entry.first, ".part-")) << "temporary file left behind: " << entry.first;
}

// Rows for every program that reads a triangle mesh, a face frame field and
// feature lines with the shared readers and checks.
inline std::vector<hostile_case> mesh_and_field_cases()
{
  const std::string degenerate = "# [ ERROR ] frame field file ";
  return {
      hostile_case{"zero_frames",
                   {"in_ff=@zero.ff"},
                   1,
                   degenerate + "@zero.ff: face 0 has a direction of (nearly) zero length; 32 of 32 faces have a "
                                "degenerate frame."},
      hostile_case{"parallel_frames",
                   {"in_ff=@parallel.ff"},
                   1,
                   degenerate + "@parallel.ff: face 0 has parallel directions; 32 of 32 faces have a degenerate "
                                "frame."},
      hostile_case{"one_bad_face",
                   {"in_ff=@one_bad.ff"},
                   1,
                   degenerate + "@one_bad.ff: face 5 has parallel directions; 1 of 32 faces have a degenerate frame."},
      hostile_case{"feature_segment_not_an_edge",
                   {"in_fl=@nonedge.fl"},
                   0,
                   "-- [ WARNING ] feature-line file @nonedge.fl: 1 of 1 segments are not edges of the mesh and "
                   "are skipped; the first joins vertices 0 and 12."},
      // Text saved with a byte-order mark reads as without one.
      hostile_case{"byte_order_marks", {"in_mesh=@bom.obj", "in_ff=@bom.ff", "in_fl=@bom.fl"}, 0, ""},
      hostile_case{"empty_feature_file",
                   {"in_fl=@empty.fl"},
                   0,
                   "-- [ WARNING ] feature-line file @empty.fl holds no feature segment."},
      hostile_case{
          "gzip_compressed_mesh",
          {"in_mesh=@packed.obj"},
          1,
          "# [ ERROR ] @packed.obj: the file is gzip-compressed; decompress it first (meshes are read from OFF "
          "(.off) and OBJ (.obj) text files)."},
      hostile_case{"ascii_stl_as_obj",
                   {"in_mesh=@stl_text.obj"},
                   1,
                   "# [ ERROR ] @stl_text.obj: the file holds an ASCII STL mesh, not OBJ; convert it first (meshes are "
                   "read from OFF (.off) and OBJ (.obj) text files)."},
      hostile_case{"ply_as_off",
                   {"in_mesh=@ply_text.off"},
                   1,
                   "# [ ERROR ] @ply_text.off: the file holds a PLY mesh, not OFF; convert it first (meshes are read "
                   "from OFF (.off) and OBJ (.obj) text files)."},
      hostile_case{"binary_stl_as_off",
                   {"in_mesh=@stl_binary.off"},
                   1,
                   "# [ ERROR ] @stl_binary.off: the file holds a binary STL mesh, not OFF; convert it first (meshes "
                   "are read from OFF (.off) and OBJ (.obj) text files)."},
      hostile_case{"device_as_mesh",
                   {"in_mesh=@zero.off"},
                   1,
                   "# [ ERROR: read mesh ] not a regular file (a device, pipe or folder): @zero.off"},
      hostile_case{"device_as_field",
                   {"in_ff=@zero_device.ff"},
                   1,
                   "# [ ERROR: read vector field frame ] not a regular file (a device, pipe or folder): "
                   "@zero_device.ff"},
      hostile_case{"endless_pipe_of_zeros_as_mesh",
                   {"in_mesh=@zeros_pipe.off"},
                   1,
                   "# [ Error: read off ] a line is longer than 64 MB, line 1 of file: @zeros_pipe.off"},
      hostile_case{"endless_pipe_of_lines_as_mesh",
                   {"in_mesh=@lines_pipe.obj"},
                   1,
                   "# [ Error: read obj ] the input is longer than 1 GiB, the most read from a pipe, line 1048577 of "
                   "file: @lines_pipe.obj"},
      hostile_case{"endless_pipe_as_field",
                   {"in_ff=@zeros_pipe.ff"},
                   1,
                   "# [ ERROR: read vector field frame ] not a regular file (a device, pipe or folder): "
                   "@zeros_pipe.ff"},
      hostile_case{"frame_count_differs",
                   {"in_ff=@quad.ff"},
                   1,
                   "# [ ERROR ] Input frame field is not compatible with mesh: @quad.ff holds 1 face frames, "
                   "@g.obj has 32 faces."},
      hostile_case{"edge_with_three_faces",
                   {"in_mesh=@three_faces.obj", "in_ff=@three_faces.ff"},
                   1,
                   "# [ ERROR ] @three_faces.obj: non-manifold edge: edge (0, 1) has 3 faces; 1 edge has more than "
                   "two faces."},
      hostile_case{"misoriented",
                   {"in_mesh=@misoriented.obj", "in_ff=@misoriented.ff"},
                   1,
                   "# [ ERROR ] @misoriented.obj: conflicting face orientation: faces 0 and 1 run the same way "
                   "along edge (1, 2); 1 edge has such a conflict."},
      hostile_case{"quad_face",
                   {"in_mesh=@quad.obj", "in_ff=@quad.ff"},
                   1,
                   "# [ ERROR ] @quad.obj: only triangle meshes are accepted: face 0 has 4 corners"},
      hostile_case{"zero_area_face",
                   {"in_mesh=@zero_area.obj", "in_ff=@zero_area.ff"},
                   1,
                   "-- [ ERROR ] face 2 has zero area and no normal; 1 of 3 faces have zero area."},
  };
}

// The cases with a program's usual arguments before each case's own (a
// later value wins).
inline std::vector<hostile_case> with_arguments(const std::vector<std::string>& usual, std::vector<hostile_case> cases)
{
  for (auto& c : cases) c.args.insert(c.args.begin(), usual.begin(), usual.end());
  return cases;
}

// The line refusing an output that names input file `input`.
inline std::string output_is_input_line(const std::string& output, const std::string& input)
{
  return "# [ ERROR ] output file " + output + " is the input file " + input +
         "; an output may not replace an input, nothing is written.";
}

// The shared rows followed by a program's own.
inline std::vector<hostile_case> mesh_and_field_cases(const std::vector<hostile_case>& own)
{
  std::vector<hostile_case> all = mesh_and_field_cases();
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

}  // namespace tess_test
