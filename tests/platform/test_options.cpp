// Option readers: strict forms throw on text that does not convert, tolerant
// forms give the default after one warning line naming the option and text.
#include "platform/pelmora/options.hpp"

#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ptree.hpp>

#include <string>

#include "tests/support/capture.hpp"

namespace {

using boost::property_tree::ptree;

// Puts the text under w.value; the readers are called with the name w, and the missing-option
// exception later reports the path w.value.
ptree with_value(const std::string& text)
{
  ptree pt;
  pt.put("w.value", text);
  return pt;
}

// Expected results of the three tolerant readers for one text. as_int and as_unsigned count only
// when the matching converts flag is true; otherwise the reader's default is expected.
struct tolerant_case {
  const char* text;
  bool converts;
  double as_double;
  long long as_int;
  size_t as_unsigned;
  bool int_converts, unsigned_converts;
};

TEST(TolerantOptions, ConvertOrFallBackWithOneWarning)
{
  // Surrounding spaces are accepted (" 7 "), trailing text is not ("12abc"). "-3" is an integer
  // but not unsigned. "2.5" and "1e3" convert only as doubles. Twenty nines overflow both 64-bit
  // integers yet make the double 1e20. 18446744073709551615 is 2^64-1: it fits size_t but not long
  // long.
  const tolerant_case cases[] = {
      {"2.5", true, 2.5, 0, 0, false, false},
      {" 7 ", true, 7, 7, 7, true, true},
      {"-3", true, -3, -3, 0, true, false},
      {"+4", true, 4, 4, 0, true, false},
      {"1e3", true, 1000, 0, 0, false, false},
      {"abc", false, 0, 0, 0, false, false},
      {"", false, 0, 0, 0, false, false},
      {"12abc", false, 0, 0, 0, false, false},
      {"99999999999999999999", true, 1e20, 0, 0, false, false},  // beyond 64 bits
      {"18446744073709551615", true, 18446744073709551615.0, 0, 18446744073709551615ull, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    const ptree pt = with_value(c.text);
    // One record is reused; each capture call must refill r, since the unsigned reader's warning
    // is expected alone even after the int reader has warned for the same text.
    tess_test::captured r;
    const double dv = tess_test::capture([&] { return pelmora::optional_double(pt, "w", 0.5); }, r);
    if (c.converts) {
      EXPECT_EQ(dv, c.as_double);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(dv, 0.5);
      // The warning quotes the raw text and writes the default as the stream does, here 0.5.
      EXPECT_EQ(r.err,
                std::string("-- [ WARNING ] option w: \"") + c.text + "\" is not a number; the default 0.5 is used.\n");
    }
    const long long iv = tess_test::capture([&] { return pelmora::optional_int(pt, "w", -9); }, r);
    EXPECT_EQ(iv, c.int_converts ? c.as_int : -9);
    EXPECT_EQ(r.err, c.int_converts ? ""
                                    : std::string("-- [ WARNING ] option w: \"") + c.text +
                                          "\" is not an integer; the default -9 is used.\n");
    const size_t uv = tess_test::capture([&] { return pelmora::optional_unsigned(pt, "w", 3); }, r);
    EXPECT_EQ(uv, c.unsigned_converts ? c.as_unsigned : 3u);
    EXPECT_EQ(r.err, c.unsigned_converts ? ""
                                         : std::string("-- [ WARNING ] option w: \"") + c.text +
                                               "\" is not an unsigned integer; the default 3 is used.\n");
    // Warnings go to the error stream only; standard output stays empty for every reader and text.
    EXPECT_EQ(r.out, "");
  }
}

TEST(TolerantOptions, MissingOptionGivesTheDefaultSilently)
{
  // Only w is set, so "other" is absent: each reader gives its default with no warning at all,
  // unlike present text that fails to convert.
  const ptree pt = with_value("1");
  tess_test::captured r;
  EXPECT_EQ(tess_test::capture([&] { return pelmora::optional_double(pt, "other", 0.25); }, r), 0.25);
  EXPECT_EQ(tess_test::capture([&] { return pelmora::optional_int(pt, "other", -2); }, r), -2);
  EXPECT_EQ(tess_test::capture([&] { return pelmora::optional_unsigned(pt, "other", 8); }, r), 8u);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(StrictOptions, ThrowOnTextThatDoesNotConvertAndOnAMissingRequiredOption)
{
  EXPECT_EQ(pelmora::option_size(with_value("12"), "w", 0), 12u);
  EXPECT_EQ(pelmora::option_double(with_value("0.5"), "w", 0), 0.5);
  // option_size refuses negative, fractional, non-numeric and empty text by throwing
  // ptree_bad_data instead of falling back to a default.
  for (const char* bad : {"-1", "1.5", "x", ""})
    EXPECT_THROW(pelmora::option_size(with_value(bad), "w", 0), boost::property_tree::ptree_bad_data) << bad;
  EXPECT_THROW(pelmora::option_double(with_value("x"), "w", 0), boost::property_tree::ptree_bad_data);
  // With a default, option_string gives it for an absent name. Without a default, absence throws
  // ptree_bad_path.
  EXPECT_EQ(pelmora::option_string(with_value("a"), "missing", "dflt"), "dflt");
  EXPECT_THROW(pelmora::option_string(with_value("a"), "missing"), boost::property_tree::ptree_bad_path);
}

// Options read once, ahead of their use: the default or the refusal comes at
// the use, as the reader there would give it, and a warning only once.
TEST(DeferredOptions, DefaultAndRefusalComeAtTheUse)
{
  struct deferred_case {
    const char* name;
    bool given;
    const char* text;
    double value;     // value_or(0.5), at each of two uses
    bool warns_once;  // the tolerant reader's warning, at the first use only
  };
  const deferred_case cases[] = {
      {"absent", false, "", 0.5, false},
      {"a number", true, "2.5", 2.5, false},
      {"not a number", true, "abc", 0.5, true},
      {"empty", true, "", 0.5, true},
  };
  for (const deferred_case& c : cases) {
    SCOPED_TRACE(c.name);
    // "absent" uses an empty tree so w does not exist at all. This differs from "empty", where w
    // is present with empty text.
    const ptree pt = c.given ? with_value(c.text) : ptree();
    tess_test::captured r;
    // Reading prints nothing and only records whether w was given; conversion and any warning wait
    // until value_or is called.
    const pelmora::deferred_double d = tess_test::capture([&] { return pelmora::read_deferred_double(pt, "w"); }, r);
    EXPECT_EQ(r.out + r.err, "");  // nothing is told while reading
    EXPECT_EQ(d.given, c.given);
    EXPECT_EQ(tess_test::capture([&] { return d.value_or(0.5); }, r), c.value);
    EXPECT_EQ(r.err, c.warns_once ? std::string("-- [ WARNING ] option w: \"") + c.text +
                                        "\" is not a number; the default 0.5 is used.\n"
                                  : "");
    // A second use of the same const object gives the same value but must not warn again.
    EXPECT_EQ(tess_test::capture([&] { return d.value_or(0.5); }, r), c.value);
    EXPECT_EQ(r.err, "");
  }

  // A required name: the value given, else the required reader's exception
  // naming the option, thrown at the use.
  EXPECT_EQ(pelmora::read_deferred_string(with_value("a.obj"), "w").required(), "a.obj");
  // Both an absent name and empty text fail required(), which throws ptree_bad_path with the path
  // w.value. value_or still returns the empty text when w was given, and the fallback only when w
  // is absent.
  for (const ptree& pt : {ptree(), with_value("")}) {
    const pelmora::deferred_string d = pelmora::read_deferred_string(pt, "w");
    EXPECT_EQ(d.value_or("stand-in"), pt.empty() ? "stand-in" : "");
    try {
      d.required();
      ADD_FAILURE() << "no exception";
    } catch (const boost::property_tree::ptree_bad_path& e) {
      EXPECT_EQ(e.path<ptree::path_type>().dump(), "w.value");
    }
  }
}

TEST(StrictOptions, FileNamesThatNameNoFile)
{
  // Only the exact texts "", "null" and "none" name no file; upper case or a leading space makes
  // an ordinary name.
  for (const char* none : {"", "null", "none"}) EXPECT_FALSE(pelmora::names_a_file(none)) << none;
  for (const char* name : {"a.fl", "NULL", " none"}) EXPECT_TRUE(pelmora::names_a_file(name)) << name;
}

}  // namespace
