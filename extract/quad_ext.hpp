#pragma once
// The regular-region quad extractor: quads straight from the integer grid of
// a seamless cut-mesh parameterisation, with exact orientation tests.
//
// Face f's chart holds the (u, v) of its corners, cut_uv(:, cut_faces(k, f)).
// Across half-edge h (face f to the face g of h ^ 1) a point x of f's chart is
// R_k x + t(h) in g's chart, k = hedge_flag[h] (5: no transition) and t(h)
// column h of hedges_trans. A quad vertex (qv) is an integer point, a quad
// centre (hv) an integer point minus (1/2, 1/2); either is recorded once per
// regular face whose closed triangle holds it, and the records of one point
// form a duplicate class named by its root record. A port p = 4 q + d is the
// iso-line direction iso_dir[d] at qv record q.
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mesh/mesh_types.hpp"
#include "refine/edge_point.hpp"

namespace tolv {
namespace morse {

// One found point: integer (u, v) in the chart of `face` (for a centre, the
// point is (u - 1/2, v - 1/2)).
struct integer_point {
  int32_t u;
  int32_t v;
  std::size_t face;
};

// Port directions and centre-to-corner directions; the quarter turn R_k maps
// entry d of either table to entry (d + k) % 4.
extern const double iso_dir[4][2];
extern const double diag_dir[4][2];

// Record id -> ('v', corner k) or ('e', local edge k) for a record on the
// border of its face.
using point_type_map = std::unordered_map<std::size_t, std::pair<char, char>>;
// Mesh element (vertex, or half-edge of the record's face) -> records on it.
using element_records_map = std::unordered_map<std::size_t, std::vector<std::size_t>>;
// (type, id) of the mesh vertices ('v') and edges ('e') a port line passes.
using element_list = std::vector<std::pair<char, std::size_t>>;

// The failure codes of the steps of quad_ext and of its debugging dumps.
namespace quad_ext_code {
constexpr int transitions = 739;              // run: the half-edge transitions
constexpr int quad_vertices = 740;            // run: the quad vertices
constexpr int half_vertices = 747;            // run: the half-integer points
constexpr int ports = 748;                    // run: tracing the ports
constexpr int port_parents = 754;             // run: the ports' parents
constexpr int quads = 760;                    // run: the quads
constexpr int step_failed = 1;                // a step below run (its line says why)
constexpr int dump_qv = 1012;                 // writing out_quad + "_qv.vtk"
constexpr int dump_special_ports = 1031;      // writing out_quad + "_part_ports.vtk"
constexpr int dump_inner_bound_ports = 1062;  // writing out_quad + "_inner_bound_ports.vtk"
constexpr int dump_all_ports = 1097;          // writing out_quad + "_ports_edge.vtk"
constexpr int dump_bf_qv = 1113;              // writing out_quad + "_bf_qv.vtk"
constexpr int dump_quads = 1128;              // writing out_quad + "_RQ_quad.obj"
constexpr int dump_quad_bf = 1150;            // writing out_quad + "_RQ_bf.vtk"
}  // namespace quad_ext_code

class quad_ext {
 public:
  quad_ext(const boost::property_tree::ptree& pt, const tri_mesh& mesh, const std::vector<char>& edge_type,
           const std::vector<char>& vert_type, const dmat& cut_uv, const idmat& cut_faces,
           const std::vector<char>& face_flag, const std::vector<char>& hedge_flag)
      : pt(pt),
        mesh(mesh),
        edge_type(edge_type),
        vert_type(vert_type),
        cut_uv(cut_uv),
        cut_faces(cut_faces),
        face_flag(face_flag),
        hedge_flag(hedge_flag)
  {}

  // The whole extraction: 0, or 739 / 740 / 747 / 748 / 754 / 760 for the
  // failing step (translations, qv, hv, port tracing, port classes, quads).
  int run();

  // Integer translation of every transition (column h of hedges_trans);
  // non-integral ones are warned about and rounded. Returns 0.
  int calculate_hedges_trans();
  // Quad vertices: records, types, face lists, classes, boundary/feature
  // records and 3-D positions. Returns 0.
  int extract_qv();
  // Quad centres: records, face lists and classes. Returns 0.
  int extract_hv();

  // Segment type of two supports (one or two mesh vertices each; empty for a
  // point inside a face): 'v', 'e', 'f', 'b' or 'i'.
  char get_seg_type(const std::vector<std::size_t>& A, const std::vector<std::size_t>& B) const;
  // Path type of the traced line from qv record s to qv record e: 0 interior,
  // 1 along feature edges only, 2 along boundary edges only, 3 partly along
  // them. Appends the passed elements to list.
  int get_iso_path_type(std::size_t s, const std::vector<edge_point>& path, std::size_t e, element_list& list) const;

