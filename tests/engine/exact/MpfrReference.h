// The correctly rounded sine and cube from MPFR, for checking the engine's
// own exactSin and exactCube. Each call sets up its own numbers, so any
// thread may call them.
#pragma once

#include <mpfr.h>

namespace solvane::test {

// sin(x) rounded to the nearest double (MPFR rounds correctly).
inline double mpfrSin(double x) {
  mpfr_t v;
  mpfr_init2(v, 53);
  mpfr_set_d(v, x, MPFR_RNDN);
  mpfr_sin(v, v, MPFR_RNDN);
  const double result = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return result;
}

// a^3 computed exactly (159 bits hold the cube of a 53-bit value), then
// rounded once to the nearest double.
inline double mpfrCube(double a) {
  mpfr_t v;
  mpfr_init2(v, 159);
  mpfr_set_d(v, a, MPFR_RNDN);
  mpfr_t cube;
  mpfr_init2(cube, 159);
  mpfr_mul(cube, v, v, MPFR_RNDN);
  mpfr_mul(cube, cube, v, MPFR_RNDN);
  const double result = mpfr_get_d(cube, MPFR_RNDN);
  mpfr_clear(cube);
  mpfr_clear(v);
  return result;
}

}  // namespace solvane::test
