// Replays every input that ever crashed, hung or fooled a reader under the
// fuzzers (tests/data/fuzz-regressions/<target>/), through the same target
// code, with the normal compiler: each must now be read or refused cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.hpp"
#include "tests/support/test_support.hpp"

namespace fs = std::filesystem;

namespace {

fs::path corpus_root() { return fs::path(tess_test::test_data("fuzz-regressions")); }

std::vector<fs::path> inputs_of(const std::string& target)
{
  std::vector<fs::path> files;
  const fs::path dir = corpus_root() / target;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzRegressions : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzRegressions, EveryInputIsReadOrRefusedCleanly)
{
  const tolv::fuzz::target* t = tolv::fuzz::find_target(GetParam());
  ASSERT_NE(t, nullptr);
  for (const fs::path& file : inputs_of(GetParam())) {
    SCOPED_TRACE(file.string());
    const std::string bytes = tess_test::read_file(file.string());
    tolv::fuzz::run_on_bytes(*t, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

std::vector<std::string> target_names()
{
  std::vector<std::string> names;
  for (const auto& t : tolv::fuzz::targets()) names.emplace_back(t.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzRegressions, ::testing::ValuesIn(target_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A folder that names no target would never be replayed.
TEST(FuzzRegressionCorpus, EveryFolderNamesATarget)
{
  for (const auto& entry : fs::directory_iterator(corpus_root())) {
    if (!entry.is_directory()) continue;
    EXPECT_NE(tolv::fuzz::find_target(entry.path().filename().string()), nullptr) << entry.path();
  }
}

}  // namespace
