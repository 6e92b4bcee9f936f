#pragma once
// The program functions that `tessaline` dispatches to. Each reads its own
// options from the tree and returns 0 on success, a non-zero code otherwise.
#include <boost/property_tree/ptree.hpp>

namespace tolv::morse {

int build_psi_simple(boost::property_tree::ptree& pt);
int subdivide_mesh_with_near_feature(boost::property_tree::ptree& pt);
int exact_extraction(boost::property_tree::ptree& pt);
int curl_correct(boost::property_tree::ptree& pt);
int quad_postprocess(boost::property_tree::ptree& pt);
int quad_info(boost::property_tree::ptree& pt);
int tessaline(boost::property_tree::ptree& pt);

// Placeholder that no program name selects.
int extract_quad(boost::property_tree::ptree& pt);

}  // namespace tolv::morse
