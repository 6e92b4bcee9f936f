#pragma once
// Reading program options from the option tree: "<key>.value" with a default
// when absent.
//
// Two kinds of reader:
// - strict (option_double, option_size, option_string,
//   option_string_or_empty): text that does not convert throws ptree_bad_data
//   carrying the text, so the program shell names the option and the program
//   ends; the overloads without a default make the option required;
// - tolerant (optional_double, optional_int, optional_unsigned): text that
//   does not convert gives the default after one warning line on the error
//   stream, for options whose programs carry on with the default.
// Unsigned readers refuse a sign instead of wrapping "-1" into 2^64 - 1.
#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>

namespace pelmora {

// Watching the names a program reads: while a watch is set, every reader told
// a key on a program's option tree (one that holds "prog", as the command
// line gives it, and its copies) passes the key to it. The program's option
// table is checked against these names.
using option_watch = void (*)(const std::string& key);
inline option_watch& watched_option_reads()
{
  static option_watch watch = nullptr;
  return watch;
}

// Names on the command line that the program does not read, as counted
// before it runs, for the run's summary.
inline size_t& unknown_option_count()
{
  static size_t count = 0;
  return count;
}

namespace detail {

inline void tell_watch(const boost::property_tree::ptree& pt, const std::string& key)
{
  if (option_watch watch = watched_option_reads())
    if (pt.find("prog") != pt.not_found()) watch(key);
}

}  // namespace detail

inline const boost::property_tree::ptree* option_node(const boost::property_tree::ptree& pt, const std::string& key)
{
  detail::tell_watch(pt, key);
  auto node = pt.get_child_optional(key + ".value");
  return node ? &*node : nullptr;
}

namespace detail {

// Text as an integer: optional surrounding white space, an optional sign
// (when allowed), then decimal digits only, within the range of long long
// (or unsigned long long when no sign is allowed).
template <typename T>
std::optional<T> parse_integer(const std::string& text, bool allow_sign)
{
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  size_t d = b;
  if (allow_sign && d < e && (text[d] == '-' || text[d] == '+')) ++d;
  if (d == e) return std::nullopt;
  for (size_t i = d; i < e; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  const std::string digits = text.substr(b, e - b);
  errno = 0;
  if (allow_sign) {
    const long long v = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno != 0) return std::nullopt;
    return static_cast<T>(v);
  }
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
  if (errno != 0) return std::nullopt;
  return static_cast<T>(v);
}

template <typename T>
void warn_default(const std::string& key, const std::string& text, const char* what, T def)
{
  std::cerr << "-- [ WARNING ] option " << key << ": \"" << text << "\" is not " << what << "; the default " << def
            << " is used." << std::endl;
}

}  // namespace detail

// Strict readers.

inline double option_double(const boost::property_tree::ptree& pt, const std::string& key, double def)
{
  const auto* node = option_node(pt, key);
  return node ? node->get_value<double>() : def;
}

inline size_t option_size(const boost::property_tree::ptree& pt, const std::string& key, size_t def)
{
  const auto* node = option_node(pt, key);
  if (!node) return def;
  if (const auto v = detail::parse_integer<size_t>(node->data(), false)) return *v;
  throw boost::property_tree::ptree_bad_data("conversion of data to type \"size_t\" failed", node->data());
}

inline std::string option_string(const boost::property_tree::ptree& pt, const std::string& key, const std::string& def)
{
  const auto* node = option_node(pt, key);
  return node ? node->data() : def;
}

// Required: a missing option, or one given an empty value (no file is named
// ""), throws ptree_bad_path naming it.
inline std::string option_string(const boost::property_tree::ptree& pt, const std::string& key)
{
  detail::tell_watch(pt, key);
  std::string value = pt.get<std::string>(key + ".value");
  if (value.empty())
    throw boost::property_tree::ptree_bad_path("empty option", boost::property_tree::ptree::path_type(key + ".value"));
  return value;
}

// Required, may be empty: a missing option throws ptree_bad_path naming it;
// an empty value is returned as it is, for options where "" means none.
inline std::string option_string_or_empty(const boost::property_tree::ptree& pt, const std::string& key)
{
  detail::tell_watch(pt, key);
  return pt.get<std::string>(key + ".value");
}

// Required number: a missing option throws ptree_bad_path, text that does not
// convert throws ptree_bad_data carrying the text.
inline double option_double(const boost::property_tree::ptree& pt, const std::string& key)
{
  detail::tell_watch(pt, key);
  return pt.get<double>(key + ".value");
}

// Tolerant readers: missing or not a number gives the default, the latter
// after one warning line.

inline double optional_double(const boost::property_tree::ptree& pt, const std::string& key, double def)
{
  const auto* node = option_node(pt, key);
  if (!node) return def;
  if (const auto value = node->get_value_optional<double>()) return *value;
  detail::warn_default(key, node->data(), "a number", def);
  return def;
}

inline long long optional_int(const boost::property_tree::ptree& pt, const std::string& key, long long def)
{
  const auto* node = option_node(pt, key);
  if (!node) return def;
  if (const auto v = detail::parse_integer<long long>(node->data(), true)) return *v;
  detail::warn_default(key, node->data(), "an integer", def);
  return def;
}

inline size_t optional_unsigned(const boost::property_tree::ptree& pt, const std::string& key, size_t def)
{
  const auto* node = option_node(pt, key);
  if (!node) return def;
  if (const auto v = detail::parse_integer<size_t>(node->data(), false)) return *v;
  detail::warn_default(key, node->data(), "an unsigned integer", def);
  return def;
}

// Options read once, ahead of their use, whose default or refusal belongs
// to the use.

// A tolerant number whose default is known only at its use (it depends on
// the input): value_or gives the number given, else the default, after the
// tolerant reader's warning (once) when the text given is not a number.
struct deferred_double {
  std::string key;
  bool given = false;
  std::optional<double> number;  // given, and a number
  std::string text;              // the text given
  mutable bool warned = false;
  double value_or(double def) const
  {
    if (number) return *number;
    if (given && !warned) detail::warn_default(key, text, "a number", def);
    warned = warned || given;
    return def;
  }
};

inline deferred_double read_deferred_double(const boost::property_tree::ptree& pt, const std::string& key)
{
  deferred_double d;
  d.key = key;
  if (const auto* node = option_node(pt, key)) {
    d.given = true;
    d.text = node->data();
    if (const auto value = node->get_value_optional<double>()) d.number = *value;
  }
  return d;
}

// A required name needed only late in a run: required() gives it, or throws
// as the required reader does (ptree_bad_path naming it) when it was missing
// or empty.
struct deferred_string {
  std::string key;
  std::optional<std::string> given;
  const std::string& required() const
  {
    if (!given || given->empty())
      throw boost::property_tree::ptree_bad_path(given ? "empty option" : "No such node",
                                                 boost::property_tree::ptree::path_type(key + ".value"));
    return *given;
  }
  std::string value_or(const std::string& def) const { return given ? *given : def; }
};

inline deferred_string read_deferred_string(const boost::property_tree::ptree& pt, const std::string& key)
{
  deferred_string d;
  d.key = key;
  if (const auto* node = option_node(pt, key)) d.given = node->data();
  return d;
}

// Weights are at least 0: the first of the keys whose value is a negative
// number is named in one line on the error stream, and the result is false.
// A value that is not a number is left to the reader of that option.
inline bool weights_accepted(const boost::property_tree::ptree& pt, std::initializer_list<const char*> keys)
{
  for (const char* key : keys) {
    const auto* node = option_node(pt, key);
    if (!node) continue;
    const auto value = node->get_value_optional<double>();
    if (value && *value < 0) {
      std::cerr << "# [ ERROR ] option " << key << ": " << node->data() << " is negative; a weight must be at least 0."
                << std::endl;
      return false;
    }
  }
  return true;
}

// File-name options: "", "null" and "none" name no file.
inline bool names_a_file(const std::string& name) { return !(name.empty() || name == "null" || name == "none"); }

}  // namespace pelmora
