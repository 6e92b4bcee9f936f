#include "post/quad_mesh_regularization.hpp"

#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/read_feature_lines.hpp"
#include "mesh/surface_mesh_arbi.hpp"
#include "platform/pelmora/options.hpp"
#include "post/mesh_regularization.hpp"
#include "post/reference_cover.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

namespace tolv {

namespace {

// Failure codes of one program, in the order of its steps.
struct reg_codes {
  int reference, mesh, reference_fl, mesh_fl, smoother, write;
  int empty = 0, not_manifold = 0;  // a quad result with no quad / not manifold (quads only)
  int elsewhere = 0;                // a reference surface away from the quads (quads only)
};

// A loaded mesh whose faces all have k corners, or null (with a message).
std::shared_ptr<mesh::arbi_surf_mesh> load(const std::string& file, std::size_t k)
{
  auto m = mesh::create_mesh<mesh::arbi_surf_mesh>(file);
  if (m && m->faces_num > 0 && m->valence != k) {
    std::cerr << "-- [ ERROR ] the faces of " << file << " are not all of " << k << " corners." << std::endl;
    return nullptr;
  }
  return m;
}

// Reads the chains of a feature-line file unless its name is "null"; false
// when it cannot be read or names a vertex the mesh does not have.
bool load_chains(const std::string& file, std::size_t verts_num, mesh_reg::chain_list& chains)
{
  if (file == "null") return true;
  if (io::read_feature_lines(file, chains) != 0) return false;
  for (const auto& chain : chains)
    for (std::size_t v : chain)
      if (v >= verts_num) {
        std::cerr << "-- [ ERROR ] feature line vertex " << v << " of " << file << " is not a vertex of its mesh."
                  << std::endl;
        return false;
      }
  return true;
}

// The option names of one program.
struct reg_keys {
  const char *reference, *mesh, *reference_fl, *mesh_fl, *out;
};

// The files one program names: the reference surface, the smoothed mesh,
// their feature lines and the output.
struct reg_files {
  std::string reference, mesh, reference_fl, mesh_fl, out;
};

// Reads the files, the smoothed mesh's first when `mesh_first`. A
// feature-line option may be empty (then it names a file that cannot be
// opened).
reg_files read_reg_files(const boost::property_tree::ptree& pt, const reg_keys& keys, bool mesh_first)
{
  reg_files f;
  (mesh_first ? f.mesh : f.reference) = pelmora::option_string(pt, mesh_first ? keys.mesh : keys.reference);
  (mesh_first ? f.reference : f.mesh) = pelmora::option_string(pt, mesh_first ? keys.reference : keys.mesh);
  f.reference_fl = pelmora::option_string_or_empty(pt, keys.reference_fl);
  f.mesh_fl = pelmora::option_string_or_empty(pt, keys.mesh_fl);
  f.out = pelmora::option_string(pt, keys.out);
  return f;
}

// Smooths the mesh of `files` (faces of k corners) onto the reference; the
// smoother reads its own options (max_iter_num, only_smooth_iter_num,
// is_fix_bf) from `smoother_options`, the program's tree.
int regularize(const reg_files& files, const boost::property_tree::ptree& smoother_options, std::size_t k,
               const reg_codes& codes, const char* announce_reference, const char* announce_mesh, const char* written)
{
  if (announce_reference) std::cout << announce_reference << std::endl;
  auto reference = load(files.reference, 3);
  if (!reference) return codes.reference;
  if (announce_mesh) std::cout << announce_mesh << std::endl;
  auto smoothed = load(files.mesh, k);
  if (!smoothed) return codes.mesh;
  mesh_reg::chain_list reference_chains, mesh_chains;
  if (!load_chains(files.reference_fl, reference->verts_num, reference_chains)) return codes.reference_fl;
  if (!load_chains(files.mesh_fl, smoothed->verts_num, mesh_chains)) return codes.mesh_fl;
  if (k == 4) {
    idmat quads(4, static_cast<long>(smoothed->faces_num));
    std::copy(smoothed->faces->begin(), smoothed->faces->begin() + quads.size(), quads.begin());
    if (!morse::reference_lies_at_quads(*reference, *smoothed->verts, quads, files.reference, files.mesh))
      return codes.elsewhere;
  }

  mesh_reg smoother(smoother_options, *reference, *smoothed, reference_chains, mesh_chains);
  if (smoother.run() != 0) return codes.smoother;
  if (k == 4) {
    idmat quads(4, static_cast<long>(smoothed->faces_num));
    std::copy(smoothed->faces->begin(), smoothed->faces->begin() + quads.size(), quads.begin());
    const int defect = mesh::check_quad_mesh_output(quads, files.out);
    if (defect != 0) return defect == 1 ? codes.empty : codes.not_manifold;
  }
  if (io::mesh_writer::write(files.out, *smoothed->verts, *smoothed->faces, k) != 0) return codes.write;
  std::cout << written << files.out << std::endl;
  return 0;
}

}  // namespace

int quad_mesh_regularization(boost::property_tree::ptree& pt)
{
  const reg_files files = read_reg_files(pt, {"in_tri", "in_quad", "tri_fl", "quad_fl", "out_quad"}, true);
  return regularize(files, pt, 4, {374, 376, 382, 385, 389, 391, 387, 390, 386}, nullptr, nullptr,
                    "-- write the result quad mesh to file: ");
}

int quad_mesh_regularization_api(boost::property_tree::ptree& pt) { return quad_mesh_regularization(pt); }

int tri_mesh_reg(boost::property_tree::ptree& pt)
{
  const reg_files files = read_reg_files(pt, {"A_tri", "B_tri", "A_fl", "B_fl", "out_mesh"}, false);
  return regularize(files, pt, 3, {412, 416, 422, 426, 430, 432}, "# READ MESH A ...", "# READ MESH B ...",
                    "-- write the result tri mesh to file: ");
}

}  // namespace tolv
