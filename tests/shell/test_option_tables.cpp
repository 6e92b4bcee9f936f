// Each program's option table against the names the program reads and the
// files it writes: every program is run in this process on the small inputs
// of the hostile tables while the option readers tell each name asked for.
#include "extract/exact_extraction.hpp"
#include "frame/curl_correct.hpp"
#include "platform/pelmora/options.hpp"
#include "platform/pelmora/read_cmdline.hpp"
#include "post/pipeline.hpp"
#include "post/quad_post.hpp"
#include "post/run_summary.hpp"
#include "psi/build_psi_simple.hpp"
#include "refine/subdivide_with_fl.hpp"
#include "report/quad_info.hpp"
#include "shell/dispatch.hpp"
#include "shell/option_table.hpp"
#include "tests/support/hostile_inputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Guards read_names while record inserts into it, so the set stays consistent if option reads
// arrive from more than one thread.
std::mutex read_names_mutex;
// Keys seen since names_read last cleared it; being a set, a name read many times during one run
// appears once.
std::set<std::string> read_names;

// Installed as the option-read watcher only for the length of one dispatch call; every key the
// readers report is added to read_names.
void record(const std::string& key)
{
  std::lock_guard<std::mutex> lock(read_names_mutex);
  read_names.insert(key);
}

// A run whose succeeds is false still has its written files and read names checked; only its exit
// status is not.
struct program_run {
  const char* prog;
  std::vector<std::string> args;  // "@x" names file x of the inputs
  bool succeeds;                  // the run goes to its end, so every read is seen
};

// The files in a folder.
std::set<std::string> files_in(const std::string& dir)
{
  // The directory iterator is not recursive, so only the folder's own entries are listed, as full
  // paths built from dir; these are compared with paths from in.file, so both must spell the
  // folder the same way.
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.insert(e.path().string());
  return files;
}

// Runs prog with the arguments through dispatch and returns the names it
// read; the exit status goes to `status`, the option tree to `tree`.
std::set<std::string> names_read(const std::vector<tolv::shell::program_entry>& programs, const program_run& run,
                                 const tess_test::hostile_inputs& in, int& status, boost::property_tree::ptree& tree)
{
  // prog= comes right after argv[0] so dispatch finds the program to run.
  std::vector<std::string> all = {"tessaline", std::string("prog=") + run.prog};
  for (std::string a : run.args) {
    // Each "@name" up to the next space or the end of the argument becomes the path of that input
    // file, e.g. "out_quad=@o.obj" becomes "out_quad=" followed by in.file("o.obj"); the search
    // resumes at the replaced position.
    for (size_t at = a.find('@'); at != std::string::npos; at = a.find('@', at)) {
      size_t end = at + 1;
      while (end < a.size() && a[end] != ' ') ++end;
      a.replace(at, end - at, in.file(a.substr(at + 1, end - at - 1)));
    }
    all.push_back(a);
  }
  // The pointers point into the strings of all, which must not change until dispatch returns.
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  // The tree is filled here from the same argv only for the caller's output checks; dispatch
  // itself receives just argc and argv.
  pelmora::read_cmdline(static_cast<int>(argv.size()), argv.data(), tree);
  // Cleared before the watcher is installed, so the set holds this run's reads alone.
  read_names.clear();
  pelmora::watched_option_reads() = record;
  status = tolv::shell::dispatch(static_cast<int>(argv.size()), argv.data(), programs);
  // Removed right after the run so reads made outside it are not recorded; read_names is then
  // returned by value.
  pelmora::watched_option_reads() = nullptr;
  return read_names;
}

// Names a program asks for that it does not take from the user: the
// extraction core that the pipeline shares with exact_extraction asks for
// in_pm and in_uv only to name the source of a parameterisation it refuses;
// in the pipeline that source is its own periodic field.
bool asked_but_not_an_option(const std::string& prog, const std::string& name)
{
  // Only the pipeline is exempt: exact_extraction must still list in_pm and in_uv in its table.
  return prog == std::string("pipeline") && (name == "in_pm" || name == "in_uv");
}

