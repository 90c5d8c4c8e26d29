// Elementary functions of the headphone correction's design from IEEE double arithmetic alone (+, -, *, /
// and the correctly rounded square root), so that a design comes out bit for bit the same whatever C
// library a front end is built against: the system's (glibc) for the command and the Python package,
// musl's in the web page's WebAssembly module, whose sin, cos and pow differ from glibc's in the last
// place now and then. They are accurate to a few units in the last place over the ranges the design uses.
#ifndef ORLA_SUPPORT_PORTABLE_MATH_H
#define ORLA_SUPPORT_PORTABLE_MATH_H

namespace orla::support::portable {

/// sin x and cos x for |x| up to about 1e6 (Cody-Waite reduction by pi/2).
void sineCosine(double x, double& sine, double& cosine) noexcept;

/// 10 to the power x, for |x| up to about 300.
double powerOfTen(double x) noexcept;

}  // namespace orla::support::portable

#endif  // ORLA_SUPPORT_PORTABLE_MATH_H
