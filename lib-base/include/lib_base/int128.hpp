#pragma once
// 128-bit integers of the compiler, usable under -Wpedantic.

namespace lib_base {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

}  // namespace lib_base
