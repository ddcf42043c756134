#include "tool/tool_text.hpp"

#include "debug_text.hpp"
#include "lib_base/number_text.hpp"

namespace rid_uri::tool::text {

std::string uuid_list(const std::vector<lib_base::Uuid>& ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += ids[i].to_string();
    }
    out += "]";
    return out;
}

std::string optional_text(const std::optional<std::string>& value) {
    return value ? "Some(" + debug_quoted(*value) + ")" : "None";
}

std::string optional_uuid(const std::optional<lib_base::Uuid>& value) {
    return value ? "Some(" + value->to_string() + ")" : "None";
}

std::string optional_double(const std::optional<double>& value) {
    return value ? "Some(" + lib_base::format_short(*value) + ")" : "None";
}

std::string text_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += debug_quoted(values[i]);
    }
    out += "]";
    return out;
}

}  // namespace rid_uri::tool::text
