#include "velloran_server/server/records.hpp"

#include <array>

namespace velloran_server::server {

namespace {

constexpr std::array<std::string_view, 5> kMethodNames{"GET", "POST", "PUT", "PATCH", "DELETE"};

}  // namespace

std::string_view to_string(Method method) {
    return kMethodNames[static_cast<size_t>(method)];
}

std::optional<Method> parse_method(std::string_view text) {
    for (size_t i = 0; i < kMethodNames.size(); ++i) {
        if (kMethodNames[i] == text)
            return static_cast<Method>(i);
    }
    return std::nullopt;
}

}  // namespace velloran_server::server
