/*
 * Parses XML bytes into a flat list of elements linked by index. `parse_document` refuses input
 * that is compressed, not UTF-8 or too large, then hands the text to a `DocumentBuilder`, which
 * pulls nodes from a libxml2 reader and tracks open elements on a stack. Attribute values that
 * still hold entity references go through `ValueResolver`, which limits nesting and expanded
 * bytes. `record_error` stores the parser's fatal error, and `xml::diagnose` later turns it into
 * the reported message. If that finds only refused white space outside the root, the ranges are
 * blanked and a new builder parses again.
 */
#include "lib_svg/xml_document.hpp"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "lib_base/unicode.hpp"
#include "xml/outside_root.hpp"
#include "xml/text_position.hpp"

namespace lib_svg {

// Linear search by the name as written, prefix included. The pointer leads into `attributes` and
// lasts only while that list is unchanged; null means absent, which differs from an empty value.
const std::string* XmlElement::attribute(std::string_view attribute_name) const {
    for (const XmlAttribute& a : attributes) {
        if (a.name == attribute_name) {
            return &a.value;
        }
    }
    return nullptr;
}

namespace {

using xml::line_at;
using xml::line_of_end;

// ---------------------------------------------------------------------------
// Encoding check, worded as the decoder of the original reader words it.

std::optional<std::string> utf8_error(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    // `len` counts the bytes accepted before the bad one: E2 28 gives 1, E2 82 28 gives 2.
    auto invalid = [](std::size_t len, std::size_t at) {
        return "invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
               std::to_string(at);
    };
    auto incomplete = [](std::size_t at) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    };
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // C0, C1 and anything above F4 could only start overlong or out-of-range forms, and 80..BF
        // cannot start a character, so they fall to the last branch.
        if (c >= 0xC2 && c <= 0xDF) {
            width = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            width = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            width = 4;
        } else {
            return invalid(1, i);
        }
        // The second byte has a narrower range after some lead bytes.
        unsigned char lo = 0x80;
        // The limits shut out overlong forms (E0, F0), surrogates (ED) and code points above
        // U+10FFFF (F4).
        unsigned char hi = 0xBF;
        if (c == 0xE0) {
            lo = 0xA0;
        } else if (c == 0xED) {
            hi = 0x9F;
        } else if (c == 0xF0) {
            lo = 0x90;
        } else if (c == 0xF4) {
            hi = 0x8F;
        }
        for (std::size_t k = 1; k < width; ++k) {
            // Text that stops inside a sequence is incomplete, not invalid: E2 82 at the end is
            // reported from the index of E2.
            if (i + k >= n) {
                return incomplete(i);
            }
            const unsigned char d = b[i + k];
            const bool ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
            if (!ok) {
                return invalid(k, i);
            }
        }
        i += width;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Names.

bool is_name_start(unsigned char c) {
    // Bytes from 0x80 up pass unchecked, so parts of multi-byte characters count as name
    // characters; only ASCII is tested closely.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || c >= 0x80;
}

bool is_xml_name(std::string_view name) {
    if (name.empty() || !is_name_start(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin() + 1, name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

std::u16string to_utf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto d = lib_base::unicode::decode_utf8(s, i);
        if (!d) {
            out.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
            ++i;
            continue;
        }
        char32_t cp = d->code_point;
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += d->length;
    }
    return out;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Orders names by their UTF-16 code units (a character above U+FFFF sorts
// before U+E000..U+FFFF); byte order gives the same answer for ASCII names.
bool utf16_less(const XmlAttribute& a, const XmlAttribute& b) {
    if (is_ascii(a.name) && is_ascii(b.name)) {
        return a.name < b.name;
    }
    return to_utf16(a.name) < to_utf16(b.name);
}

std::string qualified_name(const xmlChar* prefix, const xmlChar* name) {
    std::string out;
    if (prefix != nullptr) {
        out = reinterpret_cast<const char*>(prefix);
        out += ':';
    }
    out += reinterpret_cast<const char*>(name);
    return out;
}

// ---------------------------------------------------------------------------
// libxml2 set-up: nothing outside the given bytes is ever opened.

xmlParserInputPtr refuse_external_entity(const char*, const char*, xmlParserCtxtPtr) {
    return nullptr;
}

// The loader is a setting of the whole process, so it also governs other users of libxml2 there.
// It has to be in place before a reader is created; `call_once` lets threads arrive together.
void prepare_libxml() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuse_external_entity);
    });
}

struct ReaderDeleter {
    void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};

// The first fatal error the parser reported, with what the parser knew then.
struct ParserFailure {
    bool set = false;
    int code = 0;
    long line = 0;
    int column = 0;
    std::string message;
    std::string str1;
    std::string str2;
    // Where the parser stood, and the innermost open element's qualified name.
    xml::Place place = xml::Place::BeforeRoot;
    std::string innermost;
};

// libxml2 ends its messages with a line feed, which would break the one-line reason. Null becomes
// an empty string.
std::string trimmed_message(const char* m) {
    std::string s = m != nullptr ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

// Called by libxml2 during a read, with `arg` pointing at the builder's `failure_`. Warnings and
// recoverable errors are passed over, so they do not stop a document.
void record_error(void* arg, xmlErrorPtr e) {
    auto* failure = static_cast<ParserFailure*>(arg);
    if (e == nullptr || e->level != XML_ERR_FATAL) {
        return;
    }
    // A missing blank reported where the input ends is the unclosed
    // declaration or tag that follows it.
    const bool refines =
        failure->set && failure->code == XML_ERR_SPACE_REQUIRED &&
        (e->code == XML_ERR_XMLDECL_NOT_FINISHED || e->code == XML_ERR_GT_REQUIRED) &&
        e->line == failure->line && e->int2 == failure->column;
    // The first fatal error wins, since later ones may only follow from it; the one exception
    // replaces it entirely.
    if (failure->set && !refines) {
        return;
    }
    failure->set = true;
    failure->code = e->code;
    failure->line = e->line;
    failure->column = e->int2;
    failure->message = trimmed_message(e->message);
    failure->str1 = e->str1 != nullptr ? e->str1 : "";
    failure->str2 = e->str2 != nullptr ? e->str2 : "";
    if (e->ctxt != nullptr) {
        // The parser's state has to be read here, while the error is being reported; afterwards it
        // may have moved on. With no element open and no epilog reached, `place` keeps its
        // default, `BeforeRoot`.
        const auto* ctxt = static_cast<const xmlParserCtxt*>(e->ctxt);
        if (ctxt->nameNr > 0) {
            failure->place = xml::Place::InsideRoot;
        } else if (ctxt->instate == XML_PARSER_EPILOG) {
            failure->place = xml::Place::AfterRoot;
        }
        if (ctxt->node != nullptr && ctxt->node->name != nullptr) {
            const xmlNs* ns = ctxt->node->ns;
            failure->innermost =
                qualified_name(ns != nullptr ? ns->prefix : nullptr, ctxt->node->name);
        }
    }
}

// ---------------------------------------------------------------------------
// Attribute values.

bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string range_text(std::size_t from, std::size_t to) {
    return std::to_string(from) + ".." + std::to_string(to);
}

// Resolves the references of one attribute value under the entity budgets
// and the nesting allowance.
class ValueResolver {
  public:
    // `document_bytes` belongs to the caller and is kept by reference, so it goes on counting
    // across resolvers, while `value_bytes_` starts at zero in each.
    ValueResolver(xmlDocPtr doc, std::size_t& document_bytes)
        : doc_(doc), document_bytes_(document_bytes) {
        const xmlDtd* dtd = doc != nullptr ? doc->intSubset : nullptr;
        external_dtd_ = dtd != nullptr && (dtd->ExternalID != nullptr || dtd->SystemID != nullptr);
    }

    // A reference the parser left in the value (its text parts are already
    // normalized by the parser).
    [[nodiscard]] std::expected<void, std::string> reference(std::string_view name,
                                                             std::string& out) {
        return expand(name, kEntityNestingLimit, 0, out);
    }

  private:
    // Recurses with `normalize`: each level of entity passes `allowance - 1` down, so an entity
    // that refers to itself ends in an error and not in endless recursion. On failure `out` may
    // hold part of the value.
    [[nodiscard]] std::expected<void, std::string> expand(std::string_view name, int allowance,
                                                          std::size_t at, std::string& out) {
        // Written directly: sent through `normalize`, a lone `&` would be read as the start of a
        // reference without `;`.
        if (name == "amp") {
            out += '&';
            return {};
        }
        std::string_view replacement;
        if (name == "lt") {
            replacement = "<";
        } else if (name == "gt") {
            replacement = ">";
        } else if (name == "quot") {
            replacement = "\"";
        } else if (name == "apos") {
            replacement = "'";
        } else {
            const std::string key(name);
            xmlEntityPtr ent =
                doc_ != nullptr
                    ? xmlGetDocEntity(doc_, reinterpret_cast<const xmlChar*>(key.c_str()))
                    : nullptr;
            // The entity may be declared in the external DTD, which is not loaded, so the
            // reference adds nothing and is no error.
            if (ent == nullptr && external_dtd_) {
                return {};
            }
            if (ent == nullptr || (ent->etype != XML_INTERNAL_GENERAL_ENTITY &&
                                   ent->etype != XML_INTERNAL_PREDEFINED_ENTITY)) {
                // The range covers `&`, the name and `;`: `&foo;` at 0 is `0..5`.
                return std::unexpected(range_text(at, at + name.size() + 2) +
                                       ": unrecognized entity `" + key + "`");
            }
            if (ent->content != nullptr) {
                replacement = std::string_view(reinterpret_cast<const char*>(ent->content),
                                               static_cast<std::size_t>(ent->length));
            }
        }
        // Comparing with the remaining room avoids overflow. It relies on `value_bytes_` never
        // passing the limit, which this test ensures.
        if (replacement.size() > kEntityBytesPerValue - value_bytes_) {
            return std::unexpected("entities expand past " + std::to_string(kEntityBytesPerValue) +
                                   " bytes");
        }
        if (replacement.size() > kEntityBytesPerDocument - document_bytes_) {
            return std::unexpected("entities expand past " +
                                   std::to_string(kEntityBytesPerDocument) +
                                   " bytes in the document");
        }
        // Replacement text is charged at each level, references included: with `a` = `xx` and `b`
        // = `&a;&a;`, `&b;` costs 6 + 2 + 2 = 10 bytes though it yields 4. Charging before the
        // recursion makes nested entities see the reduced budget.
        value_bytes_ += replacement.size();
        document_bytes_ += replacement.size();
        return normalize(replacement, allowance - 1, out);
    }

    [[nodiscard]] std::expected<void, std::string> normalize(std::string_view text, int allowance,
                                                             std::string& out) {
        // Plain text passes even with no allowance left; only a reference or white space to
        // normalize needs a level.
        if (allowance <= 0 && text.find_first_of("&\t\n\r") != std::string_view::npos) {
            return std::unexpected(std::string("too many nested entities in an attribute value"));
        }
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\t' || c == '\n') {
                out += ' ';
                ++i;
            } else if (c == '\r') {
                out += ' ';
                // A carriage return and line feed pair becomes one space, not two.
                i += (i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            } else if (c == '&') {
                const std::size_t semi = text.find(';', i);
                if (semi == std::string_view::npos) {
                    return std::unexpected("Error while escaping character at range " +
                                           range_text(i, text.size()) +
                                           ": Cannot find ';' after '&'");
                }
                const std::string_view body = text.substr(i + 1, semi - i - 1);
                if (!body.empty() && body[0] == '#') {
                    // The character is appended as it is, so `&#10;` keeps a line feed where a
                    // literal one becomes a space.
                    auto ok = character_reference(body.substr(1), out);
                    if (!ok) {
                        return ok;
                    }
                } else if (auto ok = expand(body, allowance, i, out); !ok) {
                    return ok;
                }
                i = semi + 1;
            } else {
                out += c;
                ++i;
            }
        }
        return {};
    }

    [[nodiscard]] static std::expected<void, std::string> character_reference(
        std::string_view number, std::string& out) {
        const std::string prefix = "invalid character reference: ";
        int base = 10;
        // Only a lower-case `x` marks hexadecimal; `&#X41;` fails below as an invalid digit.
        if (!number.empty() && number[0] == 'x') {
            base = 16;
            number.remove_prefix(1);
        }
        if (number.empty()) {
            return std::unexpected(prefix + "cannot parse integer from empty string");
        }
        if (number[0] == '#') {
            return std::unexpected(prefix + "unexpected number sign");
        }
        std::uint32_t value = 0;
        const auto [end, ec] =
            std::from_chars(number.data(), number.data() + number.size(), value, base);
        if (ec == std::errc::result_out_of_range) {
            return std::unexpected(prefix + "number too large to fit in target type");
        }
        // `from_chars` stops at the first foreign character, so `12a` parses as 12 with `a` left
        // over; the end test refuses it. Signs are refused too.
        if (ec != std::errc() || end != number.data() + number.size()) {
            return std::unexpected(prefix + "invalid digit found in string");
        }
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return std::unexpected(prefix + "`" + std::string(number) +
                                   "` is not a valid codepoint");
        }
        if (!is_xml_char(value)) {
            char hex[16];
            const auto r = std::to_chars(hex, hex + sizeof hex, value, 16);
            return std::unexpected(prefix + "0x" + std::string(hex, r.ptr) +
                                   " character is not permitted in XML");
        }
        lib_base::unicode::append_utf8(out, value);
        return {};
    }

