#include "lib_service/panic.hpp"

#include <stdexcept>

#include "lib_base/log.hpp"

namespace lib_service {

std::string panic_message(const std::exception_ptr& failure) {
    if (!failure)
        return "panicked";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (std::string_view text) {
        return std::string(text);
    } catch (const char* text) {
        return text ? std::string(text) : std::string("panicked");
    } catch (...) {
    }
    return "panicked";
}

void report_panic(std::string_view label, const std::exception_ptr& failure) {
    if (!lib_base::log::enabled(lib_base::log::Level::Error, kPanicTarget))
        return;
    lib_base::log::error(kPanicTarget, "{} panicked: {}", label, panic_message(failure));
}

}  // namespace lib_service
