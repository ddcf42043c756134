#pragma once
// The operating system's error number as the module's I/O error.

#include <cerrno>
#include <system_error>

#include "lib_service/io_error.hpp"

namespace lib_ui_kit::instance {

inline lib_service::IoError os_error(int error) {
    const std::error_code code(error, std::system_category());
    return lib_service::IoError{code, code.message()};
}

inline lib_service::IoError last_os_error() {
    return os_error(errno);
}

}  // namespace lib_ui_kit::instance
