# frozen_string_literal: true
#
# A short tour of Tavor::Kadro::Native: camera planning for a living room and
# a small house, the way an extension's planner would do it, then exposure,
# white balance, a preset applied to the renderer stand-in, output names and
# an update manifest check. It writes a plan of the chosen cameras as SVG.
#
#   make demo                  # or: ruby -Ilib examples/demo.rb
#   KADRO_DEMO_OUT=/tmp/x ruby -Ilib examples/demo.rb   # another output folder
#
# Lengths in this file are millimetres; the planning kernels take model units
# (inches), so every call converts with `inch` and every answer with `mm`.
require "fileutils"
require "openssl"
require "tavor_kadro_core"
require "tavor/kadro/vray_stand_in"
require_relative "demo_plan_svg"

N = Tavor::Kadro::Native
ROOT = File.expand_path("..", __dir__)
OUT_DIR = File.expand_path(ENV.fetch("KADRO_DEMO_OUT", File.join(ROOT, "demo-out")))

def inch(mm) = mm / 25.4
def mm(inch) = inch * 25.4
def inch3(p) = p.map { |v| inch(v) }
def deg(rad) = rad * 180 / Math::PI
def m(v) = format("%.2f", v / 1000.0) # millimetres shown as metres

# An axis-aligned box in millimetres; `corners` are the kernels' eight points.
Box = Struct.new(:x0, :y0, :z0, :x1, :y1, :z1) do
  def corners = [x0, x1].product([y0, y1], [z0, z1]).map { |p| inch3(p) }
  def cx = (x0 + x1) / 2.0
  def cy = (y0 + y1) / 2.0
  def size = "#{m(x1 - x0)} x #{m(y1 - y0)} x #{m(z1 - z0)} m"

  # Distance from a plan point inside the box to its nearest side.
  def clearance(p) = [p[0] - x0, x1 - p[0], p[1] - y0, y1 - p[1]].min
  def inside?(p, gap = 0) = clearance(p) >= gap
end

# A chosen camera: plan position, look direction and what the kernels said.
Camera = Struct.new(:group, :shot, :lens, :az, :eye, :look, :dist, :fill, :shift,
                    :score, :clip, :pitch, :aspect, keyword_init: true)

# Azimuths are measured from the subject's front (south, -y), positive towards
# east; a shot's azimuth list is tried on both sides, since the score only
# looks at the angle's size.
def both_sides(list) = list.flat_map { |a| a.zero? ? [a] : [a, -a] }
def toward_camera(az) = [Math.sin(az * Math::PI / 180), -Math.cos(az * Math::PI / 180)]
def along(p, dir, d) = [p[0] + d * dir[0], p[1] + d * dir[1], p[2]]
def fill_ratio(fill, want) = [fill, want].min / [fill, want].max
def lens_ratio(lens) = [lens / 35.0, 1.0].min # 35 mm looks natural; wider lenses less so

# cam_score's two ratios here: how close the framing comes to the shot's fill
# (at least 0.5, or cam_score answers nil and the view is dropped) and how
# natural the lens is. Its distance term is the eye's room to the nearest wall
# in mm (nil: not known), and its penalty flag marks lenses wider than the
# preset's wide lens.
def score(preset, shot, lens, az, framing, room_mm)
  N.cam_score(framing, lens_ratio(lens), az, shot["pref"], room_mm, lens < preset.fetch("wide_lens_mm", 20.0))
end

# ---- The living room -------------------------------------------------------
#
# The room: 6.0 x 4.8 m, 2.7 m high, with walls on its four sides. The subject
# is the seating group along the north wall. A shot's tries are lenses; a
# flagged lens is read here as "may stand behind a wall", which the near
# clipping plane of cam_clip then cuts out of the view.
ROOM = Box.new(0, 0, 0, 6000, 4800, 2700)
SEATS = Box.new(1500, 2500, 0, 4300, 4300, 850)

WALLS = { # name => [a point of the wall, its normal]
  "south" => [[0, 0, 0], [0, 1]], "north" => [[0, ROOM.y1, 0], [0, 1]],
  "west" => [[0, 0, 0], [1, 0]], "east" => [[ROOM.x1, 0, 0], [1, 0]]
}.freeze

