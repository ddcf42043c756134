#pragma once
// An immutable text shared by reference: the one encoding of a message that
// goes to many connections.

#include <memory>
#include <string>
#include <utility>

namespace lib_service {

// The bytes of one message, shared by every holder and never changed: a
// message posted to many outboxes is one string, written to each connection
// as it is.
class SharedText {
  public:
    // The empty text, without an allocation.
    SharedText() = default;
    SharedText(std::string text) : bytes_(std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}

    const std::string& str() const {
        static const std::string empty;
        return bytes_ ? *bytes_ : empty;
    }
    operator const std::string&() const { return str(); }
    friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }

  private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace lib_service
