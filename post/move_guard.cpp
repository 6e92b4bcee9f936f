#include "post/move_guard.hpp"

#include "mesh/vec3.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tolv {
namespace morse {

namespace {

// A sound face may fall to this quality but not below.
constexpr double QUALITY_FLOOR = 0.01;
// Halvings of a refused step before the vertex keeps its old position.
constexpr int HALVINGS = 3;
// Shorter lists are worked on the calling thread: starting threads would
// cost more than the work (the retries touch a few faces at a time).
constexpr long PARALLEL_MIN = 1024;
// Shorter edges count as none (as the scaled Jacobian's own limit).
constexpr double TINY = 1e-30;

using mesh::vec3::cross;
using mesh::vec3::dot;
using mesh::vec3::sub;

void make_unit(double* n)
{
  const double len = mesh::vec3::norm(n);
  if (len == 0.0) return;
  mesh::vec3::divide(n, len);
}

// Newell's normal of the polygon, unit (zero when it has no area).
void own_normal(const double* P, const unsigned long* ids, std::size_t k, double* n)
{
  n[0] = n[1] = n[2] = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    double c[3];
    cross(P + 3 * ids[i], P + 3 * ids[(i + 1) % k], c);
    for (int r = 0; r < 3; ++r) n[r] += c[r];
  }
  make_unit(n);
}

// A face at or above the floor in a measure must stay there; a face below it
// (a poor or inverted face, as the extraction may give them) is left to the
// moves, which mostly mend it.
bool falls(const face_quality& now, const face_quality& before)
{
  return (before.own >= QUALITY_FLOOR && now.own < QUALITY_FLOOR) ||
         (before.reference >= QUALITY_FLOOR && now.reference < QUALITY_FLOOR);
}

}  // namespace

face_quality quality_of_face(const double* P, const unsigned long* ids, std::size_t k, const double n[3])
{
  double own[3];
  own_normal(P, ids, k, own);
  const bool has_reference = n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0;
  face_quality q{1.0, 1.0};
  for (std::size_t i = 0; i < k; ++i) {
    const double* prev = P + 3 * ids[(i + k - 1) % k];
    const double* here = P + 3 * ids[i];
    const double* next = P + 3 * ids[(i + 1) % k];
    double a[3], b[3], c[3];
    sub(here, prev, a);
    sub(next, here, b);
    const double length = std::sqrt(dot(a, a) * dot(b, b));
    if (!(length >= TINY * TINY)) return {0.0, 0.0};
    cross(a, b, c);
    q.own = std::min(q.own, dot(own, c) / length);
    if (has_reference) q.reference = std::min(q.reference, dot(n, c) / length);
  }
  if (!has_reference) q.reference = q.own;
  return q;
}

move_guard::move_guard(const unsigned long* ids, std::vector<std::size_t> start, std::size_t nv)
    : ids_(ids), start_(std::move(start)), vert_start_(nv + 1, 0)
{
  if (start_.empty()) start_.push_back(0);
  const std::size_t nf = start_.size() - 1;
  // A vertex repeated in a face lists the face twice: the checks visit every
  // face once anyway.
  for (std::size_t i = 0; i < start_[nf]; ++i) ++vert_start_[ids_[i] + 1];
  for (std::size_t v = 0; v < nv; ++v) vert_start_[v + 1] += vert_start_[v];
  vert_faces_.resize(vert_start_[nv]);
  std::vector<std::size_t> fill(vert_start_.begin(), vert_start_.end() - 1);
  for (std::size_t f = 0; f < nf; ++f)
    for (std::size_t i = start_[f]; i < start_[f + 1]; ++i) vert_faces_[fill[ids_[i]]++] = f;
}

move_guard move_guard::of_quads(const pelmora::matrix::matrix<unsigned long>& Q, std::size_t nv)
{
  std::vector<std::size_t> start(static_cast<std::size_t>(Q.size() / 4) + 1);
  for (std::size_t f = 0; f < start.size(); ++f) start[f] = 4 * f;
  return move_guard(Q.data(), std::move(start), nv);
}

void move_guard::facing(const double* P, std::size_t v, double out[3]) const
{
  out[0] = out[1] = out[2] = 0.0;
  for (std::size_t i = vert_start_[v]; i < vert_start_[v + 1]; ++i) {
    const std::size_t f = vert_faces_[i];
    double n[3];
    own_normal(P, ids_ + start_[f], start_[f + 1] - start_[f], n);
    for (int r = 0; r < 3; ++r) out[r] += n[r];
  }
  make_unit(out);
}

