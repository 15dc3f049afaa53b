# A short tour of Tavor::Kadro::Native.
require "tavor_kadro_core"

N = Tavor::Kadro::Native
puts "tavor_kadro_core version #{N.version}"
puts "a 60 degree horizontal view needs a #{N.focal_mm(60, 1, 16.0 / 9).round(2)} mm lens"
puts "a 24 mm lens sees #{N.fov_for_focal(24, 1, 1.5).round(2)} degrees across"
puts "pitching up 10 degrees wants a lens shift of #{N.lens_shift(10).round(4)}"