  // Ports by duplicate class, with the agreement test of the copies. 0, or 1.
  int trace_ports_simple();
  // Classes of the copies of one physical port. 0, or 1.
  int get_ports_parent();
  // Traced paths of the rim ports (inner_bound_ports) and their two end
  // classes each. 0, or 1 when a trace fails.
  int get_inner_bound_paths(std::vector<std::size_t>& path_ends, std::vector<std::vector<edge_point>>& paths) const;
  // Quads from the centre classes, patches, rim ports. 0, or 1.
  int extract_quads_simple();

  // Earlier forms of port tracing and quad assembly (run calls neither).
  int trace_ports();
  int extract_quads();

  // Debugging dumps to out_quad + suffix; 0 or the member's code.
  int dump_qv();
  int dump_special_ports();
  int dump_inner_bound_ports();
  int dump_all_ports();
  int dump_bf_qv();
  int dump_quads();
  int dump_quad_bf();

  std::vector<integer_point> qv;
  point_type_map qv_types;
  std::vector<std::size_t> qv_parent;
  std::vector<std::vector<std::size_t>> face_qv;
  std::unordered_set<std::size_t> bf_qv;
  std::vector<double> qv_coords;
  std::vector<std::size_t> quads;
  std::vector<std::size_t> quad_bf;
  std::unordered_set<std::size_t> invalid_qv;
  std::vector<integer_point> hv;
  std::vector<std::size_t> hv_parent;
  std::vector<std::vector<std::size_t>> face_hv;
  std::vector<std::size_t> ports;
  std::vector<std::size_t> ports_parent;
  std::unordered_set<std::size_t> bound_ports;
  std::unordered_set<std::size_t> fl_ports;
  std::vector<std::size_t> partial_ports;
  dmat hedges_trans;
  std::vector<std::size_t> inner_bound_ports;
  // What became of the grid squares whose centre lies on a face outside the
  // singular region's faces (extract_quads_simple): kept as quads, lost
  // because the square reaches a flagged face or crosses a half-edge without
  // transition, lost with a square clear of those for want of four corners
  // linked both ways, or dropped with a patch whose ports all start in one
  // face. Printed as "-- grid squares: ".
  struct square_census {
    std::size_t kept = 0, over_region = 0, unlinked = 0, one_face_patch = 0;
  } squares;

  const boost::property_tree::ptree& pt;
  const tri_mesh& mesh;
  const std::vector<char>& edge_type;
  const std::vector<char>& vert_type;
  const dmat& cut_uv;
  const idmat& cut_faces;
  const std::vector<char>& face_flag;
  const std::vector<char>& hedge_flag;

 private:
  // exact_tracing of the iso-line of qv record q along iso_dir[d].
  int trace_port_line(std::size_t q, std::size_t d, std::vector<edge_point>& path, std::size_t& end_face,
                      dmat& end_point, dmat& end_dir) const;
  // The traced port of qv record q along iso_dir[d]: on success the target
  // record and the arrival direction; 0 (traced), 1 (trace failed), or 2 to
  // 4 when the end is no quad vertex (port_trace_error prints its line). It
  // prints nothing itself, so ports can be traced in parallel.
  int trace_one_port(std::size_t q, std::size_t d, std::vector<edge_point>& path, std::size_t& target,
                     std::size_t& arrival) const;
  // Corner records reached from hv record i along the four diagonals, with the
  // arrival diagonals; 0, 1 for a non-diagonal end direction. Its lines go
  // to log when given (so centres can be searched in parallel), else to the
  // standard output.
  int centre_corners(std::size_t i, std::vector<std::size_t>& corners, std::vector<std::size_t>& arrival,
                     std::string* log = nullptr) const;
  // Union-find over the quads' corner classes; the patches whose ports all
  // start at records of one face are dropped. Prints "-- quads patch number: ".
  // Returns per quad whether it is kept.
  std::vector<char> keep_quad_patches(const std::vector<std::size_t>& port_quads) const;
};

// The integer points a parameterisation gives the search below: the lattice
// points in the bounding box of every face's chart (an upper bound of the
// quad vertices found and of the search's work), and the most accepted, 16
// per face plus 4096 (a parameterisation whose quads are about as large as
// the faces, as the pre-refinement makes them, gives a few per face).
struct integer_point_count {
  double estimate = 0, bound = 0;
  std::size_t far_vertex = 0, far_count = 0;  // cut vertices with |u| or |v| above 2^30: the first, how many
};
integer_point_count count_integer_points(const dmat& uv, const idmat& cut_faces);

// The failure codes of check_integer_point_count, check_uv_range and get_vert_and_edge_integers.
namespace integer_points_code {
constexpr int too_many = 1;      // more integer points than the faces hold
constexpr int out_of_range = 1;  // a (u, v) beyond the range
constexpr int no_halfedge = 1;   // a face corner without its half-edge
}  // namespace integer_points_code

// 0 when the count is within its bound and no (u, v) is beyond 2^30 (the
// search numbers lattice points as 32-bit integers); else 1 after one line
// naming `source` (the file the parameterisation came from) and the estimate
// and bound, or the first far cut vertex and their count.
int check_integer_point_count(const dmat& uv, const idmat& cut_faces, const std::string& source);

// 0 when no column of uv (2 x n) is beyond 2^30 in magnitude; else 1 after
// one line naming `source`, the first such column as `what` (e.g. "cut
// vertex") and their count.
int check_uv_range(const dmat& uv, const std::string& source, const char* what);

// Appends to `points` the points (U - offset, V - offset), U and V integers,
// of every face whose flag is not 1 (recorded as (U, V)), and to `types` the
// border types of those on a corner or an edge. Returns 0.
int extract_integers(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces, const std::vector<char>& face_flag,
                     std::vector<integer_point>& points, point_type_map& types, double offset = 0.0);
// Border records by mesh vertex ('v') and by the half-edge of their face
// holding them ('e'). 0, or 1 when a face edge has no half-edge.
int get_vert_and_edge_integers(const tri_mesh& mesh, const std::vector<integer_point>& points,
                               const point_type_map& types, element_records_map& hedge_map,
                               element_records_map& vert_map);
// Records on a half-edge without transition or on a vertex with such an
// outgoing half-edge. Returns 0.
int get_invalid_IP(const tri_mesh& mesh, const std::vector<char>& hedge_flag, const element_records_map& hedge_map,
                   const element_records_map& vert_map, std::unordered_set<std::size_t>& invalid);
// Duplicate classes: all records on one mesh vertex, and records on twin
// half-edges whose integer pairs match under the transition. roots[i] is the
// root of record i. Returns 0.
int search_duplicated_integers(const tri_mesh& mesh, const std::vector<char>& hedge_flag, const dmat& hedges_trans,
                               const std::vector<integer_point>& points, const element_records_map& hedge_map,
                               const element_records_map& vert_map, std::vector<std::size_t>& roots);
// 3-D position of every record, by the affine map of its face's chart onto
// the triangle. Returns 0.
int calculate_integer_3d_coords(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces,
                                const std::vector<std::vector<std::size_t>>& face_points,
                                const std::vector<integer_point>& points, std::vector<double>& coords);

// Faces already entered by a walk over the faces (a traced line, the
// faces under a square): walks meet few faces, so a short list is searched
// until it grows long, then a hash set.
class face_visits {
 public:
  explicit face_visits(std::size_t first) : list_{first} {}
  bool contains(std::size_t g) const
  {
    if (set_.empty()) return std::find(list_.begin(), list_.end(), g) != list_.end();
    return set_.count(g) != 0;
  }
  void add(std::size_t g)
  {
    if (set_.empty() && list_.size() < 32) {
      list_.push_back(g);
      return;
    }
    if (set_.empty()) set_.insert(list_.begin(), list_.end());
    set_.insert(g);
  }

