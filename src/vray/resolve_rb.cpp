// resolve_exposure. Reads preset sections (unprotected Hash lookups) and
// calls the shared exposure rules; calls no renderer object. Every local is
// trivially destructible, so a raising default procedure leaks nothing.
#include "vray/resolve_rb.hpp"

#include <optional>

#include "bridge/bridge.hpp"
#include "photo/exposure.hpp"
#include "vray/preset_number_rb.hpp"

namespace vray {
namespace {

constexpr double kDefaultIso = 100.0;      // ISO when the preset gives none
constexpr double kDefaultShutter = 125.0;  // 1/125 s, manual exposure without a shutter
constexpr double kDefaultFNumber = 8.0;    // f/8, manual exposure without an f-number
constexpr double kDefaultEv = 12.0;        // EV of automatic exposure without an "ev"
constexpr char kManual[] = "manual";       // the one mode that is not automatic

bool is_manual(VALUE exposure) {
  if (NIL_P(exposure)) return false;
  const VALUE mode = bridge::hash_get(exposure, "mode");
  return bridge::is_type(mode, T_STRING) &&
         bridge::text_equals(mode, bridge::Name{kManual, sizeof kManual - 1});
}

Exposure solved(double ev, double f_number, double iso) noexcept {
  const std::optional<photo::IsoShutter> pair = photo::solve_exposure(ev, f_number, iso);
  if (!pair) return Exposure{false, 0.0, 0.0, f_number};
  return Exposure{true, pair->iso, pair->shutter, f_number};
}

}  // namespace

Exposure resolve_exposure(VALUE exposure, VALUE dof, CameraExposure current) {
  const Exposure not_ok{false, 0.0, 0.0, 0.0};

  if (is_manual(exposure)) {
    // Manual: keep the EV of the preset's own three values, at the dof aperture.
    const double iso = preset_number(exposure, "iso", kDefaultIso);
    const double shutter = preset_number(exposure, "shutter", kDefaultShutter);
    const double f_set = preset_number(exposure, "f", kDefaultFNumber);
    const double f = preset_number(dof, "f", f_set);  // a nil dof gives f_set
    if (!(iso > 0.0 && shutter > 0.0 && f_set > 0.0)) return Exposure{false, 0.0, 0.0, f};
    return solved(photo::exposure_value(iso, shutter, f_set), f, iso);
  }

  const double f = preset_number(dof, "f", current.f_number);
  if (!NIL_P(exposure)) {
    // Automatic: an EV and an ISO from the preset.
    const double iso = preset_number(exposure, "iso", kDefaultIso);
    const double ev = preset_number(exposure, "ev", kDefaultEv);
    return solved(ev, f, iso);
  }
  if (!NIL_P(dof)) {
    // Aperture only: keep the camera's EV at the new aperture.
    if (!(current.iso > 0.0 && current.shutter > 0.0 && current.f_number > 0.0)) {
      return Exposure{false, 0.0, 0.0, f};
    }
    return solved(photo::exposure_value(current.iso, current.shutter, current.f_number), f,
                  current.iso);
  }
  return not_ok;
}

}  // namespace vray
