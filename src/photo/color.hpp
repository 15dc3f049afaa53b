// Colour temperature to a white-balance colour, and the rotation of an HDRI
// dome about the vertical axis. Doubles in, doubles out; no Ruby.
#pragma once

namespace photo {

struct Rgb {
  double r, g, b;
};

// Nine doubles: the images of the X, Y and Z axes, one after the other
// (a column-major rotation matrix).
struct Matrix3 {
  double v[9];
};

// Normalised colour of a temperature in kelvin (clamped to 1000 .. 40000);
// the largest channel is 1.0. A NaN gives three NaNs.
Rgb kelvin_to_rgb(double kelvin) noexcept;

// Rotation by `degrees` about Z; magnitudes below 1e-15 become +0.0.
Matrix3 z_rotation_matrix(double degrees) noexcept;

}  // namespace photo