 private:
  std::vector<std::size_t> list_;
  std::unordered_set<std::size_t> set_;
};

// Follows the straight segment from `start` (2 x 1, in face start_face's
// chart) to start + dir across edges and seams up to the face holding its
// end. Appends one record per crossed edge and one for the end point to path.
// 0 with the end face, end point and end direction (in the end face's chart),
// or 1 when the end is not reached (path then as on entry). Where the line
// passes a mesh vertex and the face taken there leads nowhere, the other
// edges through that vertex are tried; no face is entered twice.
int exact_tracing(const tri_mesh& mesh, const dmat& cut_uv, const idmat& cut_faces, const std::vector<char>& hedge_flag,
                  const std::vector<char>& face_flag, const dmat& hedges_trans, std::size_t start_face,
                  const dmat& start, const dmat& dir, std::size_t& end_face, dmat& end_point, dmat& end_dir,
                  std::vector<edge_point>& path);

// The failure code of exact_tracing.
namespace tracing_code {
constexpr int not_reached = 1;  // the end is not reached
}  // namespace tracing_code

// The codes of quad_ext::trace_one_port.
namespace port_trace_code {
constexpr int trace_failed = 1;  // the iso-line is not traced to its end
constexpr int no_end_face = 2;   // the trace ends in no face
constexpr int no_arrival = 3;    // the end direction is no iso direction
constexpr int no_target = 4;     // the end is no quad vertex
}  // namespace port_trace_code

// The "VERY STRANGE" error line for codes 2 to 4 of quad_ext::trace_one_port.
void port_trace_error(int code);

// Whether every vertex and edge of `other` is also named by `first`: two
// port lines that reach one quad vertex agree.
bool elements_named_by(const element_list& first, const element_list& other);

// The half-edge of triangle f running from corner k to corner (k + 1) % 3.
std::size_t face_corner_halfedge(const tri_mesh& mesh, std::size_t f, std::size_t k);
// Integer translations t(h) = uv(b) - R_k uv(a) of the transitions, a and b
// the cut vertices of h's target in its two faces; halves rounded away from
// zero. With warn, a non-integral one prints "-- [ WARNING ] the translation
// are not integers". trans is reshaped to 2 x half-edges.
void transition_translations(const tri_mesh& mesh, const dmat& uv, const idmat& cut_faces,
                             const std::vector<char>& hedge_flag, bool warn, dmat& trans);

}  // namespace morse
}  // namespace tolv
