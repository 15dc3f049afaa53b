// The stored renderer names: each unscrambles, with the library's key, to the
// plain name it stands for, and the scrambler is its inverse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bridge/names.hpp"
#include "vray/renderer_names.hpp"

namespace {

namespace names = vray::names;

// The pointer is borrowed from the stored array; the length travels with it because a bare pointer
// no longer knows the array's size.
struct Row {
  const unsigned char* stored;
  std::size_t len;
};

// Taking the array by reference lets N be deduced from its type, so no row states a length by
// hand. N counts every element of the array, and a plain pointer would not compile here.
template <std::size_t N>
Row S(const unsigned char (&stored)[N]) {
  return Row{stored, N};
}

TEST(Names, Simple) {
  struct Case {
    Row row;
    const char* plain;
  };
  const Case cases[] = {
      {S(names::kOutputSettingsType), "SettingsOutput"},
      {S(names::kOutputWidthParam), "img_width"},
      {S(names::kOutputHeightParam), "img_height"},
      {S(names::kOutputRow3), "bmp_width"},
      {S(names::kOutputRow4), "bmp_height"},
      {S(names::kOutputRow5), "r_left"},
      {S(names::kOutputRow6), "r_top"},
      {S(names::kOutputRow7), "r_width"},
      {S(names::kOutputRow8), "r_height"},
      {S(names::kOutputRow9), "rgn_left"},
      {S(names::kOutputRow10), "rgn_top"},
      {S(names::kOutputRow11), "rgn_width"},
      {S(names::kOutputRow12), "rgn_height"},
      {S(names::kOutputRow13), "film_offset_x"},
      {S(names::kOutputRow14), "film_offset_y"},
      {S(names::kCameraType), "CameraPhysical"},
      {S(names::kCameraName), "/CameraPhysical"},
      {S(names::kIsoParam), "ISO"},
      {S(names::kShutterParam), "shutter_speed"},
      {S(names::kFnumberParam), "f_number"},
      {S(names::kExposureEnableParam), "exposure"},
      {S(names::kDofEnableParam), "use_dof"},
      {S(names::kDofEnable2Param), "specify_focus"},
      {S(names::kFocusDistanceParam), "focus_distance"},
      {S(names::kWbColorParam), "white_balance"},
      {S(names::kVerticalShiftParam), "vertical_offset"},
      {S(names::kVerticalsParam), "lens_shift"},
      {S(names::kColorClassPath), "VRay::Color"},
      {S(names::kModeSettingsType), "SettingsCamera"},
      {S(names::kExposureModeParam), "exposure_mode"},
      {S(names::kWbModeParam), "whitebalance_preset"},
      {S(names::kClipType), "RenderView"},
      {S(names::kClipEnableParam), "clipping"},
      {S(names::kClipNearParam), "clipping_near"},
      {S(names::kDomeType), "LightDome"},
      {S(names::kDomeLinkParam), "dome_tex"},
      {S(names::kLinkBitmapParam), "bitmap"},
      {S(names::kLinkUvwParam), "uvwgen"},
      {S(names::kBitmapType), "BitmapBuffer"},
      {S(names::kUvwType), "UVWGenEnvironment"},
      {S(names::kDomeSwitchParam), "use_dome_tex"},
      {S(names::kBitmapFileParam), "file"},
      {S(names::kMatrixClassPath), "VRay::Matrix"},
      {S(names::kUvwMatrixParam), "uvw_matrix"},
  };
  for (const Case& c : cases) {
    bridge::PlainName p = bridge::unscramble_name(c.row.stored, c.row.len);
    // Building the string from p.len makes a wrong length fail as well as a wrong byte.
    EXPECT_EQ(std::string(c.plain), std::string(p.bytes, p.len)) << "name " << c.plain;
    // The terminator lies outside len, so the comparison above cannot see it: for "ISO", len is 3
    // and bytes[3] must be zero.
    EXPECT_EQ('\0', p.bytes[p.len]) << "name " << c.plain;

    // scramble_name is told no capacity, so the buffer has to hold the longest name allowed.
    unsigned char again[bridge::kMaxNameLen] = {};
    bridge::scramble_name(c.plain, std::strlen(c.plain), again);
    EXPECT_EQ(0, std::memcmp(again, c.row.stored, c.row.len)) << "name " << c.plain;

    // Wiping comes last because it clears the bytes and length that the checks above read.
    p.wipe();
    EXPECT_EQ(0u, p.len);
    // The loop covers the whole array, since len is 0 by now and a loop bounded by it would check
    // nothing.
    for (char b : p.bytes) EXPECT_EQ('\0', b) << "wiped " << c.plain;
  }
}

TEST(Names, TooLongGivesEmpty) {
  // One byte over the limit, the smallest length that must be refused; the answer is an empty
  // name, not one cut to fit.
  const unsigned char stored[bridge::kMaxNameLen + 1] = {};
  const bridge::PlainName p = bridge::unscramble_name(stored, sizeof stored);
  EXPECT_EQ(0u, p.len);
}

}  // namespace
