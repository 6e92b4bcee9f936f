#pragma once
// Mesh factories: build the data triple, construct the mesh, and on any
// failure print the reason on std::cerr and return an empty pointer.
// Instances: s_polygon_mesh<3, 'T'>, s_polygon_mesh<4, 'Q'> and
// arbi_surf_mesh (create_mesh_with_vec is used for the triangle mesh).
#include "matrix/matrix.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/surface_mesh_arbi.hpp"
#include "mesh/surface_mesh_tolv.hpp"

#include <cstddef>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace tolv::mesh {

namespace detail {

using verts_ptr = std::shared_ptr<pelmora::matrix::matrix<double>>;
using ids_ptr = std::shared_ptr<pelmora::matrix::matrix<unsigned long>>;

// Uniform face start of (ids / k) faces of k ids.
inline ids_ptr uniform_face_start(std::size_t ids, std::size_t k)
{
  const std::size_t nf = ids / k;
  auto fs = std::make_shared<pelmora::matrix::matrix<unsigned long>>(static_cast<long>(nf + 1), 1);
  for (std::size_t i = 0; i <= nf; ++i) (*fs)(i) = i * k;
  return fs;
}

// Constructs the mesh over the triple; a mesh that failed to build is
// reported, one line per defect naming the source (a file, or the mesh
// kind), and dropped.
template <typename Mesh>
std::shared_ptr<Mesh> build_mesh(verts_ptr& verts, ids_ptr& faces, ids_ptr& face_start, const std::string& source = "")
{
  std::shared_ptr<Mesh> mesh(new Mesh(verts, faces, face_start));
  if (mesh->is_error) {
    const std::string where = source.empty() ? "build mesh " + mesh->mesh_name() : source;
    std::string::size_type b = 0;
    while (b < mesh->error_log.size()) {
      std::string::size_type e = mesh->error_log.find('\n', b);
      if (e == std::string::npos) e = mesh->error_log.size();
      std::string text = mesh->error_log.substr(b, e - b);
      b = e + 1;
      if (text.empty()) continue;
      // The mesh's own line, its "-- [ ERROR ] " tag replaced by the source.
      for (const char* tag : {"-- [ ERROR ] ", "-- "})
        if (text.compare(0, std::string(tag).size(), tag) == 0) {
          text.erase(0, std::string(tag).size());
          break;
        }
      std::cerr << "# [ ERROR ] " << where << ": " << text << std::endl;
    }
    return nullptr;
  }
  return mesh;
}

}  // namespace detail

// Mesh read from a mesh file (format by suffix).
template <typename Mesh>
std::shared_ptr<Mesh> create_mesh(const std::string& file_name)
{
  auto verts = std::make_shared<pelmora::matrix::matrix<double>>();
  auto faces = std::make_shared<pelmora::matrix::matrix<unsigned long>>();
  auto face_start = std::make_shared<pelmora::matrix::matrix<unsigned long>>();
  if (const int code = tolv::io::mesh_reader::read(file_name, *verts, *faces, *face_start)) {
    if (!tolv::io::mesh_reader::format_not_read(code))
      std::cerr << "# [ ERROR: create_mesh ] cannot read mesh of file: " << file_name << std::endl;
    return nullptr;
  }
  return detail::build_mesh<Mesh>(verts, faces, face_start, file_name);
}

// Mesh over copies of verts (3 coordinates per vertex in storage order) and
// faces (k ids per face in storage order); k only shapes the face start.
template <typename Mesh>
std::shared_ptr<Mesh> create_mesh_with_copy(const pelmora::matrix::matrix<double>& verts,
                                            const pelmora::matrix::matrix<unsigned long>& faces, std::size_t k)
{
  if (k == 0) {
    std::cerr << "# [ ERROR ] the input face type is not right: " << k << std::endl;
    return nullptr;
  }
  auto v = std::make_shared<pelmora::matrix::matrix<double>>(verts);
  auto f = std::make_shared<pelmora::matrix::matrix<unsigned long>>(faces);
  auto fs = detail::uniform_face_start(static_cast<std::size_t>(faces.size()), k);
  return detail::build_mesh<Mesh>(v, f, fs);
}

// Mesh from flat vectors: x, y, z per vertex and k ids per face.
template <typename Mesh>
std::shared_ptr<Mesh> create_mesh_with_vec(const std::vector<double>& verts, const std::vector<std::size_t>& faces,
                                           std::size_t k)
{
  if (k == 0) {
    std::cerr << "# [ ERROR ] the input face type is not right: " << k << std::endl;
    return nullptr;
  }
  if (verts.size() % 3 != 0) {
    std::cerr << "# [ ERROR ] the input vertex coordinates are not a multiple of 3: " << verts.size() << std::endl;
    return nullptr;
  }
  if (faces.size() % k != 0) {
    std::cerr << "# [ ERROR ] the input face ids are not a multiple of the face type " << k << ": " << faces.size()
              << std::endl;
    return nullptr;
  }
  const std::size_t nv = verts.size() / 3, nf = faces.size() / k;
  auto v = std::make_shared<pelmora::matrix::matrix<double>>(3, static_cast<long>(nv));
  for (std::size_t i = 0; i < verts.size(); ++i) (*v)(i) = verts[i];
  auto f = std::make_shared<pelmora::matrix::matrix<unsigned long>>(static_cast<long>(k), static_cast<long>(nf));
  for (std::size_t i = 0; i < faces.size(); ++i) (*f)(i) = faces[i];
  auto fs = detail::uniform_face_start(faces.size(), k);
  return detail::build_mesh<Mesh>(v, f, fs);
}

}  // namespace tolv::mesh
