#include "mesh/read_feature.hpp"

#include "platform/pelmora/input_file.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <limits>
#include <utility>

namespace tolv {
namespace surf_feature {
namespace {

// Reads whitespace-separated unsigned decimal integers one at a time.
class uint_reader {
 public:
  explicit uint_reader(std::streambuf* buf) : buf_(buf) {}

  // Skips whitespace; true when nothing but whitespace is left.
  bool at_end()
  {
    int c = buf_->sgetc();
    while (c != eof && std::isspace(c)) c = buf_->snextc();
    return c == eof;
  }

  // False when the next token is missing, not a plain unsigned decimal or
  // above the range of size_t.
  bool next(size_t& value)
  {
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

int load_feature_file(const std::string& file, std::vector<std::vector<size_t>>& lines)
{
  if (!pelmora::regular_input(file, "read features")) return read_feature_code::cannot_open;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "# [ ERROR: read features ] can not open the file: " << file << std::endl;
    return read_feature_code::cannot_open;
  }
  pelmora::skip_utf8_bom(in.rdbuf());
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
    return read_feature_code::bad_number;
  }
  // As the frame reader does: data past the announced lines is named once.
  if (!reader.at_end())
    std::cerr << "-- [ WARNING: read features ] the file holds more than the " << lines_num
              << " feature lines its header announces; the rest is ignored: " << file << std::endl;
  lines.swap(read);
  return 0;
}

int read_feature_lines(const std::string& file, pelmora::matrix::matrix<size_t>& feature_edges)
{
  std::vector<std::vector<size_t>> lines;
  if (load_feature_file(file, lines) != 0) return read_feature_code::edges;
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

int read_feature_lines(const std::string& file, std::vector<std::vector<size_t>>& chains)
{
  std::vector<std::vector<size_t>> lines;
  if (load_feature_file(file, lines) != 0) return read_feature_code::chains;
  chains.resize(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) chains[i].insert(chains[i].end(), lines[i].begin(), lines[i].end());
  return 0;
}

namespace {

// Distinct feature neighbours of every vertex with the column of the edge that
// joins them, as compressed rows: vertex x owns entries begin[x] .. begin[x+1]-1,
// in increasing column order.
struct vert_links {
  std::vector<size_t> begin, nbrs, edges;
  size_t degree(size_t x) const { return begin[x + 1] - begin[x]; }
};

// Entry of the first neighbour of x whose edge no chain has taken, or npos.
size_t first_free(const vert_links& links, size_t x, const std::vector<char>& taken)
{
  for (size_t k = links.begin[x]; k < links.begin[x + 1]; ++k)
    if (!taken[links.edges[k]]) return k;
  return std::string::npos;
}

// Marks the columns that repeat an earlier one: the same two vertices, in
// either direction.
std::vector<char> repeated_columns(const pelmora::matrix::matrix<size_t>& feature_edges, size_t edges_num)
{
  std::vector<size_t> by_pair;
  by_pair.reserve(edges_num);
  auto pair_of = [&](size_t c) { return std::minmax(feature_edges(2 * c), feature_edges(2 * c + 1)); };
  for (size_t c = 0; c < edges_num; ++c)
    if (feature_edges(2 * c) != feature_edges(2 * c + 1)) by_pair.push_back(c);
  std::stable_sort(by_pair.begin(), by_pair.end(), [&](size_t a, size_t b) { return pair_of(a) < pair_of(b); });
  std::vector<char> repeated(edges_num, 0);
  for (size_t k = 1; k < by_pair.size(); ++k)
    if (pair_of(by_pair[k]) == pair_of(by_pair[k - 1])) repeated[by_pair[k]] = 1;
  return repeated;
}

// The columns that join two distinct vertices for the first time
// (registered, in column order; the others are counted on stderr, one line
// for each kind naming the first), their end positions in vert_ids (ends,
// two per column) and the links between them.
void link_columns(const pelmora::matrix::matrix<size_t>& feature_edges, size_t edges_num,
                  const std::vector<size_t>& vert_ids, std::vector<size_t>& registered, std::vector<size_t>& ends,
                  vert_links& links)
{
  auto position = [&](size_t id) {
    return static_cast<size_t>(std::lower_bound(vert_ids.begin(), vert_ids.end(), id) - vert_ids.begin());
  };
  const std::vector<char> repeated = repeated_columns(feature_edges, edges_num);
  ends.assign(2 * edges_num, 0);
  links.begin.assign(vert_ids.size() + 1, 0);
  size_t loops = 0, repeats = 0, first_loop = 0, first_repeat = 0;
  for (size_t c = 0; c < edges_num; ++c) {
    const size_t u = feature_edges(2 * c), v = feature_edges(2 * c + 1);
    if (u == v) {
      if (loops++ == 0) first_loop = c;
    } else if (repeated[c]) {
      if (repeats++ == 0) first_repeat = c;
    } else {
      registered.push_back(c);
      ends[2 * c] = position(u);
      ends[2 * c + 1] = position(v);
      ++links.begin[ends[2 * c] + 1];
      ++links.begin[ends[2 * c + 1] + 1];
    }
  }
  if (repeats > 0)
    std::cerr << "-- find a similar line: " << feature_edges(2 * first_repeat) << " "
              << feature_edges(2 * first_repeat + 1) << " at line " << first_repeat << "; " << repeats
              << (repeats == 1 ? " segment repeats" : " segments repeat") << " an earlier one, ignored" << std::endl;
  if (loops > 0)
    std::cerr << "-- Find a line with the same two points: " << feature_edges(2 * first_loop) << ", "
              << feature_edges(2 * first_loop + 1) << "; " << loops
              << (loops == 1 ? " segment joins" : " segments join") << " a vertex to itself, ignored" << std::endl;
  for (size_t x = 0; x < vert_ids.size(); ++x) links.begin[x + 1] += links.begin[x];
  links.nbrs.resize(2 * registered.size());
  links.edges.resize(2 * registered.size());
  std::vector<size_t> fill(links.begin.begin(), links.begin.end() - 1);
  for (const size_t c : registered) {
    const size_t a = ends[2 * c], b = ends[2 * c + 1];
    links.nbrs[fill[a]] = b;
    links.edges[fill[a]++] = c;
    links.nbrs[fill[b]] = a;
    links.edges[fill[b]++] = c;
  }
}

// Walks the chains over the links: each takes its edges (their chain id in
// edge_chain) and lists its vertex ids.
struct chain_walk {
  const vert_links& links;
  const std::vector<size_t>& vert_ids;
  pelmora::matrix::matrix<size_t>& edge_chain;
  std::vector<std::vector<size_t>>& chains;
  std::vector<char> taken;

  void take(size_t edge)
  {
    taken[edge] = 1;
    edge_chain(edge) = chains.size();
  }

  // Open paths, from every end or branch vertex, and loops hanging at a
  // branch vertex: each ends at the first vertex that does not have two
  // neighbours.
  void open_paths()
  {
    for (size_t start = 0; start < vert_ids.size(); ++start) {
      if (links.degree(start) == 2) continue;
      for (size_t k = links.begin[start]; k < links.begin[start + 1]; ++k) {
        if (taken[links.edges[k]]) continue;
        take(links.edges[k]);
        std::vector<size_t> chain{vert_ids[start], vert_ids[links.nbrs[k]]};
        size_t at = links.nbrs[k];
        while (links.degree(at) == 2) {
          const size_t next = first_free(links, at, taken);
          if (next == std::string::npos) break;
          take(links.edges[next]);
          at = links.nbrs[next];
          chain.push_back(vert_ids[at]);
        }
        chains.push_back(std::move(chain));
      }
    }
  }

  // What is left are closed loops of two-neighbour vertices; each is walked
  // from its earliest edge and closes on its first vertex.
  void closed_loops(const std::vector<size_t>& registered, const std::vector<size_t>& ends)
  {
    for (const size_t c : registered) {
      if (taken[c]) continue;
      const size_t first = ends[2 * c];
      std::vector<size_t> chain{vert_ids[first]};
      size_t at = first;
      do {
        const size_t next = first_free(links, at, taken);
        if (next == std::string::npos) break;
        take(links.edges[next]);
        at = links.nbrs[next];
        chain.push_back(vert_ids[at]);
      } while (at != first);
      chains.push_back(std::move(chain));
    }
  }
};

}  // namespace

int get_feature_chains(const pelmora::matrix::matrix<size_t>& feature_edges, std::vector<std::vector<size_t>>& chains,
                       pelmora::matrix::matrix<size_t>& edge_chain)
{
  if (feature_edges.size() == 0) {
    std::cout << "-- there is no fl." << std::endl;
    return 0;
  }
  const size_t edges_num = static_cast<size_t>(feature_edges.size()) / 2;
  edge_chain.resize(static_cast<long>(edges_num), 1);

  // The vertex table is the sorted list of distinct ids (an ordered map from
  // id to table position): ids read from a file never size a table, and the
  // walk visits vertices in increasing id order.
  std::vector<size_t> vert_ids(feature_edges.data(), feature_edges.data() + 2 * edges_num);
  std::sort(vert_ids.begin(), vert_ids.end());
  vert_ids.erase(std::unique(vert_ids.begin(), vert_ids.end()), vert_ids.end());
  std::vector<size_t> registered, ends;
  vert_links links;
  link_columns(feature_edges, edges_num, vert_ids, registered, ends, links);

  chains.clear();
  chain_walk walk{links, vert_ids, edge_chain, chains, std::vector<char>(edges_num, 0)};
  walk.open_paths();
  walk.closed_loops(registered, ends);

  const size_t none = std::numeric_limits<size_t>::max();
  for (size_t c = 0; c < edges_num; ++c)
    if (edge_chain(c) == none) std::cout << "-- ERROR lines type, id:" << c << std::endl;
  return 0;
}

}  // namespace surf_feature
}  // namespace tolv