// For each run: every new file must be declared by the table's outputs, a run marked as succeeding
// must exit 0, at least one name must be read, and every name read must be listed or exempt.
void expect_listed(const std::vector<tolv::shell::program_entry>& programs, const std::vector<program_run>& runs)
{
  // One input folder serves all runs, so files written by earlier runs are part of a later run's
  // before snapshot and only its own new files are checked.
  const tess_test::hostile_inputs in;
  for (const program_run& run : runs) {
    SCOPED_TRACE(run.prog);
    const tolv::shell::option_table* table = tolv::shell::options_of(run.prog);
    ASSERT_NE(table, nullptr);
    std::set<std::string> listed;
    for (const auto& row : *table) listed.insert(row.name);
    int status = -1;
    boost::property_tree::ptree tree;
    const std::set<std::string> before = files_in(in.file(""));
    const std::set<std::string> read = names_read(programs, run, in, status, tree);
    // Every file the run writes is one its table declares, so that the check
    // before the run sees it.
    std::set<std::string> declared;
    // A declared path is the option's value with out.drop characters cut from its end, then the
    // suffix; with drop 0 and suffix ".fl", a value ending in o.obj gives o.obj.fl.
    for (const auto& out : tolv::shell::outputs_of(*table, tree)) {
      // An option not given yields an empty value, so its declared path is just the suffix and
      // matches no written file.
      const std::string value = pelmora::option_string(tree, out.option, "");
      declared.insert(value.substr(0, value.size() - out.drop) + out.suffix);
    }
    // Files present before the run are not compared, so only newly created paths must be declared.
    for (const std::string& file : files_in(in.file("")))
      if (!before.count(file)) {
        EXPECT_TRUE(declared.count(file)) << file << " is written but not declared";
      }
    if (run.succeeds) {
      EXPECT_EQ(status, 0);
    }
    // An empty set would mean the watcher saw nothing, and then the listing check below would pass
    // without testing anything.
    EXPECT_FALSE(read.empty());
    for (const std::string& name : read) {
      // Names in dispatcher_options and the pipeline's exempt names are skipped; any other name
      // read must be a row of the program's table.
      if (std::find(std::begin(tolv::shell::dispatcher_options), std::end(tolv::shell::dispatcher_options), name) !=
              std::end(tolv::shell::dispatcher_options) ||
          asked_but_not_an_option(run.prog, name))
        continue;
      EXPECT_TRUE(listed.count(name)) << name << " is read by " << run.prog << " but not listed";
    }
  }
}

// The arguments give every output and switch, such as is_output_sub=1 with the sub_* files, so
// rows that depend on a setting are both read and written.
TEST(OptionTables, EveryNameTessalineReadsIsListed)
{
  using tolv::shell::program_entry;
  // The third field is the text the dispatcher puts in its run line when a program fails.
  const std::vector<program_entry> programs = {
      {"pipeline", tolv::morse::tessaline, "pipeline"},
      {"psi_simple", tolv::morse::build_psi_simple, "psi_simple"},
      {"subdivide_with_near_fl", tolv::morse::subdivide_mesh_with_near_feature, "subdivide_with_near_fl"},
      {"exact_extraction", tolv::morse::exact_extraction_reported, "exact_extraction"},
      {"curl_correct", tolv::morse::curl_correct, "curl_correct"},
      {"quad_post", tolv::morse::quad_postprocess, "quad_post"},
      {"quad_info", tolv::morse::quad_info, "quad_info"},
  };
  // "@g.obj" and "@g.ff" are replaced by the paths of the inputs' small mesh and field.
  const std::string mesh = "in_mesh=@g.obj", field = "in_ff=@g.ff";
  expect_listed(programs,
                {
                    {"pipeline",
                     {mesh, field, "out_quad=@o.obj", "out_report=@o.json", "out_vtk=@o.vtk", "is_output_sub=1",
                      "sub_mesh=@s.obj", "sub_fl=@s.fl", "sub_ff=@s.ff"},
                     true},
                    {"psi_simple", {mesh, field, "out_psi=@p"}, true},
                    {"subdivide_with_near_fl",
                     {mesh, field, "in_fl=null", "scale=0.3", "in_ori_ff=@g.ff", "out_mesh=@r.obj", "out_ff=@r.ff",
                      "out_fl=@r.fl", "out_ori_ff=@r_ori.ff"},
                     true},
                    {"exact_extraction",
                     {mesh, field, "in_pm=@g.pm", "out_quad=@e.obj", "out_report=@e.json", "out_vtk=@e.vtk"},
                     true},
                    {"curl_correct", {mesh, field, "out_ff=@c.ff"}, true},
                    {"quad_post", {"in_tri=@g.obj", "in_quad=@quads.obj", "out_quad=@q.obj", "out_vtk=@q.vtk"}, true},
                    {"quad_info",
                     {"tri=@g.obj", "mesh_name=g", "quad=@quads.obj", "ff=@g.ff", "fl=null", "scale=1",
                      "out_report=@info", "out_type=full"},
                     true},
                });
}

