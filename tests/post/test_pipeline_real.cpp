// The pipeline on real meshes and fields: runs that must fail cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include "post/pipeline.hpp"
#include "tests/support/capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

TEST(PipelineReal, NoQuadLeftFailsAndWritesNothing)
{
  // The torus with two singularities at three mean edge lengths per quad:
  // the extraction gives two quads on the same four vertices, which the
  // post-processing removes as doubled.
  TESS_REQUIRE_SHARED_DATA(dir);
  tess_test::temp_dir out;
  boost::property_tree::ptree pt;
  pt.put("in_mesh.value", dir + "/fields/torus.obj");
  pt.put("in_ff.value", dir + "/fields/torus_twosings.ff");
  pt.put("scale.value", "0.81");
  pt.put("out_quad.value", out.file("torus.obj"));
  const tess_test::captured log = tess_test::capture([&] { return tolv::morse::tessaline(pt); });
  EXPECT_EQ(log.code, 147) << log.err;
  EXPECT_TRUE(tess_test::contains(log.err, "# [ ERROR ] no quad is left: the quad mesh is empty.\n")) << log.err;
  EXPECT_NE(access(out.file("torus.obj").c_str(), F_OK), 0);
}

}  // namespace
