#pragma once
// The one way into Boost.Asio for this code base. Boost 1.74's Asio uses
// std::exchange in awaitable.hpp without including <utility>, which breaks
// the build under C++23 with g++ 12 unless <utility> comes first.

#include <utility>

#include <boost/asio.hpp>

// g++ 12 reports the sized operator delete of Asio's coroutine frames as
// mismatched with their operator new (it sees the frame allocation through
// the coroutine machinery, not through the frame's own operator new). The
// report points into each function that awaits, so it is silenced for every
// file that uses Asio.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