    xmlDocPtr doc_;
    std::size_t& document_bytes_;
    bool external_dtd_ = false;
    std::size_t value_bytes_ = 0;
};

// ---------------------------------------------------------------------------
// One pass of the pull parser over the decoded text.

struct PassResult {
    // Holds an error whenever `blank_ranges` is set; the caller decides whether to retry or return
    // it.
    std::expected<XmlDocument, SvgError> document;
    // Set when the only fault was Unicode white space outside the root that
    // the parser does not take for white space: parse again with these
    // byte ranges blanked.
    std::vector<std::pair<std::size_t, std::size_t>> blank_ranges;
};

SvgError parse_error(long line, const std::string& reason) {
    return SvgError::parse("line " + std::to_string(line) + ": " + reason);
}

// Good for one run: `run` moves `doc_` out, and the stack and failure are not reset. The text is
// only viewed and must outlive the builder.
class DocumentBuilder {
  public:
    explicit DocumentBuilder(std::string_view text) : text_(text) {}

    PassResult run() {
        // Entity substitution is not switched on, so references in attributes stay as nodes for
        // `ValueResolver`. The encoding declaration is ignored because the text is already known
        // to be UTF-8, and the size fits an `int` because `parse_document` checked it.
        std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
            xmlReaderForMemory(text_.data(), static_cast<int>(text_.size()), nullptr, "UTF-8",
                               XML_PARSE_NONET | XML_PARSE_IGNORE_ENC));
        if (!reader) {
            return {std::unexpected(parse_error(1, "the parser could not be created")), {}};
        }
        // Set before the first read so that no error is missed. The reader keeps the address of
        // `failure_`, so the builder must stay put while it runs.
        xmlTextReaderSetStructuredErrorHandler(reader.get(), record_error, &failure_);
        // At most one element per '<': reserving keeps the list from being
        // copied while it grows. A text of little but '<' reserves no more
        // than a few times its own size.
        const auto opening = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '<'));
        doc_.elements.reserve(std::min(opening, text_.size() / 32));
        int rc = 0;
        while ((rc = xmlTextReaderRead(reader.get())) == 1) {
            const int type = xmlTextReaderNodeType(reader.get());
            if (type == XML_READER_TYPE_ELEMENT) {
                if (auto ok = start_element(reader.get()); !ok) {
                    return {std::unexpected(ok.error()), {}};
                }
            } else if (type == XML_READER_TYPE_END_ELEMENT) {
                // End events come only for elements that `start_element` pushed, so the top of the
                // stack is the one being closed.
                if (!open_.empty()) {
                    open_.pop_back();
                }
            }
        }
        if (rc != 0 || failure_.set) {
            return parser_failure();
        }
        if (!open_.empty()) {
            return {std::unexpected(parse_error(
                        line_of_end(text_),
                        "element " + doc_.elements[open_.back()].name + " is not closed")),
                    {}};
        }
        if (doc_.elements.empty()) {
            return {std::unexpected(parse_error(line_of_end(text_), "the root element is missing")),
                    {}};
        }
        return {std::move(doc_), {}};
    }

  private:
    [[nodiscard]] std::expected<void, SvgError> start_element(xmlTextReaderPtr reader) {
        xmlNodePtr node = xmlTextReaderCurrentNode(reader);
        const long line = xmlGetLineNo(node);
        // The stack is empty again once the root has closed, and stays empty for a root such as
        // `<svg/>` that was never pushed.
        if (open_.empty() && !doc_.elements.empty()) {
            return std::unexpected(parse_error(line, "a second root element"));
        }
        XmlElement element;
        element.name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        if (!is_xml_name(element.name)) {
            return std::unexpected(parse_error(line, "'" + element.name + "' is not an XML name"));
        }
        const std::size_t colon = element.name.find(':');
        // Start of the part after the first colon: 4 for `svg:path`, 0 without a prefix.
        element.local_name_start = colon == std::string::npos ? 0 : colon + 1;
        if (auto ok = read_attributes(node, line, element.attributes); !ok) {
            return ok;
        }
        // Names are unique within an element, and lists are short: an
        // insertion sort without a temporary buffer.
        auto& attrs = element.attributes;
        for (std::size_t i = 1; i < attrs.size(); ++i) {
            for (std::size_t j = i; j > 0 && utf16_less(attrs[j], attrs[j - 1]); --j) {
                std::swap(attrs[j], attrs[j - 1]);
            }
        }
        // Taken before the push, so it is the element's own index. Parents and children are linked
        // by index because growth of the vector would leave pointers dangling; a parent always has
        // a lower index than its children.
        const std::size_t index = doc_.elements.size();
        if (!open_.empty()) {
            element.parent = open_.back();
            doc_.elements[open_.back()].children.push_back(index);
        }
        doc_.elements.push_back(std::move(element));
        // `<g/>` brings no end event, so pushing it would leave it open for good; `<g></g>` does
        // bring one.
        if (xmlTextReaderIsEmptyElement(reader) == 0) {
            open_.push_back(index);
        }
        return {};
    }

    [[nodiscard]] std::expected<void, SvgError> read_attributes(xmlNodePtr node, long line,
                                                                std::vector<XmlAttribute>& out) {
        std::size_t count = 0;
        for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
            ++count;
        }
        for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
            ++count;
        }
        out.reserve(count);
        // libxml2 keeps namespace declarations apart from attributes; they are put back here as
        // `xmlns` or `xmlns:prefix`, ahead of the others until the caller sorts.
        for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
            XmlAttribute a;
            a.name = ns->prefix != nullptr
                         ? "xmlns:" + std::string(reinterpret_cast<const char*>(ns->prefix))
                         : std::string("xmlns");
            if (ns->href != nullptr) {
                a.value = reinterpret_cast<const char*>(ns->href);
            }
            out.push_back(std::move(a));
        }
        for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next) {
            XmlAttribute a;
            a.name = qualified_name(attr->ns != nullptr ? attr->ns->prefix : nullptr, attr->name);
            if (!is_xml_name(a.name)) {
                return std::unexpected(parse_error(line, "'" + a.name + "' is not an XML name"));
            }
            // A new resolver for each attribute restarts the per-value budget, while
            // `document_entity_bytes_` carries the total on.
            ValueResolver resolver(node->doc, document_entity_bytes_);
            const xmlNode* only = attr->children;
            if (only != nullptr && only->next == nullptr && only->type == XML_TEXT_NODE &&
                only->content != nullptr) {
                a.value = reinterpret_cast<const char*>(only->content);
                out.push_back(std::move(a));
                continue;
            }
            // For `a&e;b` the parts are text `a`, a reference to `e`, and text `b`, joined in
            // order. No parts give an empty value.
            for (xmlNodePtr part = attr->children; part != nullptr; part = part->next) {
                if (part->type == XML_TEXT_NODE) {
                    if (part->content != nullptr) {
                        a.value += reinterpret_cast<const char*>(part->content);
                    }
                } else if (part->type == XML_ENTITY_REF_NODE) {
                    const std::string_view name(reinterpret_cast<const char*>(part->name));
                    if (auto ok = resolver.reference(name, a.value); !ok) {
                        return std::unexpected(parse_error(line, ok.error()));
                    }
                }
            }
            out.push_back(std::move(a));
        }
        return {};
    }

    PassResult parser_failure() const {
        if (!failure_.set) {
            return {
                std::unexpected(parse_error(line_of_end(text_), "the document is not well-formed")),
                {}};
        }
        const long line = failure_.line > 0 ? failure_.line : 1;
        const std::size_t at = xml::offset_of(text_, failure_.line, failure_.column);
        // The values follow the field order of `FailureContext`; `str1` and `str2` have the same
        // type, so a swap would compile unnoticed.
        const xml::FailureContext context{
            failure_.code,     at, failure_.message, failure_.str1, failure_.str2, failure_.place,
            failure_.innermost};
        xml::Diagnosis d = xml::diagnose(text_, context);
        if (!d.blank_ranges.empty()) {
            return {std::unexpected(parse_error(line, d.reason)), std::move(d.blank_ranges)};
        }
        // The end of the input comes first, then a position the diagnosis found, then the parser's
        // own line.
        const long reported =
            d.at_end ? line_of_end(text_) : (d.offset ? line_at(text_, *d.offset) : line);
        return {std::unexpected(parse_error(reported, d.reason)), {}};
    }

    std::string_view text_;
    XmlDocument doc_;
    // Indexes into `doc_.elements` of the elements still open, outermost first.
    std::vector<std::size_t> open_;
    std::size_t document_entity_bytes_ = 0;
    ParserFailure failure_;
};

}  // namespace

