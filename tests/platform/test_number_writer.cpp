/*
 * Checks that pelmora::number_writer puts doubles into an ostream as exactly the characters the
 * stream's own operator<< would give. numbers() builds the values. by_stream and by_writer each
 * write the whole list, separated by spaces, on a fresh stream prepared by one setup function. The
 * first test compares the two strings for each of several precision and format setups. The second
 * test checks that a width set on the stream pads only the first number put, as the stream itself
 * does.
 */
#include "platform/pelmora/number_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The numbers the writer must write as the stream does: ties of the last
// digit, powers of ten at the switch between fixed and exponent text, the
// ends of the range, signed zeros, and random bit patterns of every size.
std::vector<double> numbers()
{
  // Hand-picked values: 0.5, 1.5 and 2.5 are exact ties when rounded to no decimals. 1e-4 and 1e-5
  // sit on either side of the change from fixed to exponent text in default format (1e-4 prints as
  // 0.0001, 1e-5 as 1e-05). The limits, subnormals and float-converted values test the longest
  // digit strings.
  std::vector<double> v = {0.0,
                           -0.0,
                           0.5,
                           1.5,
                           2.5,
                           0.125,
                           -0.375,
                           1e-5,
                           1e-4,
                           9.9999e-5,
                           99999.5,
                           1e15,
                           1e16,
                           1e17,
                           123456789012345678.0,
                           0.1,
                           1.0 / 3.0,
                           -2.0 / 3.0,
                           6.02214076e23,
                           1.602e-19,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::epsilon(),
                           static_cast<double>(1.1f),
                           static_cast<double>(-7.3e-3f)};
  // The fixed seed 7 makes the random values the same on each run with one standard library, so a
  // failing value can be found again.
  std::mt19937_64 bits(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-320, 308);
  // Exponents from -320 to 308 reach below the smallest normal double (about 2.2e-308) into
  // subnormals. A multiplier below 1 keeps 10^308 times it under max (about 1.8e308).
  for (int i = 0; i < 4000; ++i) v.push_back(unit(bits) * std::pow(10.0, exponent(bits)));
  // Rounding to an integer and dividing by 64 gives values with at most six binary fraction digits
  // and short exact decimals, e.g. 12345/64 = 192.890625, so rounding at the last printed digit
  // can land on exact ties.
  for (int i = 0; i < 1000; ++i) v.push_back(std::round(unit(bits) * 1e6) / 64.0);  // short binary fractions
  return v;
}

std::string by_stream(const std::vector<double>& v, void (*setup)(std::ostream&))
{
  std::ostringstream os;
  setup(os);
  for (double x : v) os << x << ' ';
  return os.str();
}

// Same as by_stream except that each value goes through the writer. Any difference between the two
// strings is therefore in the writer's text.
std::string by_writer(const std::vector<double>& v, void (*setup)(std::ostream&))
{
  std::ostringstream os;
  setup(os);
  // Built after setup, so the precision, flags and width the writer must follow are already on the
  // stream.
  pelmora::number_writer w(os);
  for (double x : v) {
    w.put(x);
    os << ' ';
  }
  return os.str();
}

TEST(NumberWriter, SameTextAsTheStreamForEveryPrecisionAndFormat)
{
  std::vector<double> v = numbers();
  v.push_back(std::numeric_limits<double>::infinity());
  v.push_back(-std::numeric_limits<double>::infinity());
  v.push_back(std::numeric_limits<double>::quiet_NaN());
  const std::vector<void (*)(std::ostream&)> setups = {
      [](std::ostream&) {},
      [](std::ostream& os) { os.precision(0); },
      [](std::ostream& os) { os.precision(1); },
      [](std::ostream& os) { os.precision(9); },
      [](std::ostream& os) { os.precision(15); },
      [](std::ostream& os) { os.precision(17); },
      [](std::ostream& os) { os.precision(40); },  // longer than the writer's own text
      [](std::ostream& os) { os << std::fixed << std::setprecision(4); },
      [](std::ostream& os) { os << std::scientific; },
      [](std::ostream& os) { os << std::showpoint << std::setprecision(12); },
      [](std::ostream& os) { os << std::showpos << std::uppercase; },
  };
  // The whole list is compared as one string per setup; the setup index is printed on failure to
  // tell which format differs.
  for (size_t s = 0; s < setups.size(); ++s)
    EXPECT_EQ(by_writer(v, setups[s]), by_stream(v, setups[s])) << "setup " << s;
}

TEST(NumberWriter, AWidthSetForTheNextNumberIsHonoured)
{
  std::ostringstream expected, written;
  expected << std::setw(12) << 0.25 << 0.5;
  pelmora::number_writer w(written);
  // The width is set on the stream, not the writer. The writer must pad 0.25 to 12 characters and
  // then leave 0.5 unpadded, matching the reset the stream does after one output.
  written << std::setw(12);
  w.put(0.25);
  w.put(0.5);
  EXPECT_EQ(written.str(), expected.str());
}

}  // namespace
