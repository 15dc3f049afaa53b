# Camera planning kernels from Ruby, on a realistic subject: a sofa-sized box
# (2.2 m x 0.9 m x 0.85 m, in inches) seen from a few metres away. Arguments
# are built once, outside the timed loops; bench/cpp/planning_bench.cpp times
# the same calls in C++ alone.
module PlanningBench
  N = Tavor::Kadro::Native
  MM = ->(x) { x / 25.4 }
  CORNERS = [MM[-1100], MM[1100]].product([MM[-450], MM[450]], [MM[0], MM[850]])
  CENTRE = [0.0, 0.0, MM[425]]
  EYE = [MM[400], MM[-3500], MM[1500]]
  VIEW_DIR = [-MM[400], MM[3500]]
  CAMERA_DIR = [0.3, -1.0]
  CLIP_EYE = [0.0, MM[-3000], MM[1500]]
  FORWARD = [0.0, 1.0]
  WALL_POINT = [0.0, MM[-2600], 0.0]
  WALL_NORMAL = [0.05, 1.0]
  ASPECT = 16.0 / 9
  LIMIT = MM[20_000]
  EYE_MAX_Z = MM[2400]

  def self.extent = N.cam_extent(CORNERS, EYE, VIEW_DIR, 24, ASPECT, 0.5)
  def self.fit = N.cam_fit(CORNERS, CENTRE, CAMERA_DIR, 24, ASPECT, 0.8, LIMIT, 0.5)
  def self.fit_tilt = N.cam_fit_tilt(CORNERS, CENTRE, CAMERA_DIR, 35, 24, ASPECT, 0.8, LIMIT)
  def self.clip = N.cam_clip(CORNERS, CLIP_EYE, FORWARD, WALL_POINT, WALL_NORMAL, 24, ASPECT)
  def self.detail = N.cam_detail(CORNERS, CAMERA_DIR, 50, 0.0, EYE_MAX_Z)

  %i[extent fit fit_tilt clip detail].each do |m|
    raise "cam_#{m} gave no answer on the bench subject" if public_send(m).nil?
  end

  # Each block holds the call itself, so only the interpreter's dispatch of
  # one method adds to the kernel's time.
  Bench.row("cam_extent", Bench.ns_per_call { N.cam_extent(CORNERS, EYE, VIEW_DIR, 24, ASPECT, 0.5) })
  Bench.row("cam_fit", Bench.ns_per_call { N.cam_fit(CORNERS, CENTRE, CAMERA_DIR, 24, ASPECT, 0.8, LIMIT, 0.5) })
  Bench.row("cam_fit_tilt",
            Bench.ns_per_call { N.cam_fit_tilt(CORNERS, CENTRE, CAMERA_DIR, 35, 24, ASPECT, 0.8, LIMIT) })
  Bench.row("cam_clip",
            Bench.ns_per_call { N.cam_clip(CORNERS, CLIP_EYE, FORWARD, WALL_POINT, WALL_NORMAL, 24, ASPECT) })
  Bench.row("cam_detail", Bench.ns_per_call { N.cam_detail(CORNERS, CAMERA_DIR, 50, 0.0, EYE_MAX_Z) })
  Bench.note("cam_*: a 2.2 x 0.9 x 0.85 m box, 24 mm lens, 16:9; cam_fit and cam_fit_tilt " \
             "search out to 20 m (#{format('%.2f', fit)} and #{format('%.2f', fit_tilt)} in).")
end
