/*
 * Subdivides a triangle mesh that carries one frame per face, each child face taking its parent's
 * frame. The program entry reads a mesh and a frame file. It refuses faces that are not triangles,
 * out-of-range vertex ids, frame counts that differ from the face count, and non-manifold input.
 * It then hands flat copies to split_faces_1to4, which numbers edges through edge_table so that
 * every midpoint gets a fixed id, and writes both results. subdivide_mesh_with_faces works on a
 * built mesh instead and splits only the listed faces at their centroids, appending the new
 * children after the original faces.
 */
#include "refine/subdivide_mesh.hpp"

#include <algorithm>
#include <iostream>
#include <string>

#include "frame/check_frame.hpp"
#include "frame/read_frame.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "frame/write_frame.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "platform/pelmora/options.hpp"

namespace tolv {
namespace morse {

namespace {

// The undirected edges of a triangle list, numbered in increasing (smaller,
// larger) order: for every vertex a, the larger ends of its edges sorted in
// ends[start[a] .. start[a + 1]), so the number of edge (a, b) is its index
// in ends. Linear in the face count apart from the short per-vertex sorts.
struct edge_table {
  // After construction, start has nv + 1 entries, and ends[start[a] .. start[a + 1]) holds vertex
  // a's larger ends, sorted and without repeats.
  std::vector<size_t> start, ends;

  edge_table(size_t nv, const std::vector<size_t>& faces) : start(nv + 1, 0)
  {
    // Counts each face edge under its smaller end, at index end + 1, so that the prefix sum below
    // turns the counts into block offsets. An edge shared by two faces is counted twice here, and
    // the repeats are removed further on.
    for (size_t i = 0; i < faces.size(); i += 3)
      for (size_t j = 0; j < 3; ++j) ++start[std::min(faces[i + j], faces[i + (j + 1) % 3]) + 1];
    for (size_t a = 0; a < nv; ++a) start[a + 1] += start[a];
    // fill is each vertex's write cursor inside its block. It starts as a copy of the offsets, so
    // start itself stays intact for the compaction.
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    ends.resize(start[nv]);
    for (size_t i = 0; i < faces.size(); i += 3)
      for (size_t j = 0; j < 3; ++j) {
        const size_t a = faces[i + j], b = faces[i + (j + 1) % 3];
        ends[fill[std::min(a, b)]++] = std::max(a, b);
      }
    // Sort and drop the repeats of each vertex's list, compacting in place.
    size_t out = 0;
    // Example: faces (0,1,2) and (0,2,3) give vertex 0 the ends [1,2,2,3], which become [1,2,3];
    // vertex 1 gets [2] and vertex 2 gets [3]. That numbers the edges (0,1)=0, (0,2)=1, (0,3)=2,
    // (1,2)=3 and (2,3)=4.
    for (size_t a = 0; a < nv; ++a) {
      const auto first = ends.begin() + start[a], last = ends.begin() + start[a + 1];
      std::sort(first, last);
      const size_t begin = out;
      for (auto it = first; it != last; ++it)
        if (out == begin || ends[out - 1] != *it) ends[out++] = *it;
      // Only start[a] is rewritten, so the next iteration still reads its original start[a + 1] as
      // the beginning of its block. out never runs past that point, so nothing unread is
      // overwritten.
      start[a] = begin;
    }
    start[nv] = out;
    ends.resize(out);
  }

