// The outputs of a run checked before any work: one line naming the option,
// the path and what is wrong; two outputs on one file refused; temporary
// files of a process that is gone removed.
#include "platform/pelmora/output_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using pelmora::output_rule;
using tess_test::contains;
using tess_test::temp_dir;
using tess_test::write_file;

// Puts each text under <name>.value, the form the option readers look in.
boost::property_tree::ptree options(const std::vector<std::pair<std::string, std::string>>& values)
{
  boost::property_tree::ptree pt;
  for (const auto& [key, value] : values) pt.put(key + ".value", value);
  return pt;
}

// One check: the options given, the output rules outputs_usable receives, and the single error
// line it must print.
struct check_case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> values;  // "@x" names file x of the folder
  std::vector<output_rule> outputs;
  std::string line;  // "" when the outputs pass
};

// Replaces each @name with that file's path in the folder. A name ends at a space, ';', ':', ')'
// or the end of the string, so "@sub/../q.obj.fl (r)" expands only up to the space. The search
// resumes after the inserted path, so an @ within it is not expanded again.
std::string expand(std::string s, const temp_dir& dir)
{
  for (size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + 1)) {
    size_t end = at + 1;
    while (end < s.size() && s[end] != ' ' && s[end] != ';' && s[end] != ':' && s[end] != ')') ++end;
    const std::string path = dir.file(s.substr(at + 1, end - at - 1));
    s.replace(at, end - at, path);
    at += path.size() - 1;
  }
  return s;
}

TEST(OutputCheck, EachDefectIsOneLineAndSoundOutputsPass)
{
  const std::vector<std::string> mesh = {"obj", "off"};
  // "sound" passes a.OBJ under a rule listing obj, so suffixes match regardless of case. Two
  // outputs on /dev/null pass, while a hard link, a path through a folder link or a ../ spelling
  // that reaches another output's file, including its ".fl" companion, is refused.
  const std::vector<check_case> cases = {
      {"sound", {{"out", "@a.OBJ"}, {"rep", "@a.json"}}, {{"out", true, "", mesh}, {"rep", false}}, ""},
      {"optional_absent_or_null", {{"rep", "null"}}, {{"rep", false}, {"vtk", false}}, ""},
      {"devices_may_be_shared", {{"a", "/dev/null"}, {"b", "/dev/null"}}, {{"a"}, {"b"}}, ""},
      {"required_missing", {}, {{"out"}}, "# [ ERROR ] missing option out"},
      {"required_empty", {{"out", ""}}, {{"out"}}, "# [ ERROR ] missing option out"},
      {"no_suffix",
       {{"out", "@a"}},
       {{"out", true, "", mesh}},
       "# [ ERROR ] option out: @a: no suffix; this output is written as .obj, .off; nothing is written."},
      {"suffix_with_companion", {{"out", "@a.stl"}}, {{"out", true, ".fl", {"fl"}}}, ""},
      {"not_a_folder",
       {{"out", "@file.txt/a.obj"}},
       {{"out"}},
       "# [ ERROR ] option out: @file.txt/a.obj: @file.txt is not a folder; nothing is written."},
      {"hard_link_of_another_output",
       {{"a", "@file.txt"}, {"b", "@hard.txt"}},
       {{"a"}, {"b"}},
       "# [ ERROR ] output file @hard.txt (b) is the output file @file.txt (a); two outputs may not share a file, "
       "nothing is written."},
      {"link_to_another_output",
       {{"a", "@new.txt"}, {"b", "@folder_link/new.txt"}},
       {{"a"}, {"b"}},
       "# [ ERROR ] output file @folder_link/new.txt (b) is the output file @new.txt (a); two outputs may not share "
       "a file, nothing is written."},
      {"companion_of_another_output",
       {{"q", "@q.obj"}, {"r", "@sub/../q.obj.fl"}},
       {{"q"}, {"q", true, ".fl"}, {"r"}},
       "# [ ERROR ] output file @sub/../q.obj.fl (r) is the output file @q.obj.fl (q + \".fl\"); two outputs may not "
       "share a file, nothing is written."},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    // Each case gets a fresh folder with file.txt, its hard link hard.txt, an empty sub folder and
    // folder_link pointing at the folder itself. The cases can thus reach one file by several
    // spellings.
    write_file(dir.file("file.txt"), "x");
    ASSERT_EQ(::link(dir.file("file.txt").c_str(), dir.file("hard.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("folder_link").c_str()), 0);
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [k, v] : c.values) values.emplace_back(k, expand(v, dir));
    // Created before the check so its error line is caught.
    tess_test::output_capture capture;
    const bool usable = pelmora::outputs_usable(options(values), c.outputs);
    // The outputs must count as usable exactly when no error line is expected; on mismatch the
    // captured error text is shown.
    EXPECT_EQ(usable, c.line.empty()) << capture.err();
    if (!c.line.empty()) {
      // The expected line is expanded the same way, and the whole error output must be that one
      // line and nothing more.
      EXPECT_EQ(capture.err(), expand(c.line, dir) + "\n");
    }
    // The check leaves no file of its own behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
  }
}

TEST(OutputCheck, TemporaryFilesOfAGoneProcessAreRemovedOthersStay)
{
  temp_dir dir;
  // A child that exits at once and is reaped leaves a process id that is gone; the test's parent
  // process serves as one that still runs.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string gone = std::to_string(child), live = std::to_string(::getppid());
  // Only names of the form .<output file>.part-<pid>-<digits>, for an output of this run or its
  // companion, with a gone pid, are removed. Each row that stays changes one of these parts.
  const std::vector<std::pair<std::string, bool>> files = {
      {".a.obj.part-" + gone + "-3", false},     // its process is gone
      {".a.obj.fl.part-" + gone + "-0", false},  // the companion's
      {".a.obj.part-" + live + "-3", true},      // its process runs
      {".b.obj.part-" + gone + "-3", true},      // not an output of this run
      {".a.obj.part-" + gone + "-x", true},      // not a temporary name
      {"a.obj.part-" + gone + "-3", true},
  };
  for (const auto& f : files) write_file(dir.file(f.first), "half");
  tess_test::output_capture capture;
  // q names a.obj with the companion suffix .fl, so the .a.obj and .a.obj.fl temporary names both
  // belong to this run.
  EXPECT_TRUE(pelmora::outputs_usable(options({{"q", dir.file("a.obj")}}), {{"q"}, {"q", true, ".fl"}}));
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(dir.file(f.first)), f.second) << f.first;
}

}  // namespace
