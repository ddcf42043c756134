#pragma once
// The program's version number, the one place it is written: the
// executable's version option, the server's diagnostics, the window's
// title and About, and the header of every G-code program all read it
// from here.

#include <string_view>

namespace lib_base {

inline constexpr std::string_view kProgramVersion = "0.8.89";

}  // namespace lib_base
