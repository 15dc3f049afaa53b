// A manifest signed once by the development key "kadro-ota-1"
// (tools/sign-manifest), for the update tests of every backend. Test code only.
#pragma once

namespace update_test {

inline constexpr char kDevManifest[] = "TVU1\nchannel=stable\n";
inline constexpr char kDevSignature[] =
    "Bx6zEghane4Pl8IigFsGdTXd3ppDjEb77G2PMb8UrPtXO2Avt4Ni3jjiDzb5lhL_czHV1aqnKUOahQd8ji551Q";

}  // namespace update_test
