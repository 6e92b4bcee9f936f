// Entry point of tessaline: one run performs one program chosen by prog=.
#include "extract/exact_extraction.hpp"
#include "frame/curl_correct.hpp"
#include "post/pipeline.hpp"
#include "post/quad_post.hpp"
#include "post/run_summary.hpp"
#include "psi/build_psi_simple.hpp"
#include "refine/subdivide_with_fl.hpp"
#include "report/quad_info.hpp"
#include "shell/dispatch.hpp"
#include "platform/blas/blas_threads.hpp"
#include "platform/memory/freed_blocks.hpp"

#include <omp.h>

// Runs before the shared libraries' initialisers: under a memory limit,
// OpenBLAS must not start its pool of threads as it loads.
__attribute__((section(".preinit_array"), used)) static void (*const before_libraries_load)(int, char**, char**) =
    tolv::solver::blas_threads_before_libraries_load;

namespace {

int run(int argc, char* argv[])
{
  // One BLAS thread (results independent of the machine's core count); huge
  // pages for the large blocks, faulted in on the run's threads.
  if (tolv::solver::start_with_run_settings(argv)) tolv::solver::advise_huge_pages();
  tolv::solver::fault_in_fresh_pages_on(tolv::solver::fit_threads_to_limits());
  using tolv::shell::program_entry;
  static const std::vector<program_entry> programs = {
      {"pipeline", tolv::morse::tessaline, "tolv::morse::tessaline",
       "the whole remeshing: triangle mesh + frame field (+ feature lines) to a quad mesh"},
      {"psi_simple", tolv::morse::build_psi_simple, "tolv::morse::build_psi_simple",
       "the periodic field of a frame field, written as per-vertex (u, v)"},
      {"subdivide_with_near_fl", tolv::morse::subdivide_mesh_with_near_feature,
       "tolv::morse::subdivide_mesh_with_near_feature", "refines a mesh near its feature lines and boundary"},
      {"exact_extraction", tolv::morse::exact_extraction_reported, "tolv::morse::exact_extraction",
       "quads from a stored parameterisation"},
      {"curl_correct", tolv::morse::curl_correct, "tolv::morse::curl_correct",
       "corrects the curl of a face frame field"},
      {"quad_post", tolv::morse::quad_postprocess, "tolv::morse::quad_postprocess",
       "repairs and smooths a quad mesh on its triangle mesh"},
      {"quad_info", tolv::morse::quad_info, "tolv::morse::quad_info",
       "quality report of a quad mesh as LaTeX table rows"},
  };
  // Every failing program exits with 1 after the line that names it; the
  // program's own line says why (a scale that cannot keep the topology
  // names the scale that would).
  return tolv::shell::dispatch(argc, argv, programs, {}, "docs/programs/<prog>.md, e.g. docs/programs/pipeline.md");
}

}  // namespace

// The run on a stack of a sound size whatever the stack limit.
int main(int argc, char* argv[]) { return tolv::solver::run_with_stack_room(run, argc, argv); }
