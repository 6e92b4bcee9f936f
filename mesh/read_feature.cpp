#include "mesh/read_feature.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace tolv {
namespace surf_feature {
namespace {

// Reads whitespace-separated unsigned decimal integers one at a time.
class uint_reader {
 public:
  explicit uint_reader(std::streambuf* buf) : buf_(buf) {}

  // Skips whitespace; true when nothing but whitespace is left.
  bool at_end() {
    int c = buf_->sgetc();
    while (c != eof && std::isspace(c)) c = buf_->snextc();
    return c == eof;
  }

  // False when the next token is missing, not a plain unsigned decimal or
  // above the range of size_t.
  bool next(size_t& value) {
    if (at_end()) return false;
    int c = buf_->sgetc();
    if (c == '+') c = buf_->snextc();
    if (c == eof || !std::isdigit(c)) return false;
    const size_t max = std::numeric_limits<size_t>::max();
    size_t v = 0;
    for (; c != eof && std::isdigit(c); c = buf_->snextc()) {
      const size_t d = static_cast<size_t>(c - '0');
      if (v > (max - d) / 10) return false;
      v = v * 10 + d;
    }
    if (c != eof && !std::isspace(c)) return false;
    value = v;
    return true;
  }

 private:
  static constexpr int eof = std::char_traits<char>::eof();
  std::streambuf* buf_;
};

}  // namespace

int load_feature_file(const std::string& file, std::vector<std::vector<size_t>>& lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "# [ ERROR: read features ] can not open the file: " << file << std::endl;
    return 1;
  }
  uint_reader reader(in.rdbuf());
  std::vector<std::vector<size_t>> read;
  bool ok = true;
  size_t lines_num = 0;
  if (!reader.at_end()) {
    ok = reader.next(lines_num);
    // Entries are appended as the file supplies them, never reserved from a
    // count, so a bogus count cannot force a large allocation.
    for (size_t i = 0; ok && i < lines_num; ++i) {
      size_t k = 0;
      ok = reader.next(k);
      read.emplace_back();
      for (size_t j = 0; ok && j < k; ++j) {
        size_t id = 0;
        ok = reader.next(id);
        if (ok) read.back().push_back(id);
      }
    }
  }
  if (!ok) {
    std::cerr << "# [ ERROR: read features ] bad or missing number in the file: " << file << std::endl;
    return 2;
  }
  lines.swap(read);
  return 0;
}

int read_feature_lines(const std::string& file, pelmora::matrix::matrix<size_t>& feature_edges) {
  std::vector<std::vector<size_t>> lines;
  if (load_feature_file(file, lines) != 0) return 14;
  size_t pairs = 0;
  for (const auto& line : lines) pairs += line.empty() ? 0 : line.size() - 1;
  feature_edges.resize(2, static_cast<long>(pairs));
  size_t c = 0;
  for (const auto& line : lines) {
    for (size_t j = 1; j < line.size(); ++j, ++c) {
      feature_edges(0, c) = line[j - 1];
      feature_edges(1, c) = line[j];
    }
  }
  return 0;
}

int read_feature_lines(const std::string& file, std::vector<std::vector<size_t>>& chains) {
  std::vector<std::vector<size_t>> lines;
  if (load_feature_file(file, lines) != 0) return 52;
  chains.resize(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) chains[i].insert(chains[i].end(), lines[i].begin(), lines[i].end());
  return 0;
}

namespace {

// Distinct feature neighbours of one vertex with the column of the edge that
// joins them, both in increasing column order.
struct vert_links {
  std::vector<size_t> nbrs;
  std::vector<size_t> edges;
};

// Position of the first neighbour whose edge no chain has taken, or npos.
size_t first_free(const vert_links& links, const std::vector<char>& taken) {
  for (size_t i = 0; i < links.edges.size(); ++i)
    if (!taken[links.edges[i]]) return i;
  return std::string::npos;
}

}  // namespace

int get_feature_chains(const pelmora::matrix::matrix<size_t>& feature_edges,
                       std::vector<std::vector<size_t>>& chains, pelmora::matrix::matrix<size_t>& edge_chain) {
  if (feature_edges.size() == 0) {
    std::cout << "-- there is no fl." << std::endl;
    return 0;
  }
  const size_t edges_num = static_cast<size_t>(feature_edges.size()) / 2;
  edge_chain.resize(static_cast<long>(edges_num), 1);

  // Keyed by vertex id, so ids read from a file never size a table and the
  // walk below visits vertices in increasing id order.
  std::map<size_t, vert_links> links;
  std::set<std::pair<size_t, size_t>> known;
  std::vector<size_t> registered;
  for (size_t c = 0; c < edges_num; ++c) {
    const size_t u = feature_edges(2 * c), v = feature_edges(2 * c + 1);
    if (u == v) {
      std::cerr << "-- Find a line with the same two points: " << u << ", " << v << std::endl;
      continue;
    }
    if (!known.insert(std::minmax(u, v)).second) {
      std::cerr << "-- find a similar line: " << u << " " << v << " at line " << c << std::endl;
      continue;
    }
    links[u].nbrs.push_back(v);
    links[u].edges.push_back(c);
    links[v].nbrs.push_back(u);
    links[v].edges.push_back(c);
    registered.push_back(c);
  }

  chains.clear();
  std::vector<char> taken(edges_num, 0);
  size_t chain_id = 0;
  auto take = [&](size_t edge) {
    taken[edge] = 1;
    edge_chain(edge) = chain_id;
  };

  // Open paths, from every end or branch vertex, and loops hanging at a branch
  // vertex: each ends at the first vertex that does not have two neighbours.
  for (const auto& [start, start_links] : links) {
    const size_t degree = start_links.nbrs.size();
    if (degree == 2) continue;
    for (size_t i = 0; i < degree; ++i) {
      if (taken[start_links.edges[i]]) continue;
      std::vector<size_t> chain{start, start_links.nbrs[i]};
      take(start_links.edges[i]);
      const vert_links* at = &links.at(chain.back());
      while (at->nbrs.size() == 2) {
        const size_t j = first_free(*at, taken);
        if (j == std::string::npos) break;
        take(at->edges[j]);
        chain.push_back(at->nbrs[j]);
        at = &links.at(chain.back());
      }
      chains.push_back(std::move(chain));
      ++chain_id;
    }
  }

  // What is left are closed loops of two-neighbour vertices; each is walked
  // from its earliest edge and closes on its first vertex.
  for (const size_t c : registered) {
    if (taken[c]) continue;
    const size_t first = feature_edges(2 * c);
    std::vector<size_t> chain{first};
    do {
      const vert_links& at = links.at(chain.back());
      const size_t j = first_free(at, taken);
      if (j == std::string::npos) break;
      take(at.edges[j]);
      chain.push_back(at.nbrs[j]);
    } while (chain.back() != first);
    chains.push_back(std::move(chain));
    ++chain_id;
  }

  const size_t none = std::numeric_limits<size_t>::max();
  for (size_t c = 0; c < edges_num; ++c)
    if (edge_chain(c) == none) std::cout << "-- ERROR lines type, id:" << c << std::endl;
  return 0;
}

}  // namespace surf_feature
}  // namespace tolv