# The one wall an eye outside the room stands behind, or nil (inside, or
# behind a corner, where one clipping plane is not enough).
def wall_behind(eye, gap)
  out = []
  out << "south" if eye[1] < 0
  out << "north" if eye[1] > ROOM.y1
  out << "west" if eye[0] < 0
  out << "east" if eye[0] > ROOM.x1
  return nil unless out.size == 1
  along_wall = %w[south north].include?(out[0]) ? eye[0] : eye[1]
  span = %w[south north].include?(out[0]) ? ROOM.x1 : ROOM.y1
  along_wall.between?(gap, span - gap) ? out[0] : nil
end

def interior_view(plan, shot, lens, through_wall, az, eye_z)
  away = toward_camera(az)
  look = [-away[0], -away[1]]
  aspect = shot["aspect"]
  max_fill = shot["name"] == "context" ? plan["max_fill_context"] : plan["max_fill"]
  anchor = [SEATS.cx, SEATS.cy, eye_z]
  d = N.cam_fit(SEATS.corners, inch3(anchor), away, lens, aspect, shot["fill"], inch(20_000), plan["max_shift"])
  return nil unless d

  if through_wall
    eye = along(anchor, away, mm(d))
    wall = wall_behind(eye, plan["wall_gap_mm"]) or return nil
    point, normal = WALLS[wall]
    clipped = N.cam_clip(SEATS.corners, inch3(eye), look, inch3(point), normal, lens, aspect) or return nil
    near, half_w, _half_h, subject_depth = clipped
    extent = N.cam_extent(SEATS.corners, inch3(eye), look, lens, aspect, plan["max_shift"]) or return nil
    fill, _fits, shift = extent
    s = score(plan, shot, lens, az, fill_ratio(fill, shot["fill"]), nil) or return nil
    clip = { wall: wall, near: mm(near), half_w: mm(half_w), subject: mm(subject_depth) }
    return Camera.new(group: :room, shot: shot["name"], lens: lens, az: az, eye: eye, look: look,
                      dist: mm(d), fill: fill, shift: shift, score: s - plan["clip_penalty"],
                      clip: clip, pitch: 0.0, aspect: aspect)
  end

  # Inside the room: pull the camera in along its ray until it stands clear of
  # the walls, as long as the subject still fits and is not too tight.
  plan["pull"].each do |pull|
    eye = along(anchor, away, mm(d) * pull)
    next unless ROOM.inside?(eye, plan["wall_gap_mm"])
    fill, fits, shift = N.cam_extent(SEATS.corners, inch3(eye), look, lens, aspect, plan["max_shift"])
    next unless fits && fill <= max_fill
    s = score(plan, shot, lens, az, fill_ratio(fill, shot["fill"]), ROOM.clearance(eye)) or next
    return Camera.new(group: :room, shot: shot["name"], lens: lens, az: az, eye: eye, look: look,
                      dist: mm(d) * pull, fill: fill, shift: shift, score: s, pitch: 0.0, aspect: aspect)
  end
  nil
end

# The detail shot: cam_detail aims at the subject's top corner on the camera
# side; keep the best-scored eye that stands inside the room.
def detail_view(plan, shot)
  best = nil
  shot["tries"].each do |lens, _|
    both_sides(shot["az"]).each do |az|
      away = toward_camera(az)
      res = N.cam_detail(SEATS.corners, away, lens, inch(0), inch(ROOM.z1 - plan["clear_mm"])) or next
      target = res[0, 3].map { |v| mm(v) }
      eye = res[3, 3].map { |v| mm(v) }
      next unless ROOM.inside?(eye, plan["wall_gap_mm"])
      s = score(plan, shot, lens, az, 1.0, ROOM.clearance(eye)) or next # no fill to miss
      next if best && s <= best.score
      look = [target[0] - eye[0], target[1] - eye[1]]
      pitch = deg(Math.atan2(target[2] - eye[2], Math.sqrt(look[0]**2 + look[1]**2)))
      best = Camera.new(group: :room, shot: "detail", lens: lens, az: az, eye: eye, look: look,
                        dist: mm(res[6]), score: s, pitch: pitch, aspect: shot["aspect"])
    end
  end
  best
