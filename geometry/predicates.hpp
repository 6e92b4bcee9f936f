#pragma once
// Robust geometric predicates for points with double coordinates: 2-D and 3-D
// orientation, in-circle and in-sphere. Each adaptive test evaluates its
// determinant in floating point and refines it with exact multi-component
// arithmetic (expansions) only until an error bound proves its sign.
//
// An expansion is an array of doubles whose exact sum is its value; the
// components do not overlap and grow in magnitude, so the last one
// approximates the whole. Callers size every output array for the largest
// length the operation can produce.
//
// exactinit() must run before the first test; until then the error bounds are
// zero and the adaptive tests return the plain floating value. The module
// needs IEEE binary64 arithmetic rounded to nearest, without contraction into
// fused multiply-add (the build uses -ffp-contract=off).

// The constants that exactinit() sets; all zero before it runs.
struct predicate_constants {
  double epsilon;   // 2^-53: half an ulp of 1
  double splitter;  // 2^27 + 1: splits a double into two 26-bit halves
  double resulterrbound;
  double ccwerrboundA, ccwerrboundB, ccwerrboundC;
  double o3derrboundA, o3derrboundB, o3derrboundC;
  double iccerrboundA, iccerrboundB, iccerrboundC;
  double isperrboundA, isperrboundB, isperrboundC;
};
const predicate_constants& predicate_state();

void exactinit();

// Expansion arithmetic. Every operation returns the length of h.
int grow_expansion(int elen, double* e, double b, double* h);            // elen + 1; h may be e
int grow_expansion_zeroelim(int elen, double* e, double b, double* h);   // h may be e
int expansion_sum(int elen, double* e, int flen, double* f, double* h);  // h may be e, not f
int expansion_sum_zeroelim1(int elen, double* e, int flen, double* f, double* h);
int expansion_sum_zeroelim2(int elen, double* e, int flen, double* f, double* h);
int fast_expansion_sum(int elen, double* e, int flen, double* f, double* h);  // h apart from e, f
int fast_expansion_sum_zeroelim(int elen, double* e, int flen, double* f, double* h);
int linear_expansion_sum(int elen, double* e, int flen, double* f, double* h);
int linear_expansion_sum_zerolim(int elen, double* e, int flen, double* f, double* h);
int scale_expansion(int elen, double* e, double b, double* h);  // 2 elen; h apart from e
int scale_expansion_zeroelim(int elen, double* e, double b, double* h);
int compress(int elen, double* e, double* h);  // at most elen; h may be e
double estimate(int elen, double* e);

// 2-D orientation: positive when pa, pb, pc run counter-clockwise, negative
// when clockwise, zero when collinear. The value is twice the signed area
// (exact in sign; the floating value when the filter accepts it).
double orient2dfast(const double* pa, const double* pb, const double* pc);
double orient2dexact(const double* pa, const double* pb, const double* pc);
double orient2dslow(const double* pa, const double* pb, const double* pc);
double orient2dadapt(const double* pa, const double* pb, const double* pc, double detsum);
double orient2d(const double* pa, const double* pb, const double* pc);

// 3-D orientation: positive when pd lies below the plane of pa, pb, pc (the
// side from which they appear clockwise); six times the signed volume.
double orient3dfast(double* pa, double* pb, double* pc, double* pd);
double orient3dexact(double* pa, double* pb, double* pc, double* pd);
double orient3dslow(double* pa, double* pb, double* pc, double* pd);
double orient3dadapt(double* pa, double* pb, double* pc, double* pd, double permanent);
double orient3d(double* pa, double* pb, double* pc, double* pd);

// In-circle: positive when pd lies inside the circle through pa, pb, pc given
// counter-clockwise (sign reversed for a clockwise triple).
double incirclefast(double* pa, double* pb, double* pc, double* pd);
double incircleexact(double* pa, double* pb, double* pc, double* pd);
double incircleslow(double* pa, double* pb, double* pc, double* pd);
double incircleadapt(double* pa, double* pb, double* pc, double* pd, double permanent);
double incircle(double* pa, double* pb, double* pc, double* pd);

// In-sphere: positive when pe lies inside the sphere through pa .. pd when
// orient3d(pa, pb, pc, pd) is positive (sign reversed otherwise).
double inspherefast(double* pa, double* pb, double* pc, double* pd, double* pe);
double insphereexact(double* pa, double* pb, double* pc, double* pd, double* pe);
double insphereslow(double* pa, double* pb, double* pc, double* pd, double* pe);
double insphereadapt(double* pa, double* pb, double* pc, double* pd, double* pe, double permanent);
double insphere(double* pa, double* pb, double* pc, double* pd, double* pe);

// Random test values from the C library's random(): wide exponents
// (doublerand, floatrand), narrow ones, or uniform.
double doublerand();
double narrowdoublerand();
double uniformdoublerand();
float floatrand();
float narrowfloatrand();
float uniformfloatrand();
