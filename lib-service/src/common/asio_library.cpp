// Asio's and Beast's own compiled parts, once for every program that links
// this module. Every file that reaches them does so with separate
// compilation on (the module's public definitions), so each of those files
// leaves the libraries' non-template functions to this one instead of
// compiling them again.

#include "lib_service/asio.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
VELLORAN_ASIO_COROUTINES_END
