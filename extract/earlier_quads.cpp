// Earlier forms of port tracing (record by record, with two-way reset
// passes) and of quad assembly (ports chosen from the arrival diagonal, rim
// from the port classes). The extraction itself does not call them.
#include <iostream>
#include <map>
#include <unordered_set>

#include "extract/quad_ext.hpp"
#include "mesh/surface_mesh_tolv.hpp"

namespace tolv {
namespace morse {

using tolv::mesh::INVALID_ID;

namespace {

// The port at the far end of port entry h that points back along its line.
std::size_t back_port(std::size_t h) { return 4 * (h / 4) + (h % 4 + 2) % 4; }

}  // namespace

int quad_ext::trace_ports()
{
  const std::size_t n = qv.size();
  ports.resize(4 * n, INVALID_ID);
  std::size_t failed = 0, partial = 0;
  std::vector<edge_point> path;
  element_list lists[4];
  for (std::size_t q = 0; q < n; ++q) {
    for (std::size_t d = 0; d < 4; ++d) {
      lists[d].clear();
      path.clear();
      std::size_t target = INVALID_ID, arrival = 4;
      const int r = trace_one_port(q, d, path, target, arrival);
      if (r == port_trace_code::trace_failed) {
        ++failed;
        continue;
      }
      if (r != 0) {
        port_trace_error(r);
        return quad_ext_code::step_failed;
      }
      const std::size_t p = 4 * q + d;
      const int type = get_iso_path_type(q, path, target, lists[d]);
      if (type == 3) {
        ++partial;
        partial_ports.push_back(q);
        partial_ports.push_back(target);
        continue;
      }
      if (type == 1) fl_ports.insert(p);
      if (type == 2) bound_ports.insert(p);
      ports[p] = 4 * target + arrival;
    }
    // Two lines from q to one record must pass the same elements.
    std::map<std::size_t, std::vector<std::size_t>> by_target;
    for (std::size_t d = 0; d < 4; ++d)
      if (ports[4 * q + d] != INVALID_ID) by_target[ports[4 * q + d] / 4].push_back(d);
    for (const auto& [target, dirs] : by_target) {
      if (dirs.size() < 2) continue;
      std::cerr << "-- find some ports with the same end-points." << std::endl;
      bool agree = true;
      for (std::size_t i = 1; i < dirs.size() && agree; ++i) agree = elements_named_by(lists[dirs[0]], lists[dirs[i]]);
      if (agree) continue;
      std::cerr << "-- reset ports which are not valid: two points with more than one path." << std::endl;
      for (const std::size_t d : dirs) ports[4 * q + d] = INVALID_ID;
    }
  }
  std::cout << "  < tracing ports > fail ports/all ports: " << failed << " / " << ports.size() << std::endl;
  std::cout << "  partial ports number: " << partial << std::endl;
  std::cout << "  fl      ports number: " << fl_ports.size() << std::endl;
  std::cout << "  bound   ports number: " << bound_ports.size() << std::endl;

  // A port stays only while the port at its far end leads back to its class.
  while (true) {
    std::size_t reset = 0;
    for (std::size_t j = 0; j < ports.size(); ++j) {
      const std::size_t h = ports[j];
      if (h == INVALID_ID) continue;
      const std::size_t back = ports[back_port(h)];
      if (back != INVALID_ID && qv_parent[j / 4] == qv_parent[back / 4]) continue;
      ports[j] = INVALID_ID;
      ++reset;
    }
    std::cout << "  < RESET > reset " << reset << " ports as invalid." << std::endl;
    if (reset == 0) break;
  }
  return 0;
}

int quad_ext::extract_quads()
{
  std::vector<char> used(ports.size(), 0);
  std::vector<std::size_t> corners, arrival;
  for (std::size_t i = 0; i < hv.size(); ++i) {
    if (hv_parent[i] != i) continue;
    if (centre_corners(i, corners, arrival) != 0) return quad_ext_code::step_failed;
    if (corners.size() != 4) continue;
    std::size_t P[4];
    bool found = true;
    for (std::size_t k = 0; k < 4 && found; ++k) {
      found = false;
      const std::size_t next = qv_parent[corners[(k + 1) % 4]];
      for (std::size_t step = 0; step < 4 && !found; ++step) {
        const std::size_t p = 4 * corners[k] + (arrival[k] + step) % 4;
        if (ports[p] != INVALID_ID && qv_parent[ports[p] / 4] == next) {
          P[k] = p;
          found = true;
        }
      }
    }
    if (!found) {
      std::cerr << "-- [ WARNING ] the quad can not be found!!!" << std::endl;
      for (const std::size_t c : corners) std::cout << ", " << c;
      std::cout << std::endl;
      continue;
    }
    for (std::size_t k = 0; k < 4; ++k) {
      quads.push_back(P[k]);
      used[P[k]] = 1;
      used[ports_parent[P[k]]] = 1;
      if (bound_ports.count(P[k]) != 0 || fl_ports.count(P[k]) != 0) {
        quad_bf.push_back(qv_parent[corners[k]]);
        quad_bf.push_back(qv_parent[corners[(k + 1) % 4]]);
      }
    }
  }

  const std::vector<char> keep = keep_quad_patches(quads);
  std::vector<std::size_t> kept;
  for (std::size_t q = 0; q < keep.size(); ++q)
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t P = quads[4 * q + j];
      if (keep[q]) {
        kept.push_back(qv_parent[P / 4]);
      } else {
        used[P] = 0;
        used[ports_parent[P]] = 0;
      }
    }
  quads.swap(kept);

  // Rim: the port classes at the far ends of used ports that no quad uses.
  std::unordered_set<std::size_t> rim;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (!used[i]) continue;
    const std::size_t b = ports_parent[back_port(ports[i])];
    if (!used[b]) rim.insert(b);
  }
  inner_bound_ports.clear();
  for (const std::size_t b : rim)
    if (bound_ports.count(b) == 0) inner_bound_ports.push_back(b);
  return 0;
}

}  // namespace morse
}  // namespace tolv