std::size_t move_guard::settle(const double* old, double* next, const std::vector<unsigned long>& moving,
                               const step_fn& step) const
{
  const std::size_t nv = vert_start_.size() - 1, nf = start_.size() - 1;
  constexpr int STILL = -1, KEPT = HALVINGS + 1;
  // Per vertex: STILL, 0 for the full step, h for the step halved h times,
  // KEPT for the old position.
  std::vector<int> level(nv, STILL);
  for (const unsigned long v : moving) level[v] = 0;

  const long count = static_cast<long>(moving.size());
  std::vector<char> refused(moving.size(), 0);
#pragma omp parallel for schedule(static) if (count >= PARALLEL_MIN)
  for (long i = 0; i < count; ++i) refused[i] = !step(moving[i], 1.0, next + 3 * moving[i]);

  // The next shorter step that is not refused, else the old position.
  auto retreat = [&](std::size_t v) {
    while (++level[v] < KEPT)
      if (step(v, std::ldexp(1.0, -level[v]), next + 3 * v)) return;
    for (int r = 0; r < 3; ++r) next[3 * v + r] = old[3 * v + r];
  };
  // A vertex's retreat reads and writes only its own entries: retreats run in
  // parallel.
  auto retreat_all = [&](const std::vector<unsigned long>& list) {
    const long size = static_cast<long>(list.size());
#pragma omp parallel for schedule(static) if (size >= PARALLEL_MIN)
    for (long i = 0; i < size; ++i) retreat(list[i]);
  };
  std::vector<unsigned long> retreating;
  for (std::size_t i = 0; i < moving.size(); ++i)
    if (refused[i]) retreating.push_back(moving[i]);
  retreat_all(retreating);

  // Per face met: its own normal before the moves and its quality then.
  std::vector<double> normal(3 * nf);
  std::vector<face_quality> before(nf);
  std::vector<char> known(nf, 0);
  auto quality = [&](const double* P, std::size_t f) {
    return quality_of_face(P, ids_ + start_[f], start_[f + 1] - start_[f], &normal[3 * f]);
  };
  constexpr std::size_t NEVER = static_cast<std::size_t>(-1);
  std::vector<std::size_t> face_seen(nf, NEVER), vert_seen(nv, NEVER);
  std::vector<std::size_t> faces;
  std::vector<char> bad;
  std::vector<unsigned long> touched = moving;
  for (std::size_t round = 0; !touched.empty(); ++round) {
    faces.clear();
    for (const unsigned long v : touched)
      for (std::size_t i = vert_start_[v]; i < vert_start_[v + 1]; ++i) {
        const std::size_t f = vert_faces_[i];
        if (face_seen[f] == round) continue;
        face_seen[f] = round;
        faces.push_back(f);
      }
    std::sort(faces.begin(), faces.end());
    // Each face once in the list: the faces are judged in parallel.
    const long nfaces = static_cast<long>(faces.size());
    bad.assign(faces.size(), 0);
#pragma omp parallel for schedule(static) if (nfaces >= PARALLEL_MIN)
    for (long k = 0; k < nfaces; ++k) {
      const std::size_t f = faces[k];
      if (!known[f]) {
        own_normal(old, ids_ + start_[f], start_[f + 1] - start_[f], &normal[3 * f]);
        before[f] = quality(old, f);
        known[f] = 1;
      }
      bad[k] = falls(quality(next, f), before[f]);
    }
    retreating.clear();
    for (long k = 0; k < nfaces; ++k) {
      if (!bad[k]) continue;
      const std::size_t f = faces[k];
      for (std::size_t i = start_[f]; i < start_[f + 1]; ++i) {
        const unsigned long v = ids_[i];
        if (level[v] == STILL || level[v] == KEPT || vert_seen[v] == round) continue;
        vert_seen[v] = round;
        retreating.push_back(v);
      }
    }
    std::sort(retreating.begin(), retreating.end());
    retreat_all(retreating);
    touched.swap(retreating);
  }
  return static_cast<std::size_t>(std::count(level.begin(), level.end(), KEPT));
}

}  // namespace morse
}  // namespace tolv
