#pragma once
// An I/O failure of the service: the system's error code and a readable text.

#include <string>
#include <system_error>

namespace lib_service {

struct IoError {
    std::error_code code;
    std::string message;
};

}  // namespace lib_service