TEST(OptionTables, EveryNameAToolReadsIsListed)
{
  const std::string mesh = "in_mesh=@g.obj", field = "in_ff=@g.ff";
  const auto& tools = tolv::shell::tool_programs();
  // Runs marked false are expected to stop before their end, so only the reads made before they
  // stop are checked against the table.
  const std::vector<program_run> runs = {
      {"pgp", {mesh, field, "out_pgp_uv=@pgp.uv", "in_fl=null"}, false},
      {"make_node_cons", {mesh, "node_start=0", "node_end=24", "out_cons=@n.cons"}, true},
      {"extract_dual", {mesh, "in_psi=@psi.txt", "out_dual_patch=@d.vtk"}, false},
      {"local_reconstruction_and_packing",
       {mesh, field, "in_uv=@zero_uv.txt", "out_ff=@l.ff", "out_cutmesh=@l.obj"},
       false},
      {"param_distortion", {mesh, field, "in_param=@g.obj", "out_main_name=@pd"}, false},
      {"extract_AME", {"log=@g.obj", "AME=@ame.txt"}, true},
      {"get_quality_diagram_with_table",
       {"table=@g.obj", "ME_diagram=@me.tex", "AE_diagram=@ae.tex", "ITS_diagram=@its.tex"},
       false},
      {"make_fan_mesh", {"out_mesh=@fan.obj"}, true},
      {"make_morse_shape", {"n=2", "len=1", "out_shape=@shape.obj"}, true},
      {"draw_cycle_valid_param_diagram", {"out_mesh=@c1.obj", "spoke_n=2", "color_n=2"}, true},
      {"draw_cycle2_valid_param_diagram", {"out_mesh=@c2.obj", "spoke_n=2", "color_n=2"}, true},
      {"show_psi_with_abs", {mesh, "in_psi=@psi.txt", "out_vtk=@s.vtk"}, false},
      {"psi2cc", {"in_psi=@psi.txt", "out_cc=@cc.txt"}, false},
      {"param_to_morse", {mesh, "in_param=@g", "out_morse=@m"}, true},
      {"morse_smale_quads", {mesh, "in_cc=@m.txt", "out_quad=@ms.obj"}, false},
      {"make_invalid_case", {"out_vtk=@inv.vtk"}, true},
      {"global_mst_param", {mesh, field, "in_uv=@g.uv", "out_pm=@gm.pm", "out_ff=@gm.ff"}, false},
      {"subdivide_mesh", {mesh, field, "out_mesh=@sm.obj", "out_ff=@sm.ff"}, true},
      {"subdivide_mesh_with_feature",
       {mesh, field, "in_fl=null", "scale=1", "out_mesh=@sf.obj", "out_ff=@sf.ff", "out_fl=@sf.fl"},
       true},
      {"subdivide_mesh_with_region",
       {mesh, field, "in_fl=null", "in_cutmesh=@g.obj", "out_mesh=@sr.obj", "out_ff=@sr.ff", "out_fl=@sr.fl",
        "out_uv=@sr.uv", "out_reg=@sr.reg"},
       false},
      {"subdivide_mesh_with_ff",
       {mesh, field, "in_fl=null", "out_mesh=@sff.obj", "out_ff=@sff.ff", "out_fl=@sff.fl"},
       true},
      {"vf2ff", {"vnorm=@missing", "ori=@missing", mesh, "out_ff=@v.ff"}, false},
      {"transform_cross_frame", {field, "out_ff=@t.ff"}, true},
      {"draw_O", {"O=@missing", "N=@missing", mesh, "out_vtk=@o"}, false},
      {"quad_mesh_regularization",
       {"in_quad=@quads.obj", "in_tri=@g.obj", "tri_fl=null", "quad_fl=null", "out_quad=@qr.obj"},
       true},
      {"quad_mesh_regularization_api",
       {"in_quad=@quads.obj", "in_tri=@g.obj", "tri_fl=null", "quad_fl=null", "out_quad=@qra.obj"},
       true},
      {"tri_mesh_reg", {"A_tri=@g.obj", "B_tri=@g.obj", "A_fl=null", "B_fl=null", "out_mesh=@tr.obj"}, true},
      {"cal_tri_mesh_topology", {"mesh=@g.obj", "out=@tt.txt"}, true},
      {"cal_quad_mesh_topology", {"mesh=@quads.obj", "out=@tq.txt"}, true},
      {"MIQ_report",
       {"tri=@g.obj", "mesh=g", "quad=@quads.obj", "ff=@g.ff", "fl=null", "param=@g.obj", "out_report=@miq"},
       false},
      {"morse2d_report_data",
       {"tri=@g.obj", "mesh=g", "quad=@quads.obj", "ff=@g.ff", "fl=null", "RR=1", "param=@g", "psi_log=@g.obj",
        "param_log=@g.obj", "tessaline_log=@g.obj", "out_report=@m2d"},
       false},
      {"solver_cmp_tex",
       {"mesh_name=g", "log_A=@g.obj", "log_B=@g.obj", "A_legend=a", "B_legend=b", "out_tex=@cmp.tex"},
       false},
      {"get_arbitrary_ff", {}, false},
  };
  // Every tool is run here.
  for (const auto& entry : tools) {
    // A tool in tool_programs without a row here fails the test, so a new tool must be given a
    // run.
    bool run = false;
    for (const auto& r : runs) run = run || std::string(r.prog) == entry.prog;
    EXPECT_TRUE(run) << entry.prog << " is not run";
  }
  // The tools' own table is passed to dispatch, so each run reaches the same function as
  // tessaline-tools would.
  expect_listed(tools, runs);
}

}  // namespace
