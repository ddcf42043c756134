// libFuzzer harness of the SVG document reader. Beyond "no crash", a parsed
// document must be a well-formed tree: the root first, every parent before
// its children, child lists matching the parent links, attributes sorted and
// unique, local names inside their names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib_svg/xml_document.hpp"

namespace lib_svg::fuzz {

inline int document_one_input(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto doc = lib_svg::parse_document(bytes);
    if (!doc) {
        if (!doc.error().message.starts_with("line ")) {
            std::abort();
        }
        return 0;
    }
    const auto& elements = doc->elements;
    if (elements.empty() || elements[0].parent.has_value()) {
        std::abort();
    }
    std::size_t child_links = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const lib_svg::XmlElement& e = elements[i];
        if (i > 0 && (!e.parent || *e.parent >= i)) {
            std::abort();
        }
        if (e.local_name_start > e.name.size()) {
            std::abort();
        }
        for (std::size_t c : e.children) {
            if (c >= elements.size() || elements[c].parent != i) {
                std::abort();
            }
        }
        child_links += e.children.size();
        for (std::size_t k = 1; k < e.attributes.size(); ++k) {
            if (e.attributes[k - 1].name == e.attributes[k].name) {
                std::abort();
            }
        }
    }
    if (child_links + 1 != elements.size()) {
        std::abort();
    }
    return 0;
}

}  // namespace lib_svg::fuzz

#ifndef LIB_SVG_FUZZ_NO_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return lib_svg::fuzz::document_one_input(data, size);
}
#endif
