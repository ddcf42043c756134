#pragma once
// Beast for the few transport files that need it (never a public header):
// Asio through the project's header first, which fixes the include order.

#include "lib_service/asio.hpp"

VELLORAN_ASIO_COROUTINES_BEGIN
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
VELLORAN_ASIO_COROUTINES_END
