/*
 * Checks how pelmora::read_cmdline turns name=value arguments into a property tree: each value
 * lands under name.value, dotted names nest, argv[0] is never read as an option, and arguments
 * without a name or an equals sign are warned about on the error stream and dropped.
 */
#include "platform/pelmora/read_cmdline.hpp"
#include "tests/support/capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Prepends a program name as argv[0], as a real command line has, and captures the error stream so
// warnings can be compared; err may be null when they do not matter.
boost::property_tree::ptree read(std::vector<std::string> args, std::string* err = nullptr)
{
  args.insert(args.begin(), "prog_name");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  boost::property_tree::ptree tree;
  tess_test::output_capture cap;
  pelmora::read_cmdline(static_cast<int>(argv.size()), argv.data(), tree);
  const std::string captured = cap.err();
  if (err) *err = captured;
  return tree;
}

// For "in_mesh=a=b.off" the split at the first '=' leaves "a=b.off" as the value; n=1 then n=2
// leaves 2.
TEST(ReadCmdline, SplitsAtFirstEqualsAndLastRepeatWins)
{
  const auto t = read({"in_mesh=a=b.off", "scale=", "n=1", "n=2", "solver.epsx=1e-6"});
  EXPECT_EQ(t.get<std::string>("in_mesh.value"), "a=b.off");
  EXPECT_EQ(t.get<std::string>("scale.value"), "");
  EXPECT_EQ(t.get<int>("n.value"), 2);
  EXPECT_EQ(t.get<double>("solver.epsx.value"), 1e-6);
  EXPECT_FALSE(t.get_optional<std::string>("prog_name.value"));
}

TEST(ReadCmdline, IgnoresArgumentsWithoutNameOrEquals)
{
  std::string err;
  const auto t = read({"plain", "=v", "ok=1"}, &err);
  EXPECT_EQ(err, "-- [ WARNING ] ignored argument: plain\n-- [ WARNING ] ignored argument: =v\n");
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.get<int>("ok.value"), 1);
}

}  // namespace
