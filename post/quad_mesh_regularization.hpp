#pragma once
// Programs that run the smoother with projection on meshes read from files,
// with the program's own options for the smoother (max_iter_num 1,
// only_smooth_iter_num 1, is_fix_bf 0 by default: corners snap to the
// reference corners, feature and boundary vertices are projected onto the
// reference feature curves and boundary). A feature-line option "null" means
// no feature lines; any other value is opened as a file.
#include <boost/property_tree/ptree.hpp>

namespace tolv {

// Options in_quad, in_tri, tri_fl, quad_fl, out_quad (all required): smooths
// the quad mesh in_quad onto the triangle surface in_tri and writes it to
// out_quad. 0; 374 / 376 (reference / quad mesh not loaded, or not made of
// triangles / quads), 382 / 385 (its feature lines not read, or naming a
// vertex it does not have), 389 (the smoother failed), 387 (no quad) and 390
// (an edge in more than two quads or run the same way by two: the result is
// not written), 391 (not written).
int quad_mesh_regularization(boost::property_tree::ptree& pt);

// The same program under a second name.
int quad_mesh_regularization_api(boost::property_tree::ptree& pt);

// Options A_tri, B_tri, A_fl, B_fl, out_mesh (all required): smooths the
// triangle mesh B onto the triangle mesh A and writes it to out_mesh. 0; 412,
// 416, 422, 426, 430 or 432, as above.
int tri_mesh_reg(boost::property_tree::ptree& pt);

}  // namespace tolv
