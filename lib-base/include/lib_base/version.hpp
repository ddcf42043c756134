#pragma once
// The program's version number, the one place it is written: the
// executable's version option, the server's diagnostics and the window's
// title all read it from here.

#include <string_view>

namespace lib_base {

inline constexpr std::string_view kProgramVersion = "0.8.35";

}  // namespace lib_base