  size_t size() const { return ends.size(); }
  size_t id(size_t a, size_t b) const
  {
    if (a > b) std::swap(a, b);
    // Expects the edge to be in the table; otherwise lower_bound gives the position of the next
    // larger end, which is another edge's number.
    return size_t(std::lower_bound(ends.begin() + start[a], ends.begin() + start[a + 1], b) - ends.begin());
  }
};

}  // namespace

void split_faces_1to4(const std::vector<double>& verts, const std::vector<size_t>& faces, const dmat& frames,
                      std::vector<double>& out_verts, std::vector<size_t>& out_faces, dmat& out_frames)
{
  const size_t nv = verts.size() / 3, nf = faces.size() / 3;
  const edge_table edges(nv, faces);
  // Keeps the original vertices first, followed by one midpoint per edge, with edge e at index nv
  // + e.
  std::vector<double> V(3 * (nv + edges.size()));
  std::copy(verts.begin(), verts.begin() + 3 * nv, V.begin());
  for (size_t a = 0; a < nv; ++a)
    for (size_t e = edges.start[a]; e < edges.start[a + 1]; ++e) {
      const size_t b = edges.ends[e];
      for (size_t k = 0; k < 3; ++k) V[3 * (nv + e) + k] = (verts[3 * a + k] + verts[3 * b + k]) * 0.5;
    }

  std::vector<size_t> F(12 * nf);
  for (size_t j = 0; j < nf; ++j) {
    const size_t t0 = faces[3 * j], t1 = faces[3 * j + 1], t2 = faces[3 * j + 2];
    const size_t m0 = nv + edges.id(t0, t1), m1 = nv + edges.id(t1, t2), m2 = nv + edges.id(t2, t0);
    // Each child lists its corners in the parent's turning order, so all four keep the parent's
    // orientation; the fourth child is the middle triangle.
    const size_t children[12] = {t0, m0, m2, t1, m1, m0, t2, m2, m1, m0, m1, m2};
    std::copy(children, children + 12, F.begin() + 12 * j);
  }

  dmat FF;
  if (frames.size() > 0) {
    FF.resize(frames.rows(), static_cast<pelmora::matrix::size_type>(4 * nf));
    const size_t rows = static_cast<size_t>(frames.rows());
    for (size_t j = 0; j < nf; ++j)
      for (size_t c = 4 * j; c < 4 * j + 4; ++c) std::copy(&frames(0, j), &frames(0, j) + rows, &FF(0, c));
  }
  // All reads of verts, faces and frames are done before these swaps, so the outputs may be the
  // same objects as the inputs.
  out_verts.swap(V);
  out_faces.swap(F);
  out_frames = std::move(FF);
}

int subdivide_mesh(boost::property_tree::ptree& pt)
{
  const std::string in_mesh = pelmora::option_string(pt, "in_mesh");
  const std::string in_ff = pelmora::option_string(pt, "in_ff");
  const std::string out_mesh = pelmora::option_string(pt, "out_mesh");
  const std::string out_ff = pelmora::option_string(pt, "out_ff");

  dmat V;
  idmat F, FS;
  if (tolv::io::mesh_reader::read(in_mesh, V, F, FS) != 0) return subdivide_code::read_mesh;
  const size_t nv = static_cast<size_t>(V.size()) / 3;
  // FS holds start offsets into F, one more than the face count, so face f's corners run from
  // starts[f] to starts[f + 1].
  const size_t nf = FS.size() > 0 ? static_cast<size_t>(FS.size()) - 1 : 0;
  const size_t* starts = FS.data();
  for (size_t f = 0; f < nf; ++f)
    if (starts[f + 1] - starts[f] != 3) {
      std::cerr << "# [ ERROR ] " << in_mesh << ": only triangle meshes are accepted: face " << f << " has "
                << starts[f + 1] - starts[f] << " corners" << std::endl;
      return subdivide_code::not_triangles;
    }
  const size_t* ids = F.data();
  for (size_t i = 0; i < static_cast<size_t>(F.size()); ++i)
    if (ids[i] >= nv) {
      std::cerr << "-- [ ERROR ] mesh " << in_mesh << ": face " << i / 3 << " names vertex " << ids[i] << " of " << nv
                << "." << std::endl;
      return subdivide_code::bad_vertex_id;
    }

  dmat frames;
  size_t n_sym = 0;
  if (tolv::surf_frame::read_vector_field_frame(in_ff, frames, n_sym) != 0) return subdivide_code::read_frames;
  if (n_sym != 4) {
    std::cerr << "-- [ ERROR ] frame file " << in_ff << ": n_sym is " << n_sym << ", not 4." << std::endl;
    return subdivide_code::read_frames;
  }
  if (static_cast<size_t>(frames.cols()) != nf) {
    std::cerr << "-- [ ERROR ] frame file " << in_ff << " holds " << frames.cols() << " frames for " << nf << " faces."
              << std::endl;
    return subdivide_code::read_frames;
  }
  // The split keeps the surface's defects: a mesh that is not a manifold
  // (an edge with three faces, faces of conflicting orientation, several
  // closed fans at a vertex) or frames that steer nothing are refused, each
  // in one line naming the first place and the count.
  if (nf > 0) {
    // A null result means the ids do not form a manifold triangle mesh. Both fan checks then run
    // on the built mesh, and each can also refuse it.
    const auto mesh = tolv::mesh::create_mesh_with_copy<tri_mesh>(V, F, 3);
    if (!mesh) {
      std::cerr << "-- [ ERROR ] mesh " << in_mesh << " is not a manifold triangle mesh." << std::endl;
      return subdivide_code::read_mesh;
    }
    if (tolv::mesh::check_vertex_fans(*mesh) != 0 || tolv::mesh::check_open_fans(*mesh) != 0)
      return subdivide_code::read_mesh;
  }
  if (!tolv::surf_frame::frames_usable(frames, in_ff)) return subdivide_code::read_frames;

  std::vector<double> verts;
  std::vector<size_t> faces;
  dmat new_frames;
  split_faces_1to4(std::vector<double>(V.data(), V.data() + 3 * nv), std::vector<size_t>(F.begin(), F.end()), frames,
                   verts, faces, new_frames);
  // With no faces the split leaves new_frames empty, so it is given six rows and zero columns
  // before it is written.
  if (nf == 0) new_frames.resize(6, 0);

  std::cout << "# After subdivide ..." << std::endl;
  std::cout << "-- New F: " << faces.size() / 3 << std::endl;
  std::cout << "-- New V: " << verts.size() / 3 << std::endl;

  if (tolv::io::mesh_writer::write(out_mesh, columns_of(verts, 3), columns_of(faces, 3), 3) != 0)
    return subdivide_code::write_mesh;
  std::cout << "-- write new mesh to file: " << out_mesh << std::endl;
  if (tolv::surf_frame::write_face_frame(out_ff, new_frames, 4) != 0) return subdivide_code::write_frames;
  std::cout << "-- write new frame to file: " << out_ff << std::endl;
  return 0;
}

int subdivide_mesh_with_faces(const tri_mesh& mesh, const dmat& frames, const std::vector<size_t>& face_list,
                              dmat& out_verts, idmat& out_faces, dmat& out_frames)
{
  const size_t nv = mesh.verts_num, nf = mesh.faces_num, k = face_list.size();
  std::cout << "-- faces number of subdivision: " << k << std::endl;
  const double* V = mesh.verts->data();
  const size_t* F = mesh.faces->data();
  // Each listed face reuses its own column for its first child and appends two more, and adds one
  // centroid, which gives nf + 2k faces and nv + k vertices.
  out_faces.resize(3, static_cast<pelmora::matrix::size_type>(nf + 2 * k));
  std::copy(F, F + 3 * nf, out_faces.data());
  out_verts.resize(3, static_cast<pelmora::matrix::size_type>(nv + k));
  std::copy(V, V + 3 * nv, out_verts.data());

  for (size_t i = 0; i < k; ++i) {
    const size_t f = face_list[i], c = nv + i;
    const size_t q0 = F[3 * f], q1 = F[3 * f + 1], q2 = F[3 * f + 2];
    // The centroid is the plain average of the three corners read from the original mesh.
    for (size_t r = 0; r < 3; ++r) out_verts(r, c) = ((V[3 * q0 + r] + V[3 * q1 + r]) + V[3 * q2 + r]) / 3;
    const size_t rows[3][3] = {{q0, q1, c}, {c, q1, q2}, {c, q2, q0}};
    const size_t cols[3] = {f, nf + 2 * i, nf + 2 * i + 1};
    for (size_t t = 0; t < 3; ++t)
      for (size_t r = 0; r < 3; ++r) out_faces(r, cols[t]) = rows[t][r];
  }

  dmat FF(6, static_cast<pelmora::matrix::size_type>(nf + 2 * k));
  // Copies 6 * nf values, so frames are read as six rows per face.
  std::copy(frames.data(), frames.data() + 6 * nf, FF.data());
  for (size_t i = 0; i < k; ++i)
    for (size_t c = nf + 2 * i; c < nf + 2 * i + 2; ++c)
      for (size_t r = 0; r < 6; ++r) FF(r, c) = frames(r, face_list[i]);
  out_frames = std::move(FF);
  return 0;
}

void truncate_coord3d(double x, double p[3])
{
  for (int i = 0; i < 3; ++i) {
    // Each sum is stored before the next operation so that it is rounded.
    volatile double s = p[i] > 0 ? p[i] + x : p[i] - x;
    p[i] = p[i] > 0 ? s - x : s + x;
  }
}

}  // namespace morse
}  // namespace tolv
