#include "platform/pelmora/read_cmdline.hpp"
#include "shell/dispatch.hpp"
#include "shell/option_table.hpp"
#include "tests/support/hostile_inputs.hpp"
#include "tests/support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tess_test::run_command;

struct cli_case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Every row of the command-line contract of tessaline before a program runs.
TEST(TessalineCommandLine, DispatchTable)
{
  const std::vector<cli_case> cases = {
      {{"prog="}, 1, "", "# [ ERROR ] Please input prog=<> !!!\n"},
      {{"prog=Pipeline"},
       1,
       "# [ ERROR ] There is no such prog: Pipeline\n",
       "# [ ERROR ] There is no such prog: Pipeline\n"},
      {{"prog=extract_quad"},
       1,
       "# [ ERROR ] There is no such prog: extract_quad\n",
       "# [ ERROR ] There is no such prog: extract_quad\n"},
      {{"in_mesh"}, 1, "", "-- [ WARNING ] ignored argument: in_mesh\n# [ ERROR ] Please input prog=<> !!!\n"},
      {{"=x", "prog=nope"},
       1,
       "# [ ERROR ] There is no such prog: nope\n",
       "-- [ WARNING ] ignored argument: =x\n# [ ERROR ] There is no such prog: nope\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_command(tess_test::build_path("shell/tessaline"), c.args);
    SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args[0]);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(TessalineCommandLine, EachProgramNameReachesItsFunction)
{
  // The outputs each program checks before it runs, in a folder of their own.
  tess_test::temp_dir dir;
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> programs = {
      {"psi_simple", "build_psi_simple", {"out_psi=" + dir.file("p")}},
      {"subdivide_with_near_fl",
       "subdivide_mesh_with_near_feature",
       {"out_mesh=" + dir.file("m.obj"), "out_ff=" + dir.file("m.ff"), "out_fl=" + dir.file("m.fl")}},
      {"exact_extraction", "exact_extraction", {"out_quad=" + dir.file("e.obj")}},
      {"curl_correct", "curl_correct", {"out_ff=" + dir.file("c.ff")}},
      {"quad_post", "quad_postprocess", {"out_quad=" + dir.file("q.obj")}},
      {"quad_info", "quad_info", {"out_report=" + dir.file("r")}},
      {"pipeline", "tessaline", {"out_quad=" + dir.file("t.obj")}},
  };
  for (const auto& [prog, function, outputs] : programs) {
    SCOPED_TRACE(prog);
    std::vector<std::string> args = {"prog=" + prog};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const auto r = run_command(tess_test::build_path("shell/tessaline"), args);
    // Each program fails here on its missing inputs; main adds exactly one
    // "run" line naming the function.
    EXPECT_EQ(r.status, 1);
    const std::string run_line = "# [ ERROR ] run tolv::morse::" + function + "\n";
    ASSERT_GE(r.err.size(), run_line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - run_line.size()), run_line);
    EXPECT_EQ(r.err.find("# [ ERROR ] run "), r.err.rfind("# [ ERROR ] run "));
  }
}

TEST(TessalineToolsCommandLine, UnknownProgram)
{
  const auto r = run_command(tess_test::build_path("shell/tessaline-tools"), {"prog=nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "# [ ERROR ] There is no such prog: nope\n");
  EXPECT_EQ(r.err, "# [ ERROR ] There is no such prog: nope\n");
}

// No argument, or only a request for help: the usage line, one line per
// program of the table (name first, then what it does), and where their
// options are: `prog=<name> help` and the page of docs/; status 1 without
// arguments, as for any missing prog (named on the error stream), 0 when help
// is asked for.
TEST(CommandLineHelp, ListsEveryProgramOnceWithTheReadmeAddress)
{
  std::vector<std::string> main_programs;
  for (const char* p : {"pipeline", "psi_simple", "subdivide_with_near_fl", "exact_extraction", "curl_correct",
                        "quad_post", "quad_info"})
    main_programs.push_back(p);
  // The tools as their page's table names them: `a`, `b` (also `c`).
  std::vector<std::string> tools;
  {
    std::istringstream readme(tess_test::read_file(tess_test::test_data("../../docs/tools.md")));
    std::string line;
    bool in_table = false;
    while (std::getline(readme, line)) {
      if (line == "# Programs of `tessaline-tools`") in_table = true;
      if (!in_table || line.rfind("| `", 0) != 0) {
        if (in_table && line.rfind("##", 0) == 0) break;
        continue;
      }
      const std::string first_cell = line.substr(0, line.find(" |", 2));
      for (size_t b = first_cell.find('`'); b != std::string::npos; b = first_cell.find('`', b + 1)) {
        const size_t e = first_cell.find('`', b + 1);
        tools.push_back(first_cell.substr(b + 1, e - b - 1));
        b = e;
      }
    }
  }
  ASSERT_GT(tools.size(), 20u);
  const struct {
    const char* exe;
    const std::vector<std::string>& programs;
  } executables[] = {{"tessaline", main_programs}, {"tessaline-tools", tools}};
  for (const auto& exe : executables) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}, {"help"}, {"-h"}}) {
      SCOPED_TRACE(std::string(exe.exe) + " " + (args.empty() ? "(no arguments)" : args[0]));
      const auto r = run_command(tess_test::build_path(std::string("shell/") + exe.exe), args);
      EXPECT_EQ(r.status, args.empty() ? 1 : 0);
      EXPECT_EQ(r.out.rfind(std::string("usage: ") + exe.exe + " prog=<name> [option=value ...]\n", 0), 0u) << r.out;
      EXPECT_TRUE(tess_test::contains(r.out, std::string("(options: ") + exe.exe + " prog=<name> help; docs/"))
          << r.out;
      EXPECT_EQ(r.err, args.empty() ? "# [ ERROR ] Please input prog=<> !!!\n" : "");
      // Two header lines, then exactly one line per program, each with a text.
      std::istringstream lines(r.out);
      std::string line;
      std::vector<std::string> listed;
      for (int i = 0; std::getline(lines, line); ++i) {
        if (i < 2) continue;
        std::istringstream words(line);
        std::string name, first_word;
        words >> name >> first_word;
        EXPECT_FALSE(first_word.empty()) << line;
        listed.push_back(name);
      }
      EXPECT_EQ(listed.size(), exe.programs.size());
      for (const std::string& p : exe.programs) EXPECT_EQ(std::count(listed.begin(), listed.end(), p), 1) << p;
    }
  }
}

