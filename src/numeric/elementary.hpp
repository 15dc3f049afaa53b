// The library's own elementary functions, correctly rounded: each answers
// the double nearest to the exact value (ties to even), and every platform
// answers the same bits whatever its C runtime or its processor.
// Special values (NaN, infinities, zeros, overflow) follow the C standard's
// Annex F. The rules call these instead of <cmath>'s. No Ruby in this file.
#pragma once

namespace numeric {

double sin(double x) noexcept;
double cos(double x) noexcept;
double tan(double x) noexcept;
double atan(double x) noexcept;
double atan2(double y, double x) noexcept;
double exp(double x) noexcept;
double log(double x) noexcept;
double log2(double x) noexcept;
double pow(double x, double y) noexcept;

}  // namespace numeric
