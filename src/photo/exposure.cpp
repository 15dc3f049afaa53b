// exposure_value and solve_exposure. No Ruby calls in this file.
#include "photo/exposure.hpp"

#include "numeric/elementary.hpp"

namespace photo {
namespace {

constexpr double kMinEv = -20.0;             // darkest exposure value solved
constexpr double kMaxEv = 30.0;              // brightest exposure value solved
constexpr double kMaxFNumber = 10000.0;      // apertures at or beyond this are refused
constexpr double kMaxIsoInput = 1e7;         // preferred ISOs at or beyond this are refused
constexpr double kSlowestShutter = 1.0 / 30.0;  // 30 s
constexpr double kFastestShutter = 8000.0;      // 1/8000 s
constexpr double kMinIso = 25.0;             // lowest ISO answered
constexpr double kMaxIso = 409600.0;         // highest ISO answered

}  // namespace

double exposure_value(double iso, double shutter, double f_number) noexcept {
  return numeric::log2((f_number * f_number) * shutter) - numeric::log2(iso / 100.0);
}

std::optional<IsoShutter> solve_exposure(double ev, double f_number, double iso) noexcept {
  if (!(f_number > 0.0 && f_number < kMaxFNumber && iso > 0.0 && iso < kMaxIsoInput)) {
    return std::nullopt;
  }
  if (ev < kMinEv || ev > kMaxEv) return std::nullopt;  // a NaN EV passes on purpose

  const double h = numeric::pow(2.0, ev);
  const double nn = f_number * f_number;

  // The shutter that meets the EV at the preferred ISO.
  const double s = ((iso / 100.0) * h) / nn;
  if (!(s < kSlowestShutter || s > kFastestShutter)) return IsoShutter{iso, s};  // NaN too

  // Pin the shutter, find the ISO for it, clamp that ISO.
  const double t = s > kFastestShutter ? kFastestShutter : kSlowestShutter;
  double i = (((t * f_number) * f_number) * 100.0) / h;
  if (i < kMinIso) {
    i = kMinIso;
  } else if (i > kMaxIso) {
    i = kMaxIso;
  }

  // The shutter of the clamped ISO: left outside the range when a clamp bit.
  return IsoShutter{i, ((i / 100.0) * h) / nn};
}

}  // namespace photo
