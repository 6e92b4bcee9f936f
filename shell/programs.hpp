#pragma once
// The programs whose subsystem is not built yet: each stands in (shell/stubs/)
// with one error line and status 1. A built program is declared in its own
// subsystem's header instead, and its stub and line here go.
#include <boost/property_tree/ptree.hpp>

namespace tolv::morse {

// Placeholder that no program name selects.
int extract_quad(boost::property_tree::ptree& pt);

}  // namespace tolv::morse
