// The program "curl_correct" on hostile and degenerate input, through the
// executable: never a success on garbage, one clear line per defect, no
// output file after a failure.
#include <gtest/gtest.h>

#include "tests/support/hostile_inputs.hpp"

namespace {

using tess_test::hostile_case;

class CurlCorrectHostile : public ::testing::TestWithParam<hostile_case> {};

TEST_P(CurlCorrectHostile, OneClearLine)
{
  tess_test::run_hostile_case(GetParam(), "curl_correct", "out_ff", {"", ".vtk"});
}

const std::string degenerate = "# [ ERROR ] frame field file ";
std::string negative(const std::string& key)
{
  return "# [ ERROR ] option " + key + ": -1 is negative; a weight must be at least 0.";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurlCorrectHostile,
    ::testing::Values(
        hostile_case{"zero_frames", {"in_ff=@zero.ff"}, 1,
                     degenerate + "@zero.ff: face 0 has a direction of (nearly) zero length; 32 of 32 faces have a "
                                  "degenerate frame."},
        hostile_case{"parallel_frames", {"in_ff=@parallel.ff"}, 1,
                     degenerate + "@parallel.ff: face 0 has parallel directions; 32 of 32 faces have a degenerate "
                                  "frame."},
        hostile_case{"one_bad_face", {"in_ff=@one_bad.ff"}, 1,
                     degenerate + "@one_bad.ff: face 5 has parallel directions; 1 of 32 faces have a degenerate frame."},
        hostile_case{"curl_wei", {"curl_wei=-1"}, 1, negative("curl_wei")},
        hostile_case{"curl_reg_wei", {"curl_reg_wei=-1"}, 1, negative("curl_reg_wei")},
        hostile_case{"curl_aniso_wei", {"curl_aniso_wei=-1"}, 1, negative("curl_aniso_wei")},
        hostile_case{"curl_lap_wei", {"curl_lap_wei=-1"}, 1, negative("curl_lap_wei")},
        hostile_case{"feature_segment_not_an_edge", {"in_fl=@nonedge.fl"}, 0,
                     "-- [ WARNING ] feature-line file @nonedge.fl: 1 of 1 segments are not edges of the mesh and "
                     "are skipped; the first joins vertices 0 and 12."},
        hostile_case{"empty_feature_file", {"in_fl=@empty.fl"}, 0,
                     "-- [ WARNING ] feature-line file @empty.fl holds no feature segment."},
        hostile_case{"device_as_mesh", {"in_mesh=@zero.off"}, 1,
                     "# [ ERROR: read mesh ] not a regular file (a device, pipe or folder): @zero.off"},
        hostile_case{"device_as_field", {"in_ff=@zero_device.ff"}, 1,
                     "# [ ERROR: read vector field frame ] not a regular file (a device, pipe or folder): "
                     "@zero_device.ff"},
        hostile_case{"empty_output_name", {"out_ff="}, 1, "# [ ERROR ] missing option out_ff"},
        hostile_case{"frame_count_differs", {"in_ff=@quad.ff"}, 1,
                     "# [ ERROR ] Input frame field is not compatible with mesh: @quad.ff holds 1 face frames, "
                     "@g.obj has 32 faces."},
        hostile_case{"edge_with_three_faces", {"in_mesh=@three_faces.obj", "in_ff=@three_faces.ff"}, 1,
                     "# [ ERROR ] @three_faces.obj: non-manifold edge: edge (0, 1) has 3 faces; 1 edge has more than "
                     "two faces."},
        hostile_case{"misoriented", {"in_mesh=@misoriented.obj", "in_ff=@misoriented.ff"}, 1,
                     "# [ ERROR ] @misoriented.obj: conflicting face orientation: faces 0 and 1 run the same way "
                     "along edge (1, 2); 1 edge has such a conflict."},
        hostile_case{"quad_face", {"in_mesh=@quad.obj", "in_ff=@quad.ff"}, 1,
                     "# [ ERROR ] @quad.obj: only triangle meshes are accepted: face 0 has 4 corners"},
        hostile_case{"zero_area_face", {"in_mesh=@zero_area.obj", "in_ff=@zero_area.ff"}, 1,
                     "-- [ ERROR ] face 2 has zero area and no normal; 1 of 3 faces have zero area."},
        // A vertex in no face carries no frame and is accepted.
        hostile_case{"unreferenced_vertex", {"in_mesh=@unreferenced.obj", "in_ff=@unreferenced.ff"}, 0, ""}),
    [](const ::testing::TestParamInfo<hostile_case>& info) { return std::string(info.param.name); });

}  // namespace
