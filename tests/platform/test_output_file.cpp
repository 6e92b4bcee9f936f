// Output files written beside their target and put in place only when
// complete: at once outside a program run, at the run's successful end
// inside one; never over a file the run has read.
#include "platform/pelmora/output_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

using tess_test::contains;
using tess_test::read_file;
using tess_test::temp_dir;
using tess_test::write_file;

size_t files_in(const std::string& dir)
{
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().empty() ? 0 : 1;
  return n;
}

TEST(OutputFile, OutsideARunTheFileIsInPlaceWhenClosedAndAFailedOneLeavesTheOldFile)
{
  temp_dir dir;
  const std::string path = dir.file("a.txt");
  write_file(path, "old\n");
  {
    pelmora::output_file out(path);
    out << "new\n";
    EXPECT_EQ(read_file(path), "old\n");  // still the old file while it is written
  }
  EXPECT_EQ(read_file(path), "new\n");
  {
    pelmora::output_file out(path);
    out << "half";
    out.setstate(std::ios::badbit);  // a write that failed
  }
  EXPECT_EQ(read_file(path), "new\n");
  {
    pelmora::output_file out(path);
    out << "dropped";
    out.discard();
  }
  EXPECT_EQ(read_file(path), "new\n");
  EXPECT_EQ(files_in(dir.path()), 1u);  // no temporary file left
}

TEST(OutputFile, InsideARunFilesWaitForItsSuccessfulEnd)
{
  temp_dir dir;
  const std::string a = dir.file("a.txt"), b = dir.file("b.txt");
  write_file(a, "old a\n");
  for (const bool success : {false, true}) {
    SCOPED_TRACE(success ? "success" : "failure");
    pelmora::begin_run();
    {
      pelmora::output_file out(a);
      out << "new a\n";
    }
    {
      pelmora::output_file out(b);
      out << "new b\n";
    }
    EXPECT_EQ(read_file(a), "old a\n");
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_EQ(pelmora::end_run(success), success);
    EXPECT_EQ(read_file(a), success ? "new a\n" : "old a\n");
    EXPECT_EQ(std::filesystem::exists(b), success);
    EXPECT_EQ(files_in(dir.path()), success ? 2u : 1u);
  }
}

// The same file through another spelling, a symbolic link or a hard link.
TEST(OutputFile, AnOutputThatNamesAnInputOfTheRunIsRefused)
{
  temp_dir dir;
  const std::string in = dir.file("in.off");
  write_file(in, "input\n");
  ASSERT_EQ(::symlink(in.c_str(), dir.file("soft.off").c_str()), 0);
  ASSERT_EQ(::link(in.c_str(), dir.file("hard.off").c_str()), 0);
  for (const std::string& out : {in, dir.path() + "/./in.off", dir.file("soft.off"), dir.file("hard.off")}) {
    SCOPED_TRACE(out);
    pelmora::begin_run();
    pelmora::note_input(in);
    tess_test::output_capture capture;
    {
      pelmora::output_file file(out);
      EXPECT_FALSE(file.good());
      file << "output\n";
    }
    EXPECT_FALSE(pelmora::end_run(false));
    EXPECT_TRUE(contains(capture.err(), "# [ ERROR ] output file " + out + " is the input file " + in +
                                            "; an output may not replace an input, nothing is written.\n"))
        << capture.err();
    EXPECT_EQ(read_file(in), "input\n");
  }
  // An input read after the output was written: refused at the run's end.
  pelmora::begin_run();
  {
    pelmora::output_file file(in);
    file << "output\n";
  }
  pelmora::note_input(dir.file("soft.off"));
  tess_test::output_capture capture;
  EXPECT_FALSE(pelmora::end_run(true));
  EXPECT_TRUE(contains(capture.err(), "# [ ERROR ] output file " + in + " is the input file " + dir.file("soft.off")))
      << capture.err();
  EXPECT_EQ(read_file(in), "input\n");
  EXPECT_EQ(files_in(dir.path()), 3u);
}

TEST(OutputFile, ALinkIsFollowedAndADeviceWrittenDirectly)
{
  temp_dir dir;
  const std::string target = dir.file("target.txt"), link = dir.file("link.txt");
  write_file(target, "old\n");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  {
    pelmora::output_file out(link);
    out << "new\n";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(target), "new\n");
  {
    pelmora::output_file out("/dev/null");
    out << "nothing\n";
    EXPECT_TRUE(out.good());
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(OutputFile, AMissingFolderFailsTheOpen)
{
  temp_dir dir;
  pelmora::output_file out(dir.file("none/a.txt"));
  EXPECT_FALSE(out.is_open());
  EXPECT_FALSE(out.good());
}

}  // namespace

namespace {

// A stop signal while files of a run wait: the handler removes them and the
// process ends by that signal, in a child process.
TEST(OutputFile, AStopSignalRemovesTheRunsTemporaryFiles)
{
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    temp_dir dir;
    const pid_t child = ::fork();
    if (child == 0) {
      pelmora::begin_run();
      pelmora::output_file done(dir.file("done.txt"));  // finished, waiting for the run's end
      done << "done\n";
      done.close();
      pelmora::output_file open(dir.file("open.txt"));  // being written
      open << "half";
      open.flush();
      ::raise(sig);
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(files_in(dir.path()), 0u);
  }
}

}  // namespace
