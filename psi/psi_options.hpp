#pragma once
// Reading the options of the periodic-field programs: "<key>.value" with a
// default when absent. Text that does not convert throws ptree_bad_data
// carrying the text, so the program shell names the option; an unsigned
// option refuses a sign instead of wrapping "-1" into 2^64 - 1.
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>

namespace tolv {
namespace morse {
namespace detail {

inline const boost::property_tree::ptree* option_node(const boost::property_tree::ptree& pt, const std::string& key)
{
  auto node = pt.get_child_optional(key + ".value");
  return node ? &*node : nullptr;
}

inline double option_double(const boost::property_tree::ptree& pt, const std::string& key, double def)
{
  const auto* node = option_node(pt, key);
  return node ? node->get_value<double>() : def;
}

inline size_t option_size(const boost::property_tree::ptree& pt, const std::string& key, size_t def)
{
  const auto* node = option_node(pt, key);
  if (!node) return def;
  const std::string& text = node->data();
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  bool digits = b < e;
  for (size_t i = b; i < e; ++i) digits = digits && std::isdigit(static_cast<unsigned char>(text[i]));
  if (digits) {
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str() + b, nullptr, 10);
    if (errno == 0) return static_cast<size_t>(v);
  }
  throw boost::property_tree::ptree_bad_data("conversion of data to type \"size_t\" failed", text);
}

inline std::string option_string(const boost::property_tree::ptree& pt, const std::string& key, const std::string& def)
{
  const auto* node = option_node(pt, key);
  return node ? node->data() : def;
}

// Required: a missing option throws ptree_bad_path naming it.
inline std::string option_string(const boost::property_tree::ptree& pt, const std::string& key)
{
  return pt.get<std::string>(key + ".value");
}

// File-name options: "", "null" and "none" name no file.
inline bool names_a_file(const std::string& name) { return !(name.empty() || name == "null" || name == "none"); }

}  // namespace detail
}  // namespace morse
}  // namespace tolv