end

# ---- The house ---------------------------------------------------------------
#
# A small house, 9.6 x 7.8 m and 6.4 m to the ridge, on a lot with 4 m to the
# neighbours on either side, 4 m behind and a 16 m garden down to the street
# in the south. Level cameras stay on the lot (pulled in if need be); the
# aerial camera flies, aimed down at the house's middle by cam_fit_tilt.
HOUSE = Box.new(0, 0, 0, 9600, 7800, 6400)
LOT = Box.new(-4000, -16_000, 0, 13_600, 11_800, 0)

def exterior_view(plan, shot, lens, az)
  away = toward_camera(az)
  look = [-away[0], -away[1]]
  aspect = shot["aspect"]
  far = inch(plan["max_dist_mm"])

  if shot["kind"] == "aerial"
    target = [HOUSE.cx, HOUSE.cy, HOUSE.z1 / 2.0]
    pitch = shot["pitch_deg"]
    d = N.cam_fit_tilt(HOUSE.corners, inch3(target), away, pitch, lens, aspect, shot["fill"], far) or return nil
    eye = along(target, away, mm(d) * Math.cos(pitch * Math::PI / 180)) # d runs along the rising ray
    eye[2] = target[2] + mm(d) * Math.sin(pitch * Math::PI / 180)
    s = score(plan, shot, lens, az, 1.0, nil) or return nil # the fit itself holds the fill
    return Camera.new(group: :house, shot: shot["name"], lens: lens, az: az, eye: eye, look: look,
                      dist: mm(d), shift: 0.0, score: s, pitch: -pitch, aspect: aspect)
  end

  anchor = [HOUSE.cx, HOUSE.cy, shot["eye_low_mm"]]
  d = N.cam_fit(HOUSE.corners, inch3(anchor), away, lens, aspect, shot["fill"], far, shot["max_shift"]) or return nil
  plan["pull"].each do |pull|
    eye = along(anchor, away, mm(d) * pull)
    next unless LOT.inside?(eye)
    fill, fits, shift = N.cam_extent(HOUSE.corners, inch3(eye), look, lens, aspect, shot["max_shift"])
    next unless fits && fill <= shot["max_fill"]
    s = score(plan, shot, lens, az, fill_ratio(fill, shot["fill"]), LOT.clearance(eye)) or next
    return Camera.new(group: :house, shot: shot["name"], lens: lens, az: az, eye: eye, look: look,
                      dist: mm(d) * pull, fill: fill, shift: shift, score: s, pitch: 0.0, aspect: aspect)
  end
  nil
end

# Tries every lens, azimuth (and eye height) of a shot; the best score wins.
def best_view(shot, heights)
  tried = 0
  best = nil
  shot["tries"].each do |lens, flag|
    both_sides(shot["az"]).each do |az|
      heights.each do |z|
        tried += 1
        cam = yield(lens, flag, az, z)
        best = cam if cam && (best.nil? || cam.score > best.score)
      end
    end
  end
  [best, tried]
end

ROW = "  %-8s %5s %7s %5s %8s  %-20s %5s  %5s %6s"

def camera_header = format(ROW, "shot", "lens", "across", "az", "distance", "eye", "fill", "score", "tries")

def camera_row(cam, tried)
  return format("  %-8s no camera in %d tries", "-", tried) unless cam
  where = if cam.clip then "behind #{cam.clip[:wall]} wall"
          elsif cam.group == :house && cam.pitch.negative? then "#{m(cam.eye[2])} m up, #{-cam.pitch.round}° down"
          else "#{m(cam.eye[2])} m high"
          end
  fov = N.fov_for_focal(cam.lens, 1, cam.aspect)
  format(ROW, cam.shot, "#{cam.lens.round} mm", format("%.1f°", fov), format("%+.0f°", cam.az),
         "#{m(cam.dist)} m", where, cam.fill ? format("%.2f", cam.fill) : "-", format("%.3f", cam.score), tried)
end

cameras = []
puts "tavor_kadro_core #{N.version}: planning cameras for a living room and a small house"
puts

