#pragma once
// The one way into Boost.Asio for this code base (the service's transport
// files and the network tests; never a public API header). Boost 1.74's Asio
// uses std::exchange in awaitable.hpp without including <utility>, which
// breaks the build under C++23 with g++ 12 unless <utility> comes first.

#include <utility>

// Asio and Beast are compiled once for the whole program (see the module's
// CMakeLists.txt); a file that includes them without that agreement would
// compile its own copies of their functions.
#if !defined(BOOST_ASIO_SEPARATE_COMPILATION) || !defined(BOOST_BEAST_SEPARATE_COMPILATION)
#error "Link lib_service to reach Asio: its compile definitions say how Asio is compiled"
#endif

// g++ 12 reports the sized operator delete of Asio's coroutine frames as
// mismatched with their operator new: it sees the frame allocation through
// the coroutine machinery, not through the frame's own operator new. The
// report is raised both inside Asio and at the closing brace of every
// function that awaits, so it is silenced around Asio's headers here, and a
// file that defines such functions puts them between
// VELLORAN_ASIO_COROUTINES_BEGIN and VELLORAN_ASIO_COROUTINES_END.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define VELLORAN_ASIO_COROUTINES_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmismatched-new-delete\"")
#define VELLORAN_ASIO_COROUTINES_END _Pragma("GCC diagnostic pop")
#else
#define VELLORAN_ASIO_COROUTINES_BEGIN
#define VELLORAN_ASIO_COROUTINES_END
#endif

VELLORAN_ASIO_COROUTINES_BEGIN
#include <boost/asio.hpp>
VELLORAN_ASIO_COROUTINES_END
