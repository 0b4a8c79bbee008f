// The engine's own library functions: the two coefficients whose value would
// otherwise depend on the platform's maths library. Each returns the correctly
// rounded (round-to-nearest, ties to even) double of the exact mathematical
// result, on every target, computed with IEEE double + - * / only; so the
// coefficients, and with them the output, are the same bits everywhere.
// Pure functions, any thread; they expect the host's rounding mode to be
// round-to-nearest (the plug-in core sets it around every block).
#pragma once

namespace solvane {

// sin(x), correctly rounded, for |x| <= 48 (the sinc taps use up to about
// 36.2). NaN outside that range and for NaN.
double exactSin(double x);

// a * a * a as one correctly rounded result of the exact cube, for 0 <= a <= 1
// (the regen cube: a = 1 - "Regen").
double exactCube(double a);

}  // namespace solvane