plan = N.cam_plan
shots = plan["shots"].to_h { |s| [s["name"], s] }
puts "Living room #{ROOM.size}; subject: the seating group, #{SEATS.size}"
puts "  interior preset: shots #{shots.keys.join(', ')}; pulls #{plan['pull'].join(', ')}; " \
     "max fill #{plan['max_fill']}"
puts camera_header
# "context" (fill 0.3) frames the whole room; from the seating group alone it
# would stand in the next room, so the tour leaves it out.
%w[hero34 frontal].each do |name|
  shot = shots[name]
  heights = [shot["eye_low_mm"], shot["eye_high_mm"]].uniq
  cam, tried = best_view(shot, heights) { |lens, flag, az, z| interior_view(plan, shot, lens, flag, az, z) }
  cameras << cam if cam
  puts camera_row(cam, tried)
end
detail = detail_view(plan, shots["detail"])
cameras << detail if detail
puts camera_row(detail, shots["detail"]["tries"].size * both_sides(shots["detail"]["az"]).size)
cameras.select(&:clip).each do |cam|
  c = cam.clip
  puts "  #{cam.shot} stands behind the #{c[:wall]} wall: cam_clip puts near clipping at #{m(c[:near])} m,"
  puts "    where the frame is #{m(2 * c[:half_w])} m wide; the seating group begins at #{m(c[:subject])} m"
end
puts "  detail (cam_detail) aims #{format('%.1f', -detail.pitch)}° down from #{m(detail.dist)} m" if detail
puts

ext = N.cam_plan_ext
puts "House #{HOUSE.size}; lot #{m(LOT.x1 - LOT.x0)} x #{m(LOT.y1 - LOT.y0)} m"
puts "  exterior preset: shots #{ext['shots'].map { |s| s['name'] }.join(', ')}; " \
     "pulls #{ext['pull'].join(', ')}"
puts camera_header
ext["shots"].each do |shot|
  cam, tried = best_view(shot, [nil]) { |lens, _flag, az, _z| exterior_view(ext, shot, lens, az) }
  cameras << cam if cam
  puts camera_row(cam, tried)
end
puts

# ---- Exposure and white balance ------------------------------------------------
ev_room = N.ev_of(100, 15, 4) # a reading in the room: ISO 100, 1/15 s at f/4
iso_room, shutter_room = N.exposure_for(ev_room, 5.6, 100)
ev_sun = N.ev_of(100, 125, 16) # sunny sixteen outside
iso_sun, shutter_sun = N.exposure_for(ev_sun, 8, 100)
warm = N.kelvin_rgb(3200)
day = N.kelvin_rgb(5600)
rgb = ->(c) { c.map { |v| format("%.3f", v) }.join(" ") }
puts "Exposure  room: ISO 100 1/15 s f/4 is EV #{format('%.2f', ev_room)}; at f/5.6: " \
     "ISO #{iso_room.round} 1/#{format('%.1f', shutter_room)} s"
puts "          sun:  EV #{format('%.2f', ev_sun)}; at f/8: ISO #{iso_sun.round} 1/#{shutter_sun.round} s"
puts "White     lamps 3200 K = RGB #{rgb[warm]}; daylight 5600 K = RGB #{rgb[day]}"
puts

