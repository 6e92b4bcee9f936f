#pragma once
// The options of the program "pipeline", read from its option tree once, at
// the start of the run, and passed down as values.
#include <boost/property_tree/ptree.hpp>

#include <string>

#include "frame/quad_size.hpp"
#include "platform/pelmora/options.hpp"
#include "post/quad_post.hpp"
#include "psi/build_psi_simple.hpp"

namespace tolv {
namespace morse {

struct pipeline_settings {
  field_files inputs;                // in_mesh, in_ff, in_fl
  tolv::surf_frame::quad_size size;  // scale, quads or edge_length
  double max_memory_gib = 0;         // max_memory; 0: what is free at each pass
  bool refine = true;                // is_sub_mesh_with_fl = 1
  double refine_thres = 0.5;
  // Defaults that depend on the input (see post/pipeline.hpp).
  pelmora::deferred_double coarse_refine, conformal_scale, integrable_frames;
  double line_sizing = 0.4;  // share of the feature repair's chord tolerance; 0: off
  bool line_webs = true;     // line_webs = 1: with line_sizing, webs of short lines sized too
  double coarse_refine_thres = 1.0;
  bool output_sub = false;  // is_output_sub = 1, with the refinement on
  pelmora::deferred_string sub_mesh, sub_ff, sub_fl;
  double boundary_align = 32.0;
  bool drop_small_pieces = false;
  bool keep_topology = true;
  std::string method = "full";
  post_settings post;
  // Required, but read when the quads are written: a run without it does
  // all its work first.
  pelmora::deferred_string out_quad;
  std::string out_report, out_vtk;  // "": none
  // The tree handed to the stages that read their own options (the
  // periodic field, the parameterisation, the extraction): the program's
  // own, or a copy of it with a stand-in out_quad when none is given, as the
  // extraction requires one (it writes no file by it).
  const boost::property_tree::ptree& stages() const { return stand_in ? with_stand_in : *tree; }

  const boost::property_tree::ptree* tree = nullptr;
  bool stand_in = false;
  boost::property_tree::ptree with_stand_in;
};

// Reads the pipeline's options from its tree: max_memory, is_sub_mesh_with_fl,
// the quad size, the input files, then the rest. 0; pipeline_code::memory for
// a refused max_memory, the loading code (refinement on or off) for a
// refused quad size, after the one error line. The settings keep a pointer
// to `pt` for the stages: `pt` must outlive them.
int read_pipeline_settings(const boost::property_tree::ptree& pt, pipeline_settings& settings);

}  // namespace morse
}  // namespace tolv