// In-process programs that read options the way real programs do.
int reads_required_path(boost::property_tree::ptree& pt)
{
  return pt.get<std::string>("in_mesh.value").empty() ? 2 : 0;
}
int reads_double(boost::property_tree::ptree& pt) { return pt.get<double>("scale.value") > 0 ? 0 : 3; }
int throws_bad_alloc(boost::property_tree::ptree&) { throw std::bad_alloc(); }
int returns_seven(boost::property_tree::ptree&) { return 7; }

struct exception_case {
  std::vector<std::string> args;
  int status;
  std::string err;
};

// The BLAS's thread pool, started when the library loads unless one thread
// is asked for, takes large buffers per thread: under a tight data or
// address-space limit, both executables must still end (timeout bounds a
// hang at exit), with the thread variable unset or asking for a pool.
TEST(CommandLineHelp, EndsUnderATightMemoryLimit)
{
  for (const char* exe : {"tessaline", "tessaline-tools"})
    for (const char* limit : {"--data=268435456", "--as=943718400"})
      for (const char* threads : {"-uOPENBLAS_NUM_THREADS", "OPENBLAS_NUM_THREADS=8"}) {
        SCOPED_TRACE(std::string(exe) + " " + limit + " " + threads);
        const auto r = run_command("/usr/bin/timeout", {"60", "/usr/bin/prlimit", limit, "--", "/usr/bin/env", threads,
                                                        tess_test::build_path(std::string("shell/") + exe)});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "# [ ERROR ] Please input prog=<> !!!\n");
      }
}

