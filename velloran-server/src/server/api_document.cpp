#include "velloran_server/server/api_document.hpp"

#include <cstddef>

namespace velloran_server::server {

namespace detail {
// The compact text of api_document.json, written at build time.
extern const unsigned char kApiDocument[];
extern const std::size_t kApiDocumentSize;
}  // namespace detail

const std::string& api_document_text() {
    static const std::string text(reinterpret_cast<const char*>(detail::kApiDocument),
                                  detail::kApiDocumentSize);
    return text;
}

}  // namespace velloran_server::server