# ---- The renderer stand-in -----------------------------------------------------
#
# One camera's preset goes to the renderer. The stand-in plays the renderer's
# scene: an output-settings object, a camera, the camera settings, the render
# view that clips, and a sky dome linked to its bitmap and orientation.
S = Tavor::Kadro::VRayStandIn
S.define_classes
scene = S::Scene.new
scene.add(:SettingsOutput, "output", img_width: 800, img_height: 600)
vcam = scene.add(:CameraPhysical, "/CameraPhysical", ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
scene.add(:SettingsCamera, "camera settings")
view = scene.add(:RenderView, "view")
sky_map = scene.add(:BitmapBuffer, "SkyMap", file: "studio.hdr")
sky_uvw = scene.add(:UVWGenEnvironment, "SkyUVW")
sky_tex = scene.add(:TexBitmap, "SkyTex", bitmap: sky_map, uvwgen: sky_uvw)
scene.add(:LightDome, "Sky", dome_tex: sky_tex)

# The interior camera behind the wall shows the most: its preset clips.
shown = cameras.find { |c| c.group == :room && c.clip } || cameras.first
preset = {
  "exposure" => { "on" => true, "mode" => "auto", "ev" => ev_room, "iso" => 100 },
  "dof" => { "on" => true, "f" => 5.6, "focus_mm" => shown.dist },
  "wb" => { "on" => true, "kelvin" => 3200 },
  "shift" => { "on" => true, "v" => shown.shift },
  "verticals" => { "on" => false },
  "clip" => { "on" => !shown.clip.nil?, "near_mm" => shown.clip && shown.clip[:near] },
  "hdri" => { "on" => true, "file" => "skies/overcast-4k.hdr", "rot" => 35.0 }
}
log = N.vray_apply(scene, preset, shown.pitch, N.size_for(1920, shown.aspect))
puts "Renderer (stand-in): the #{shown.shot} camera's preset applied with vray_apply"
puts "  log: #{log}"
puts "  read back: vray_out_size #{N.vray_out_size(scene).join('x')}; camera ISO #{vcam[:ISO]}, " \
     "1/#{format('%.2f', vcam[:shutter_speed])} s, f/#{vcam[:f_number]}, focus #{m(mm(vcam[:focus_distance]))} m,"
clipping = view[:clipping] ? "clipping at #{m(mm(view[:clipping_near]))} m" : "no clipping"
puts "    shift #{format('%.3f', vcam[:vertical_offset])}, white balance #{rgb[vcam[:white_balance].values]}; #{clipping}"
puts "  #{scene.journal.size} writes in all; the sky file is not shipped, so the dome keeps its own (file=kept)"
puts

# ---- Output names ----------------------------------------------------------------
template = "{Dự án}_{scene}_{w}x{h}_{STT}"
puts "Output names from \"#{template}\" (long edge 2400 px, quick renders at a quarter)"
cameras.each_with_index do |cam, i|
  w, h = N.size_for(2400, cam.aspect)
  place = cam.group == :room ? "Living room" : "House"
  name = N.expand_name(template, "Nhà Tavor", "#{place}/#{cam.shot}", w, h, i + 1) # "/" becomes "_"
  ext_name = N.render_plan(cam.shot == "hero34" ? "exr" : "jpg")
  qw, qh = N.quick_size(w, h, 0.25)
  puts format("  %-46s quick %dx%d", "#{name}#{ext_name}", qw, qh)
end
puts

# ---- A signed update manifest ---------------------------------------------------------
key = OpenSSL::PKey.read(File.binread(File.join(ROOT, "test/fixtures/ota/kadro-ota-1.pem")))
manifest = "TVU1\nchannel=stable\nversion=11.1\n".b
der = key.sign(OpenSSL::Digest.new("SHA256"), manifest)
raw = OpenSSL::ASN1.decode(der).value.map { |i| i.value.to_s(2).rjust(32, "\0".b) }.join
signature = [raw].pack("m0").tr("+/", "-_").delete("=")
tampered = manifest.sub("stable", "stab1e")
puts "Update manifest (#{manifest.bytesize} bytes) signed with the development key kadro-ota-1: " \
     "#{signature[0, 12]}..."
puts "  ota_verify: as signed #{N.ota_verify(manifest, 'kadro-ota-1', signature)}, " \
     "one byte changed #{N.ota_verify(tampered, 'kadro-ota-1', signature)}, " \
     "under kadro-ota-2 #{N.ota_verify(manifest, 'kadro-ota-2', signature)}"
puts
S.remove_classes

# ---- The plan picture ---------------------------------------------------------------
FileUtils.mkdir_p(OUT_DIR)
svg_path = File.join(OUT_DIR, "plan.svg")
File.write(svg_path, DemoPlanSvg.render(cameras, room: ROOM, seats: SEATS, house: HOUSE, lot: LOT))
shown = svg_path.start_with?("#{Dir.pwd}/") ? svg_path.delete_prefix("#{Dir.pwd}/") : svg_path
puts "#{cameras.size} cameras chosen; the plan with their frames and scores: #{shown}"
