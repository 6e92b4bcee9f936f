#include "post/quad_post.hpp"

#include "extract/collapse_quads.hpp"
#include "geometry/mesh_calculate.hpp"
#include "mesh/mesh_factory.hpp"
#include "mesh/mesh_reader_tolv.hpp"
#include "mesh/mesh_types.hpp"
#include "mesh/mesh_writer_tolv.hpp"
#include "mesh/quad_mesh_check.hpp"
#include "mesh/read_feature.hpp"
#include "mesh/surface_mesh_arbi.hpp"
#include "mesh/write_feature.hpp"
#include "platform/blas/blas_threads.hpp"
#include "platform/pelmora/options.hpp"
#include "post/reference_cover.hpp"
#include "post/run_summary.hpp"
#include "post/delete_bad_quad3355.hpp"
#include "post/delete_two_order_quads.hpp"
#include "post/feature_repair.hpp"
#include "post/improve_local_quality.hpp"
#include "post/line_patches.hpp"
#include "post/mesh_regularization.hpp"
#include "post/repair_bf_bad_quads.hpp"
#include "post/surface_projection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

namespace tolv {
namespace morse {

namespace {

// The share of the irregular vertices of the edge splits at most that the
// repair splitting short sheets across feature lines must leave to stand.
constexpr double SHEETS_GAIN = 0.85;
// The triangles whose work in a mesh stage a quad's share of a valence
// cleanup matches, for the threads of the two cleanups side by side (noisy
// pipe at 2 mean edges: two cleanups of 2 000 quads in 0.45 s, 0.1 ms a quad
// each).
constexpr std::size_t cleanup_faces = 200;

bool ids_below(const idmat& ids, std::size_t n)
{
  return std::all_of(ids.begin(), ids.end(), [n](unsigned long id) { return id < n; });
}

// Every face of the file has k corners and names vertices of the file;
// otherwise one line: `what`, the file, the first bad face and the count.
bool faces_of_size(const idmat& faces, const idmat& face_start, std::size_t k, std::size_t nv, const char* what,
                   const std::string& file)
{
  std::size_t bad = 0, first = 0, corners = 0, id = 0;
  bool out_of_range = false;
  const std::size_t nf = face_start.size() > 0 ? static_cast<std::size_t>(face_start.size()) - 1 : 0;
  for (std::size_t f = 0; f < nf; ++f) {
    const std::size_t n = face_start(f + 1) - face_start(f);
    bool far = false;
    std::size_t far_id = 0;
    for (std::size_t c = face_start(f); c < face_start(f + 1) && !far; ++c)
      if (faces(c) >= nv) far = true, far_id = faces(c);
    if (n == k && !far) continue;
    if (bad++ == 0) {
      first = f;
      corners = n;
      out_of_range = n == k;
      id = far_id;
    }
  }
  if (bad == 0) return true;
  std::cerr << "-- [ ERROR ] " << what << " " << file << ": face " << first;
  if (out_of_range)
    std::cerr << " names vertex " << id << ", out of range for " << nv << " vertices";
  else
    std::cerr << " has " << corners << " corners, not " << k;
  std::cerr << "; " << bad << " of " << nf << " faces are such." << std::endl;
  return false;
}

// Every feature-line id is a vertex of the mesh; otherwise one line naming
// the file, the first id out of range and the count.
bool feature_ids_below(const idmat& ids, std::size_t nv, const std::string& file, const std::string& mesh_file)
{
  std::size_t bad = 0, first = 0;
  for (long i = 0; i < ids.size(); ++i)
    if (ids(i) >= nv && bad++ == 0) first = ids(i);
  if (bad == 0) return true;
  std::cerr << "-- [ ERROR ] feature line id out of range. " << file << ": id " << first << " is not a vertex of "
            << mesh_file << " (" << nv << " vertices); " << bad << " of " << ids.size() << " ids are such."
            << std::endl;
  return false;
}

// The vertices of every boundary side of the quads join the fixed set.
int add_boundary(const idmat& Q, idmat& boundary, id_set& fixed)
{
  if (tolv::mesh::extract_regular_surfmesh_boundary(Q, 4, boundary)) return quad_post_step_code::boundary;
  fixed.insert(boundary.begin(), boundary.end());
  return 0;
}

}  // namespace

std::size_t drop_folded_tabs(const dmat& V, idmat& Q, idmat& FL)
{
  using side_key = std::pair<unsigned long, unsigned long>;
  auto side = [](unsigned long a, unsigned long b) { return a < b ? side_key(a, b) : side_key(b, a); };
  const std::size_t m = static_cast<std::size_t>(Q.cols());
  std::unordered_map<unsigned long, std::size_t> uses;
  std::map<side_key, std::size_t> sides;
  for (std::size_t q = 0; q < m; ++q)
    for (int k = 0; k < 4; ++k) {
      ++uses[Q(k, q)];
      ++sides[side(Q(k, q), Q((k + 1) % 4, q))];
    }
  // Per tab removed: its three outer sides, then the shared one.
  std::vector<std::array<side_key, 4>> tabs;
  std::vector<char> gone(m, 0);
  for (std::size_t q = 0; q < m; ++q) {
    if (!(quad_scaled_jacobian(V.data(), &Q(0, q)) <= SJ_ZERO)) continue;
    for (int i = 0; i < 4; ++i) {
      const unsigned long a = Q(i, q), b = Q((i + 1) % 4, q), c = Q((i + 2) % 4, q), d = Q((i + 3) % 4, q);
      if (uses[a] != 1 || uses[b] != 1 || sides[side(c, d)] != 2) continue;
      gone[q] = 1;
      tabs.push_back({side(d, a), side(a, b), side(b, c), side(c, d)});
      break;
    }
  }
  if (tabs.empty()) return 0;
  idmat kept(4, static_cast<long>(m - tabs.size()));
  for (std::size_t q = 0, j = 0; q < m; ++q)
    if (!gone[q]) std::copy(&Q(0, q), &Q(0, q) + 4, &kept(0, static_cast<long>(j++)));
  Q = std::move(kept);
  std::set<side_key> lines;
  for (long e = 0; e + 1 < FL.size(); e += 2) lines.insert(side(FL(e), FL(e + 1)));
  std::set<side_key> dropped, added;
  for (const auto& t : tabs) {
    bool on_line = false;
    for (int k = 0; k < 3; ++k) {
      on_line = on_line || lines.count(t[k]) > 0;
      dropped.insert(t[k]);
    }
    if (on_line && !lines.count(t[3])) added.insert(t[3]);
  }
  std::vector<unsigned long> kept_lines;
  for (long e = 0; e + 1 < FL.size(); e += 2)
    if (!dropped.count(side(FL(e), FL(e + 1)))) kept_lines.insert(kept_lines.end(), {FL(e), FL(e + 1)});
  for (const side_key& e : added) kept_lines.insert(kept_lines.end(), {e.first, e.second});
  FL = idmat(2, static_cast<long>(kept_lines.size() / 2));
  std::copy(kept_lines.begin(), kept_lines.end(), FL.data());
  return tabs.size();
}

pair_cleanup cancel_defects_on_surface(dmat& V, idmat& Q, idmat& FL, bool line_glide, const glide_cover_bar* bar,
                                       const surface_projector& surface)
{
  V.resize(3, V.size() / 3);
  const long nv = V.cols();
  glide_surface_check check;
  if (bar != nullptr && bar->limit > 0) {
    const double h = mean_quad_side(V, Q);
    // The cleanup measures the same quads round a vertex try after try.
    auto memory = std::make_shared<cover_memory>();
    check = [&surface, limit = bar->limit * h, spacing = h / 4, strays = bar->strays, memory](
                const std::vector<double>& before, const std::vector<double>& after) {
      return keeps_cover(surface, before, after, limit, spacing, strays, memory.get());
    };
  }
  V.resize(3 * nv, 1);
  pair_cleanup c = cancel_irregular_pairs(V, Q, FL, line_glide, check, line_glide, true,
                                          bar ? bar->tries : cleanup_tries, bar != nullptr && bar->no_more_folds);
  V.resize(3, V.size() / 3);
  return c;
}

namespace {

// One try of the feature repair on copies of the quads, with the valence
// cleanup after it.
struct repair_try {
  dmat V;
  idmat Q, FL;
  feature_repair_report r;
  pair_cleanup c;
  bool cleaned = false;
};

// Whether two matrices hold the same entries, bit for bit.
template <typename M>
bool same_bits(const M& a, const M& b)
{
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         (a.size() == 0 ||
          std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(*a.data())) == 0);
}

// The feature repair on copies of the quads; true when the valence cleanup
// has work after it (the edge splits leave a valence 3-5 pair beside each
// split side and the re-splits more).
bool repair_only(bool feature_sheets, const dmat& V, const idmat& Q, const idmat& FL, const dmat& TV, const idmat& TF,
                 const idmat& TFL, const surface_projector& surface, repair_try& t, int& failed)
{
  t.V = V;
  t.Q = Q;
  t.FL = FL;
  failed = feature_repair(feature_chord_tolerance, t.V, t.Q, t.FL, TV, TF, TFL, surface, t.r, feature_sheets)
               ? quad_post_step_code::feature_repair
               : 0;
  return failed == 0 && (t.r.new_quads > 0 || t.r.flips > 0 || t.r.triangles > 0);
}

// The valence cleanup of the extraction on a repaired try (see
// cancel_defects_on_surface).
void clean_repaired(repair_try& t, bool line_glide, const glide_cover_bar* bar, const surface_projector& surface)
{
  t.c = cancel_defects_on_surface(t.V, t.Q, t.FL, line_glide, bar, surface);
  t.cleaned = true;
}

void print_repair(const repair_try& t)
{
  const feature_repair_report& r = t.r;
  std::cout << "-- feature repair: " << r.split_sheets << " quad sheets split, " << r.split_edges
            << " feature edges split in three (" << r.new_quads << " quads more), " << r.flips
            << " quad pairs re-split, " << r.doublets << " doublets merged, " << r.collapses
            << " flat corners collapsed, " << r.recuts << " re-cut, " << r.triangles << " triangles of lines split, "
            << r.moves << " vertex moves; quads with scaled Jacobian <= 0: " << r.bad_before << " -> " << r.bad_after;
  if (r.careful) std::cout << " (careful second try: " << r.untangled << " vertices untangled)";
  std::cout << std::endl;
  if (!t.cleaned) return;
  std::cout << "-- valence defects cancelled after the feature repair: " << t.c.rotations << " quad pairs re-split, "
            << t.c.collapses << " quads collapsed, " << t.c.doublets
            << " doublets removed; irregular interior vertices: " << t.c.irregular_before << " -> "
            << t.c.irregular_after;
  if (t.c.glides_off_surface > 0)
    std::cout << " (" << t.c.glides_off_surface << " glides refused: their quads left the surface)";
  if (t.c.cancelled_on_surface > 0 || t.c.cancellings_off_surface > 0)
    std::cout << " (" << t.c.cancelled_on_surface << " kept under the surface check, " << t.c.cancellings_off_surface
              << " refused by it)";
  std::cout << std::endl;
}

// The feature repair, its second try with short sheets split whole, and
// what they leave to mention. Returns 1 when the repair fails.
int repair_features_twice(dmat& V, idmat& Q, idmat& FL, const dmat& TV, const idmat& TF, const idmat& TFL,
                          const surface_projector& surface, bool line_glide, const glide_cover_bar* glide_cover)
{
  repair_try t, sheets;
  int failed = 0;
  // Where the surface check stands behind the cleanup (the pipeline's bar)
  // and there are feature lines, it runs on a try the repair left as it was
  // too: its joins onto lines and its second bar cancel what the
  // extraction's cleanup could not. Without lines the quads stay as the
  // extraction left them: cleaned again, the coverage rounds after took
  // another course (horsers at 3 mean edges: a field solve more).
  const bool checked = glide_cover != nullptr && glide_cover->limit > 0 && FL.size() > 0;
  const bool clean_first = repair_only(false, V, Q, FL, TV, TF, TFL, surface, t, failed) || checked;
  if (failed) return failed;
  // Edges split in three leave irregular vertices beside them; splitting
  // the short quad sheets across them instead keeps the grid. That try
  // stands when it has no more folded quads and clearly fewer irregular
  // vertices: a small gain is not worth a result unlike the one before
  // (the remeshing rounds after it go their own way from there).
  const bool second = t.r.split_edges > 0;
  bool clean_second = false, same_repair = false;
  if (second) {
    clean_second = repair_only(true, V, Q, FL, TV, TF, TFL, surface, sheets, failed) || checked;
    if (failed) return failed;
    // The cleanup is the costly part of a try (on noisy parts, seconds
    // against the repair's tenths): a try with more folded quads never
    // stands, so it goes without; one that repaired the quads exactly as the
    // first did takes the first's cleaned quads.
    clean_second = clean_second && sheets.r.bad_after <= t.r.bad_after;
    same_repair = clean_second && clean_first && same_bits(sheets.V, t.V) && same_bits(sheets.Q, t.Q) &&
                  same_bits(sheets.FL, t.FL);
    clean_second = clean_second && !same_repair;
  }
  // The two cleanups share nothing: side by side when there are threads,
  // each giving what it gives alone. Each costs about a reshaping's trial per
  // quad, whatever the mesh the run's threads were fitted to (a coarse noisy
  // input holds few triangles under many quads): the quads set the threads.
  repair_try* const jobs[2] = {clean_first ? &t : nullptr, clean_second ? &sheets : nullptr};
  std::optional<solver::work_threads> threads;
  if (clean_first && clean_second) threads.emplace(static_cast<std::size_t>(Q.cols()) * cleanup_faces);
#pragma omp parallel for schedule(static, 1) if (clean_first && clean_second)
  for (int i = 0; i < 2; ++i)
    if (jobs[i] != nullptr) clean_repaired(*jobs[i], line_glide, glide_cover, surface);
  if (same_repair) {
    sheets.V = t.V;
    sheets.Q = t.Q;
    sheets.FL = t.FL;
    sheets.c = t.c;
    sheets.cleaned = true;
  }
  if (second && sheets.cleaned && sheets.r.bad_after <= t.r.bad_after &&
      static_cast<double>(sheets.c.irregular_after) <= SHEETS_GAIN * static_cast<double>(t.c.irregular_after)) {
    std::cout << "-- feature repair: short quad sheets across feature lines split whole: " << sheets.c.irregular_after
              << " irregular interior vertices for " << t.c.irregular_after << std::endl;
    t = std::move(sheets);
  }
  print_repair(t);
  V = std::move(t.V);
  Q = std::move(t.Q);
  FL = std::move(t.FL);
  const feature_repair_report& r = t.r;
  if (const std::size_t tabs = drop_folded_tabs(V, Q, FL))
    std::cout << "-- folded quads hanging on by one side at the boundary removed: " << tabs << std::endl;
  if (r.short_dropped + r.long_missed > 0)
    std::cout << "-- feature curves that no quad edge follows: " << r.short_dropped << " shorter than a quad edge, "
              << r.long_missed << " longer (of " << r.curves << ")" << std::endl;
  return 0;
}

}  // namespace

int quad_post(std::size_t is_remesh, std::size_t smooth_iter_num, std::size_t only_smooth_iter_num, const dmat& QV,
              const idmat& QF, const idmat& QFL, const dmat& TV, const idmat& TF, const idmat& TFL, dmat& V, idmat& Q,
              idmat& FL, bool line_glide, const glide_cover_bar* glide_cover, const surface_projector* input)
{
  const std::size_t n = QV.size() / 3;
  // The repairs index per-vertex arrays by these ids.
  if (!ids_below(QF, n)) {
    std::cerr << "-- [ ERROR ] can not build the quad mesh." << std::endl;
    return quad_post_code::no_quad_mesh;
  }
  if (!ids_below(QFL, n)) {
    std::cerr << "-- [ ERROR ] feature line id out of range." << std::endl;
    return quad_post_code::no_quad_mesh;
  }

  id_set fixed(QFL.begin(), QFL.end());
  std::cout << "-- quad_fl size: " << QFL.size() / 2 << std::endl;
  idmat F = QF;
  FL = QFL;
  idmat boundary;
  if (is_remesh == 1) {
    if (delete_two_order_quads(fixed, n, F)) return quad_post_code::two_order_quads;
    if (delete_double_quads(fixed, n, F, Q)) return quad_post_code::double_quads;
    if (add_boundary(Q, boundary, fixed)) return quad_post_code::boundary_repaired;
    edge_set edges;
    for (const idmat* E : {&FL, &boundary})
      for (long e = 0; e < E->size() / 2; ++e) edges.insert(std::minmax((*E)(2 * e), (*E)(2 * e + 1)));
    if (repair_bf_bad_quads(edges, fixed, QV, Q)) return quad_post_code::flat_corners;
    if (delete_bad_quad3355(fixed, n, Q)) return quad_post_code::quads_3535;
    if (delete_two_order_quads(fixed, n, Q)) return quad_post_code::two_order_quads_again;
    if (delete_fl_2degree_quads(edges, boundary, QV, Q, FL)) return quad_post_code::feature_valence_two;
  } else {
    Q = F;
    if (add_boundary(Q, boundary, fixed)) return quad_post_code::boundary;
  }

  auto quad_mesh = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(QV, Q, 4);
  if (!quad_mesh) {
    std::cerr << "-- [ ERROR ] can not build the quad mesh." << std::endl;
    return quad_post_code::no_quad_mesh;
  }

  boost::property_tree::ptree smoother_options;
  smoother_options.put("is_fix_bf.value", 1);
  smoother_options.put("max_iter_num.value", smooth_iter_num);
  smoother_options.put("only_smooth_iter_num.value", only_smooth_iter_num);

  std::vector<std::vector<unsigned long>> tri_chains, quad_chains;
  idmat edge_chain;
  if (tolv::surf_feature::get_feature_chains(TFL, tri_chains, edge_chain)) return quad_post_code::triangle_chains;
  if (tolv::surf_feature::get_feature_chains(FL, quad_chains, edge_chain)) return quad_post_code::quad_chains;

  auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(TV, TF, 3);
  if (!reference || reference->is_error) return quad_post_code::no_reference;

  // Local quality improvement projects onto the smoother's reference surface.
  tolv::mesh_reg smoother(smoother_options, *reference, *quad_mesh, tri_chains, quad_chains);
  smoother.use_surface(input);
  if (smoother.run()) return quad_post_code::smoother;
  V = *quad_mesh->verts;
  V.resize(3, static_cast<long>(n));

  if (improve_local_quality(0.1, fixed, V, Q, smoother.surface())) return quad_post_code::local_quality;
  if (is_remesh == 1 && smoother.surface() &&
      repair_features_twice(V, Q, FL, TV, TF, TFL, *smoother.surface(), line_glide, glide_cover))
    return quad_post_code::feature_repair;
  if (is_remesh == 1 && smoother.surface()) {
    const line_patch_report p = regrid_line_patches(V, Q, FL, *smoother.surface());
    if (p.patches > 0)
      std::cout << "-- patches closed by feature lines re-gridded: " << p.patches << " (" << p.quads_before
                << " quads -> " << p.quads_after << ")" << std::endl;
  }
  // The repairs place new vertices at midpoints and re-cut quads: every
  // vertex goes back onto the surface, its feature curve or the boundary.
  if (smoother.surface()) {
    const std::size_t left =
        settle_on_reference(V, Q, FL, *smoother.surface(), smoother.feature_curves(), smoother.boundary_curves());
    if (left > 0)
      std::cout << "-- vertices left off the input surface (a move there would fold a quad): " << left << std::endl;
  }
  if (clear_verts(V, Q, FL)) return quad_post_code::vertex_cleanup;
  return 0;
}

post_settings read_post_settings(const boost::property_tree::ptree& pt)
{
  post_settings s;
  s.smooth_iter_num = pelmora::optional_unsigned(pt, "smooth_iter_num", 3);
  s.only_smooth_iter_num = pelmora::optional_unsigned(pt, "only_smooth_iter_num", 1);
  s.is_remesh = pelmora::optional_unsigned(pt, "is_remesh", 1);
  s.line_glide = pelmora::optional_unsigned(pt, "line_glide", 1) == 1;
  return s;
}

namespace {

// The options of the program quad_post.
struct quad_post_settings {
  std::string in_tri, tri_fl, in_quad, quad_fl, out_quad;
  post_settings post;
  std::string out_vtk;  // "": none
};

quad_post_settings read_quad_post_settings(const boost::property_tree::ptree& pt)
{
  quad_post_settings s;
  s.in_tri = pelmora::option_string(pt, "in_tri");
  s.tri_fl = pelmora::option_string(pt, "tri_fl", "null");
  s.in_quad = pelmora::option_string(pt, "in_quad");
  s.quad_fl = pelmora::option_string(pt, "quad_fl", "null");
  s.out_quad = pelmora::option_string(pt, "out_quad");
  s.post = read_post_settings(pt);
  s.out_vtk = pelmora::option_string(pt, "out_vtk", "");
  return s;
}

// The program's run on its settings.
int quad_post_files(const quad_post_settings& s)
{
  const post_settings& post = s.post;
  std::cout << "-- smooth iter num: " << post.smooth_iter_num << std::endl;

  dmat QV, TV;
  idmat QF, QFS, QFL, TF, TFS, TFL;
  if (tolv::io::mesh_reader::read(s.in_quad, QV, QF, QFS)) return quad_post_code::read_quads;
  if (!faces_of_size(QF, QFS, 4, QV.size() / 3, "not valid quad mesh !!!", s.in_quad)) return quad_post_code::bad_input;
  QF.resize(4, QF.size() / 4);
  if (pelmora::names_a_file(s.quad_fl)) {
    if (tolv::surf_feature::read_feature_lines(s.quad_fl, QFL)) return quad_post_code::read_quad_lines;
    if (!feature_ids_below(QFL, QV.size() / 3, s.quad_fl, s.in_quad)) return quad_post_code::bad_input;
  }

  if (tolv::io::mesh_reader::read(s.in_tri, TV, TF, TFS)) return quad_post_code::read_triangles;
  if (!faces_of_size(TF, TFS, 3, TV.size() / 3, "not valid tri mesh !!!", s.in_tri)) return quad_post_code::bad_input;
  TF.resize(3, TF.size() / 3);
  if (s.tri_fl != "null") {
    if (tolv::surf_feature::read_feature_lines(s.tri_fl, TFL)) return quad_post_code::read_triangle_lines;
    if (!feature_ids_below(TFL, TV.size() / 3, s.tri_fl, s.in_tri)) return quad_post_code::bad_input;
  }
  {
    const auto reference = tolv::mesh::create_mesh_with_copy<tolv::mesh::arbi_surf_mesh>(TV, TF, 3);
    if (!reference || reference->is_error) return quad_post_code::no_reference;
    if (!reference_lies_at_quads(*reference, QV, QF, s.in_tri, s.in_quad)) return quad_post_code::reference_apart;
  }

  dmat V;
  idmat Q, FL;
  if (quad_post(post.is_remesh, post.smooth_iter_num, post.only_smooth_iter_num, QV, QF, QFL, TV, TF, TFL, V, Q, FL,
                post.line_glide))
    return quad_post_code::post_processing;
  std::cout << "-- QV verts : " << V.size() / 3 << std::endl;
  std::cout << "-- QM faces : " << Q.size() / 4 << std::endl;

  switch (tolv::mesh::check_quad_mesh_output(Q, s.out_quad)) {
    case 0:
      break;
    case 1:
      return quad_post_code::no_quad_left;
    default:
      return quad_post_code::not_manifold;
  }
  if (tolv::io::mesh_writer::write(s.out_quad, V, Q, 4)) return quad_post_code::write_quads;
  std::cout << "-- write post quad into file: " << s.out_quad << std::endl;
  if (tolv::surf_feature::write_feature_lines(s.out_quad + ".fl", FL)) return quad_post_code::write_feature_lines;
  if (!s.out_vtk.empty()) {
    if (write_quad_quality_vtk(s.out_vtk, V, Q) != 0) return quad_post_code::write_vtk;
    std::cout << "-- write quads with quality into file: " << s.out_vtk << std::endl;
  }
  std::cout << "# END." << std::endl;
  return 0;
}

}  // namespace

int quad_postprocess(boost::property_tree::ptree& pt) { return quad_post_files(read_quad_post_settings(pt)); }

}  // namespace morse
}  // namespace tolv
