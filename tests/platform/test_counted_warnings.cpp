/*
 * Checks that counted_warnings merges notes by message and prints them on flush, one line each in
 * the order first noted: a message noted once shows only its place, repeated notes show a count
 * and the first place, and a note given a count of 0 prints nothing. A flush empties the store,
 * notes from OpenMP threads are all counted, and point renders three coordinates with six
 * significant digits.
 */
#include "platform/pelmora/counted_warnings.hpp"

#include <gtest/gtest.h>

#include <omp.h>

#include <sstream>
#include <string>

namespace {

TEST(CountedWarnings, OneLineEachWithCountAndFirstPlace)
{
  pelmora::counted_warnings w;
  for (int f = 17; f < 17 + 405; ++f) w.note("The frame does not align feature.", "face " + std::to_string(f));
  w.note("faces in SR is too large!", "900 of 1000 faces");
  w.note("no place given");
  // The third argument is taken as the count, so one call prints 22 times.
  w.note("the translation are not integers", "vertex (0, 1, 2)", 22);
  w.note("nothing happened", "anywhere", 0);
  std::ostringstream out;
  w.flush(out);
  EXPECT_EQ(out.str(),
            "-- [ WARNING ] The frame does not align feature. (405 times, first at face 17)\n"
            "-- [ WARNING ] faces in SR is too large! (at 900 of 1000 faces)\n"
            "-- [ WARNING ] no place given\n"
            "-- [ WARNING ] the translation are not integers (22 times, first at vertex (0, 1, 2))\n");
  // A flush forgets what it printed.
  EXPECT_TRUE(w.empty());
  std::ostringstream again;
  w.flush(again);
  EXPECT_EQ(again.str(), "");
}

TEST(CountedWarnings, NotesFromThreadsAreAllCounted)
{
  pelmora::counted_warnings w;
#pragma omp parallel for num_threads(4)
  for (int i = 0; i < 1000; ++i) w.note("raised", "somewhere");
  std::ostringstream out;
  w.flush(out);
  EXPECT_EQ(out.str(), "-- [ WARNING ] raised (1000 times, first at somewhere)\n");
}

TEST(CountedWarnings, PointText)
{
  // With six significant digits, -1e-7 prints as -1e-07 and 123456789 rounds to 1.23457e+08.
  const double p[3] = {0.5, -1e-7, 123456789.0};
  EXPECT_EQ(pelmora::counted_warnings::point(p), "(0.5, -1e-07, 1.23457e+08)");
}

}  // namespace
