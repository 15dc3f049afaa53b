// The camera planning kernels in C++ alone, on the subject of
// bench/ruby/planning_bench.rb (a sofa-sized box, in inches), so that the
// table shows what the Ruby crossing adds.
#include <benchmark/benchmark.h>

#include "planning/camera_model.hpp"

namespace {

using planning::Point3;
using planning::Vec2;

// Each benchmark times one planning kernel over the same eight box corners with fixed camera
// inputs. Lengths are written in millimetres and turned into inches here, while directions and the
// aspect ratio carry no unit. The corner array is filled once during static initialisation and
// only read afterwards, so the benchmarks do not affect one another.
constexpr double mm(double x) { return x / 25.4; }

// Corners are stored x y z, with z changing fastest: in millimetres, entry 0 is (-1100, -450, 0)
// and entry 1 is (-1100, -450, 850). Two values per axis give 2 * 2 * 2 * 3 = 24 numbers, exactly
// the array's size.
struct Subject {
  double corners[24];
  Subject() {
    int k = 0;
    for (const double x : {mm(-1100), mm(1100)})
      for (const double y : {mm(-450), mm(450)})
        for (const double z : {mm(0), mm(850)}) {
          corners[k++] = x;
          corners[k++] = y;
          corners[k++] = z;
        }
  }
};

const Subject kSubject;
// Mid-height of the box, 850 / 2 = 425; x and y are symmetric about zero.
constexpr Point3 kCentre{0.0, 0.0, mm(425)};
constexpr Vec2 kCameraDir{0.3, -1.0};
constexpr double kAspect = 16.0 / 9;
constexpr double kLimit = mm(20000);

// The inputs pass through DoNotOptimize so that nothing is folded at compile time.
void BM_cam_extent(benchmark::State& state) {
  Point3 eye{mm(400), mm(-3500), mm(1500)};
  // Points from the eye to the origin in plan; not of unit length.
  Vec2 dir{-mm(400), mm(3500)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(eye);
    benchmark::DoNotOptimize(dir);
    benchmark::DoNotOptimize(planning::cam_extent(kSubject.corners, eye, dir, 24, kAspect, 0.5));
  }
}
BENCHMARK(BM_cam_extent);

void BM_cam_fit(benchmark::State& state) {
  Point3 anchor = kCentre;
  for (auto _ : state) {
    benchmark::DoNotOptimize(anchor);
    benchmark::DoNotOptimize(
        planning::cam_fit(kSubject.corners, anchor, kCameraDir, 24, kAspect, 0.8, kLimit, 0.5));
  }
}
BENCHMARK(BM_cam_fit);

void BM_cam_fit_tilt(benchmark::State& state) {
  Point3 target = kCentre;
  for (auto _ : state) {
    benchmark::DoNotOptimize(target);
    benchmark::DoNotOptimize(
        planning::cam_fit_tilt(kSubject.corners, target, kCameraDir, 35, 24, kAspect, 0.8, kLimit));
  }
}
BENCHMARK(BM_cam_fit_tilt);

void BM_cam_clip(benchmark::State& state) {
  Point3 eye{0.0, mm(-3000), mm(1500)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(eye);
    benchmark::DoNotOptimize(planning::cam_clip(kSubject.corners, eye, Vec2{0.0, 1.0},
                                                Point3{0.0, mm(-2600), 0.0}, Vec2{0.05, 1.0}, 24,
                                                kAspect));
  }
}
BENCHMARK(BM_cam_clip);

void BM_cam_detail(benchmark::State& state) {
  // A modifiable copy, which the compiler must assume DoNotOptimize may change on each pass.
  Vec2 dir = kCameraDir;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dir);
    benchmark::DoNotOptimize(planning::cam_detail(kSubject.corners, dir, 50, 0.0, mm(2400)));
  }
}
BENCHMARK(BM_cam_detail);

}  // namespace
