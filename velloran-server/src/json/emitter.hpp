#pragma once
// The two sinks every record writer runs against: `TextEmitter` appends
// compact JSON text straight to a buffer (HTTP bodies), `ValueEmitter` builds
// an insertion-ordered JSON value (event payloads). A record's writer is one
// function template over the sink, so both forms always hold the same keys
// in the same order with the same rules for null.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.hpp"
#include "lib_base/unicode.hpp"
#include "velloran_server/json/text.hpp"

namespace velloran_server::json {

class TextEmitter {
  public:
    explicit TextEmitter(std::string& out) : out_(out) {}

    void begin_object() {
        before_value();
        out_.push_back('{');
        need_comma_ = false;
    }
    void end_object() {
        out_.push_back('}');
        need_comma_ = true;
    }
    void begin_array() {
        before_value();
        out_.push_back('[');
        need_comma_ = false;
    }
    void end_array() {
        out_.push_back(']');
        need_comma_ = true;
    }
    void key(std::string_view name) {
        if (need_comma_)
            out_.push_back(',');
        append_string(out_, name);
        out_.push_back(':');
        after_key_ = true;
    }
    void string(std::string_view text) {
        before_value();
        append_string(out_, text);
        need_comma_ = true;
    }
    void number(double value) {
        before_value();
        append_number(out_, value);
        need_comma_ = true;
    }
    void integer(int64_t value) {
        before_value();
        append_integer(out_, value);
        need_comma_ = true;
    }
    void unsigned_integer(uint64_t value) {
        before_value();
        append_unsigned(out_, value);
        need_comma_ = true;
    }
    void boolean(bool value) {
        before_value();
        out_.append(value ? "true" : "false");
        need_comma_ = true;
    }
    void null() {
        before_value();
        out_.append("null");
        need_comma_ = true;
    }
    void value(const nlohmann::ordered_json& value) {
        before_value();
        append_value(out_, value);
        need_comma_ = true;
    }

  private:
    void before_value() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (need_comma_)
            out_.push_back(',');
    }

    std::string& out_;
    bool need_comma_ = false;
    bool after_key_ = false;
};

class ValueEmitter {
  public:
    void begin_object() { open_.push_back(place(nlohmann::ordered_json::object())); }
    void end_object() { open_.pop_back(); }
    void begin_array() { open_.push_back(place(nlohmann::ordered_json::array())); }
    void end_array() { open_.pop_back(); }
    void key(std::string_view name) { key_.assign(name); }
    // Ill-formed UTF-8 (engine texts read from project files) becomes U+FFFD,
    // as the text writer writes it, so the value can be dumped anywhere.
    void string(std::string_view text) {
        if (lib_base::unicode::is_valid_utf8(text))
            place(std::string(text));
        else
            place(detail::to_valid_utf8(text));
    }
    void number(double value) {
        if (std::isfinite(value))
            place(value);
        else
            place(nullptr);
    }
    void integer(int64_t value) { place(value); }
    void unsigned_integer(uint64_t value) { place(value); }
    void boolean(bool value) { place(value); }
    void null() { place(nullptr); }
    void value(const nlohmann::ordered_json& value) { place(value); }

    nlohmann::ordered_json take() { return std::move(root_); }

  private:
    // Puts a value into the innermost open container (under the pending key
    // for an object) or makes it the root. Only the innermost container
    // grows, so the pointers to the enclosing open ones stay valid.
    nlohmann::ordered_json* place(nlohmann::ordered_json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        nlohmann::ordered_json& top = *open_.back();
        if (top.is_object()) {
            auto& slot = top[key_];
            slot = std::move(value);
            return &slot;
        }
        top.push_back(std::move(value));
        return &top.back();
    }

    nlohmann::ordered_json root_;
    std::vector<nlohmann::ordered_json*> open_;
    std::string key_;
};

// Writes a record through `write(emitter, record)` in both forms.
template <class Record, class Write>
nlohmann::ordered_json to_value(const Record& record, Write write) {
    ValueEmitter emitter;
    write(emitter, record);
    return emitter.take();
}

template <class Record, class Write>
void to_text(std::string& out, const Record& record, Write write) {
    TextEmitter emitter(out);
    write(emitter, record);
}

}  // namespace velloran_server::json
