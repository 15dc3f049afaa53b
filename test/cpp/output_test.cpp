// What Ruby cannot reach in the output rules: expand_name when memory runs out.
// A replaceable operator new fails on demand; the sanitizer build's leak check
// then shows that nothing of the partial work stays behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "output/names.hpp"

namespace {

// Allocations still allowed before one fails; negative: never fail.
long g_allocations_left = -1;

void* allocate(std::size_t size) noexcept {
  if (g_allocations_left == 0) return nullptr;
  if (g_allocations_left > 0) --g_allocations_left;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Every plain form is replaced, so each allocation and its release meet the
// same malloc and free.
void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

output::Bytes bytes(const std::string& s) { return output::Bytes{s.data(), s.size()}; }

std::string text(const output::FileName& name) { return std::string(name.bytes, name.len); }

TEST(Output, ExpandNameAnswersNothingWhenMemoryRunsOut) {
  // Long enough that every working string lives on the heap.
  const std::string name_template = "{project} final {scene} {w}x{h} take {n} of the evening";
  const std::string project = "Villa";
  const std::string scene = "Living";
  const std::string expected = "Villa final Living 1920x1080 take 07 of the evening";

  int failures = 0;
  for (long allowed = 0;; ++allowed) {
    ASSERT_LT(allowed, 100) << "expansion never finished";
    g_allocations_left = allowed;
    const std::optional<output::FileName> name =
        output::expand_name(bytes(name_template), bytes(project), bytes(scene), 1920, 1080, 7);
    const bool ran_out = g_allocations_left == 0;
    g_allocations_left = -1;
    if (name) {
      EXPECT_EQ(expected, text(*name)) << "allowed " << allowed;
      break;
    }
    EXPECT_TRUE(ran_out) << "no answer without running out, allowed " << allowed;
    ++failures;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