std::expected<XmlDocument, SvgError> parse_document(std::string_view bytes) {
    // Dropping the byte order mark first means that indexes and offsets count from the text after
    // it.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    // Inkscape's compressed SVG (.svgz) is gzip: its first bytes are no
    // text, so say what it is and how to get the text.
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\x1F\x8B") {
        // Must come before the UTF-8 check, which would stop at the second byte with a message
        // about encoding.
        return std::unexpected(parse_error(
            1,
            "the document is gzip-compressed (a .svgz file): unpack it (gunzip -c "
            "drawing.svgz > drawing.svg) or save it as plain SVG in the drawing program, "
            "and import that"));
    }
    if (auto bad = utf8_error(bytes)) {
        return std::unexpected(parse_error(1, "the document is not UTF-8: " + *bad));
    }
    // `xmlReaderForMemory` takes the length as an `int`.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::unexpected(
            parse_error(1, "the document is larger than " + std::to_string(INT_MAX) + " bytes"));
    }
    prepare_libxml();
    std::string patched;
    std::string_view text = bytes;
    // Each retry blanks white space the parser refused before or after the
    // root; one before and one after are the most a document can need.
    for (int pass = 0;; ++pass) {
        PassResult result = DocumentBuilder(text).run();
        // Passes 0 and 1 may lead to a retry; pass 2 returns whatever it got, so the loop ends
        // after three.
        if (result.document || result.blank_ranges.empty() || pass == 2) {
            return std::move(result.document);
        }
        // Copied only once, so that the second retry keeps the blanks of the first.
        if (patched.empty()) {
            patched.assign(bytes);
        }
        for (const auto& [from, to] : result.blank_ranges) {
            // Each byte becomes one space, so a three-byte character becomes three, and offsets
            // and line numbers stay valid.
            std::fill(patched.begin() + static_cast<std::ptrdiff_t>(from),
                      patched.begin() + static_cast<std::ptrdiff_t>(to), ' ');
        }
        text = patched;
    }
}

}  // namespace lib_svg