TEST(Dispatch, EscapedExceptionsBecomeOneReadableLine)
{
  const std::vector<tolv::shell::program_entry> table = {
      {"path", reads_required_path, "t::path"},
      {"num", reads_double, "t::num"},
      {"oom", throws_bad_alloc, "t::oom"},
      {"seven", returns_seven, "t::seven"},
      {"seven_passed", returns_seven, "t::seven_passed"},
  };
  // A status listed for one program becomes its exit status, without the
  // "run" line (the program names that refusal itself); other programs
  // returning it still exit 1.
  const std::vector<tolv::shell::passed_status> passed = {{"seven_passed", 7, 3}};
  const std::vector<exception_case> cases = {
      {{"prog=path"}, 1, "# [ ERROR ] missing option in_mesh\n# [ ERROR ] run t::path\n"},
      {{"prog=path", "in_mesh=a.off"}, 0, ""},
      {{"prog=num", "scale=abc"}, 1, "# [ ERROR ] bad value for option scale: \"abc\"\n# [ ERROR ] run t::num\n"},
      {{"prog=num", "scale=2.5"}, 0, ""},
      {{"prog=oom"}, 1, "# [ ERROR ] out of memory\n# [ ERROR ] run t::oom\n"},
      {{"prog=seven"}, 1, "# [ ERROR ] run t::seven\n"},
      {{"prog=seven_passed"}, 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> all = {"tessaline"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    tess_test::output_capture cap;
    const int status = tolv::shell::dispatch(static_cast<int>(argv.size()), argv.data(), table, passed);
    EXPECT_EQ(cap.err(), c.err);
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace

namespace {

// Help for one program: its options from its table, one line each (name,
// default, meaning), for every program of both executables; status 0. The
// three spellings of help are asked of the first program.
TEST(ProgramHelp, EveryProgramListsItsTable)
{
  std::vector<std::pair<std::string, std::string>> programs;
  for (const char* p : {"pipeline", "psi_simple", "subdivide_with_near_fl", "exact_extraction", "curl_correct",
                        "quad_post", "quad_info"})
    programs.emplace_back("tessaline", p);
  for (const auto& entry : tolv::shell::tool_programs()) programs.emplace_back("tessaline-tools", entry.prog);
  for (const auto& [exe, prog] : programs) {
    SCOPED_TRACE(prog);
    const tolv::shell::option_table* table = tolv::shell::options_of(prog);
    ASSERT_NE(table, nullptr) << prog << " has no option table";
    for (const char* word : {"help", "--help", "-h"}) {
      if (prog != programs.front().second && std::string(word) != "help") continue;
      const auto r = run_command(tess_test::build_path("shell/" + exe), {"prog=" + prog, word});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::istringstream lines(r.out);
      std::string line;
      std::getline(lines, line);
      EXPECT_EQ(line, "options of " + prog + " (name=value):");
      std::getline(lines, line);
      EXPECT_EQ(line.rfind("  name ", 0), 0u) << line;
      for (const auto& row : *table) {
        ASSERT_TRUE(std::getline(lines, line)) << row.name;
        std::istringstream words(line);
        std::string name, def;
        words >> name >> def;
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(def, std::string(row.default_text).substr(0, std::string(row.default_text).find(' ')));
        EXPECT_TRUE(tess_test::contains(line, row.meaning)) << line;
      }
      EXPECT_FALSE(std::getline(lines, line)) << "extra line: " << line;
    }
  }
  // Help for a program the executable does not run is an unknown prog.
  const auto r = run_command(tess_test::build_path("shell/tessaline"), {"prog=pgp", "help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "# [ ERROR ] There is no such prog: pgp\n");
}

const tolv::shell::option_table small_table = {
    {"quads", "none", "quad count"}, {"scale", "1", "factor"},          {"in_mesh", "required", "mesh"},
    {"in_ff", "required", "frames"}, {"out_quad", "required", "quads"},
};

// The nearest name: within one edit for short names, two for longer ones;
// case is ignored; nothing when no name is that close.
TEST(UnknownOptions, NearestName)
{
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"quad", "quads"}, {"Scale", "scale"},        {"scael", "scale"}, {"in_mehs", "in_mesh"}, {"inmesh", "in_mesh"},
      {"in_f", "in_ff"}, {"out_quads", "out_quad"}, {"sc", ""},         {"mesh", ""},           {"max_memory", ""},
      {"", ""},
  };
  for (const auto& [given, nearest] : cases)
    EXPECT_EQ(tolv::shell::nearest_option(given, small_table), nearest) << given;
}

struct unknown_case {
  std::vector<std::string> args;
  size_t count;
  std::string err;
};

// One warning line per name the program does not read, nested paths named
// whole, prog and the names it reads passed over; past the line limit one
// line counts the rest.
TEST(UnknownOptions, OneLineEachAndTheCount)
{
  const std::vector<unknown_case> cases = {
      {{"prog=p", "quads=10", "in_mesh=a.obj"}, 0, ""},
      {{"prog=p", "quad=1000"}, 1, "-- [ WARNING ] option quad is not read by p; did you mean quads?\n"},
      {{"prog=p", "zzz=1", "a.b=2"},
       2,
       "-- [ WARNING ] option zzz is not read by p.\n-- [ WARNING ] option a.b is not read by p.\n"},
      {{"prog=p", "x1=1", "x2=1", "x3=1", "x4=1"},
       4,
       "-- [ WARNING ] option x1 is not read by p.\n-- [ WARNING ] option x2 is not read by p.\n"
       "-- [ WARNING ] 2 more options are not read by p.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> all = {"tessaline"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    boost::property_tree::ptree tree;
    pelmora::read_cmdline(static_cast<int>(argv.size()), argv.data(), tree);
    std::ostringstream err;
    EXPECT_EQ(tolv::shell::warn_unknown_options(tree, "p", small_table, err, 2), c.count);
    EXPECT_EQ(err.str(), c.err);
  }
}

// The warning comes before any input is opened: with an input that cannot
// be read, it is the first line, and the run still fails on the input. A run
// that succeeds counts the names in its summary, as text and as JSON.
TEST(UnknownOptions, WarnedBeforeTheInputsAndCountedInTheSummary)
{
  tess_test::temp_dir dir;
  const auto r = run_command(tess_test::build_path("shell/tessaline"),
                             {"prog=pipeline", "in_mesh=" + dir.file("missing.obj"), "in_ff=" + dir.file("missing.ff"),
                              "quad=1000", "out_quad=" + dir.file("o.obj")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("-- [ WARNING ] option quad is not read by pipeline; did you mean quads?\n", 0), 0u) << r.err;
  EXPECT_TRUE(tess_test::contains(r.err, "missing.obj")) << r.err;

  const tess_test::hostile_inputs in;
  const auto ok =
      run_command(tess_test::build_path("shell/tessaline"),
                  {"prog=pipeline", "in_mesh=" + in.file("g.obj"), "in_ff=" + in.file("g.ff"),
                   "out_quad=" + dir.file("o.obj"), "out_report=" + dir.file("o.json"), "quad=1000", "solver.tol=1"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_TRUE(tess_test::contains(ok.out, " unknown_options=2\n")) << ok.out;
  EXPECT_TRUE(tess_test::contains(tess_test::read_file(dir.file("o.json")), "\"unknown_options\": 2\n"));
}

}  // namespace

namespace {

// Output rows: a mesh with a companion, an optional file, a prefix with a
// value in its suffix and files written only under a setting.
const tolv::shell::option_table output_table = {
    {"in_mesh", "required", "mesh"},
    {"out_quad", "required", "quads", tolv::shell::mesh_output({"", ".fl"})},
    {"out_vtk", "none", "drawing", tolv::shell::output()},
    {"kind", "simple", "simple or full"},
    {"out_table", "required", "prefix", tolv::shell::output({"_{kind}.tex"}, "kind=simple,full")},
    {"write_sub", "0", "1: write sub"},
    {"sub", "none", "refined mesh", tolv::shell::output({""}, "write_sub=1")},
};

struct outputs_case {
  std::vector<std::string> args;
  std::vector<std::string> files;  // option + suffix, "*" after a required one, "#" after a mesh one
};

// The specs the table gives for a command line: rows in order, one a
// suffix; a setting that does not hold leaves its rows out, one that holds
// makes them required; a number setting compares as a number.
TEST(OutputTable, SpecsOfACommandLine)
{
  const std::vector<outputs_case> cases = {
      {{}, {"out_quad*#", "out_quad.fl*", "out_vtk", "out_table_simple.tex*"}},
      {{"kind=full"}, {"out_quad*#", "out_quad.fl*", "out_vtk", "out_table_full.tex*"}},
      {{"kind=other"}, {"out_quad*#", "out_quad.fl*", "out_vtk"}},
      {{"write_sub=01"}, {"out_quad*#", "out_quad.fl*", "out_vtk", "out_table_simple.tex*", "sub*"}},
      {{"write_sub=x"}, {"out_quad*#", "out_quad.fl*", "out_vtk", "out_table_simple.tex*"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> all = {"tessaline", "prog=p"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    boost::property_tree::ptree tree;
    pelmora::read_cmdline(static_cast<int>(argv.size()), argv.data(), tree);
    std::vector<std::string> files;
    for (const auto& s : tolv::shell::outputs_of(output_table, tree))
      files.push_back(s.option + s.suffix + (s.required ? "*" : "") + (s.types.empty() ? "" : "#"));
    EXPECT_EQ(files, c.files) << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
