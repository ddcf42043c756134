/*
 * Rewords libxml2's fatal errors: `diagnose` switches on the error code, rescans the text near the
 * parser's position where needed, and returns a reason with a place. The place takes three forms:
 * a byte offset (`found`), the end of the input (`at_end`), or neither (`kept`), which leaves the
 * parser's message and line standing. `outside_root` can also return ranges of Unicode white
 * space, which ask the caller to blank them and parse again. Nothing is stored between calls, so
 * the answer depends on the text and the context alone.
 */
#include "xml/outside_root.hpp"

#include <libxml/xmlerror.h>

#include "lib_base/unicode.hpp"

namespace lib_svg::xml {
namespace {

constexpr std::string_view kNameEnd = " \t\r\n/>";

bool starts_with(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.substr(at).starts_with(prefix);
}

// Takes the bytes from `at` up to the first stop character, or to the end of the text when none
// follows. The result is empty when `at` is itself on a stop character.
std::string token(std::string_view text, std::size_t at, std::string_view stop) {
    const std::size_t end = text.find_first_of(stop, at);
    return std::string(text.substr(at, (end == std::string_view::npos ? text.size() : end) - at));
}

Diagnosis found(std::string reason, std::size_t offset) {
    Diagnosis d;
    d.reason = std::move(reason);
    d.offset = offset;
    return d;
}

Diagnosis at_end(std::string reason) {
    Diagnosis d;
    d.reason = std::move(reason);
    d.at_end = true;
    return d;
}

// With neither `offset` nor `at_end` set, the caller falls back on the line the parser reported.
Diagnosis kept(const FailureContext& f) {
    Diagnosis d;
    d.reason = f.message;
    return d;
}

std::string syntax_error(std::string_view what) {
    return "syntax error: " + std::string(what);
}

// `lt` must be the position of the `<` in `</`: the name starts two bytes on, so `</g >` is quoted
// as `</g>`.
Diagnosis close_tag_without_open(std::string_view text, std::size_t lt) {
    return found("ill-formed document: close tag `</" + token(text, lt + 2, " \t\r\n>") +
                     ">` does not match any open tag",
                 lt);
}

bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads what lies outside the root from the parser's position on: white
// space, comments and processing instructions are allowed there, anything
// else is named.
Diagnosis outside_root(std::string_view text, const FailureContext& f) {
    const bool before = f.place == Place::BeforeRoot;
    // Half-open byte ranges: a two-byte space at 5 is stored as (5, 7).
    std::vector<std::pair<std::size_t, std::size_t>> blanks;
    std::size_t pos = f.offset;
    for (;;) {
        while (pos < text.size()) {
            if (is_xml_space(text[pos])) {
                ++pos;
                continue;
            }
            // Only characters beyond XML's own four blanks get here. Bytes that do not decode end
            // the run like ordinary text.
            const auto d = lib_base::unicode::decode_utf8(text, pos);
            if (!d || !lib_base::unicode::is_white_space(d->code_point)) {
                break;
            }
            blanks.emplace_back(pos, pos + d->length);
            pos += d->length;
        }
        if (pos >= text.size()) {
            if (before) {
                return at_end("the root element is missing");
            }
            // Only white space, comments and processing instructions were left after the root. If
            // `blanks` is empty this equals `kept`; otherwise the ranges ask for another parse.
            Diagnosis d;
            d.reason = f.message;
            d.blank_ranges = std::move(blanks);
            return d;
        }
        if (starts_with(text, pos, "<!--")) {
            // Searching from `pos + 4` keeps the dashes of the opening from closing the comment:
            // `<!-->` is still open.
            const std::size_t end = text.find("-->", pos + 4);
            if (end == std::string_view::npos) {
                return at_end(
                    syntax_error("comment not closed: `-->` not found before end of input"));
            }
            pos = end + 3;
            continue;
        }
        if (starts_with(text, pos, "<?")) {
            const std::size_t end = text.find("?>", pos + 2);
            if (end == std::string_view::npos) {
                return at_end(syntax_error(
                    "processing instruction not closed: `?>` not found before end of input"));
            }
            pos = end + 2;
            continue;
        }
        // Must come before the `<!` test below, which would take a CDATA section for a
        // declaration.
        if (starts_with(text, pos, "<![CDATA[") || text[pos] == '&') {
            return found("content outside the root element", pos);
        }
        if (starts_with(text, pos, "</")) {
            return close_tag_without_open(text, pos);
        }
        if (text[pos] == '<') {
            const bool markup = starts_with(text, pos, "<!");
            if (!before && !markup) {
                return found("a second root element", pos);
            }
            // The root (or the DOCTYPE) follows: the parser only stumbled
            // on white space of its own rules.
            if (!blanks.empty()) {
                Diagnosis d;
                d.reason = f.message;
                d.blank_ranges = std::move(blanks);
                return d;
            }
            return kept(f);
        }
        // Blanks collected so far are dropped, because blanking them would not cure stray text.
        return found("text outside the root element", pos);
    }
}

// A repeated attribute: the byte positions, inside the tag, of the second
// and of the first occurrence of its name.
Diagnosis duplicated_attribute(std::string_view text, const FailureContext& f) {
    // Steps back from the parser's position to the `<` of the tag. For an empty text `size() - 1`
    // wraps to the largest value and `rfind` still finds nothing.
    const std::size_t lt = text.rfind('<', f.offset < text.size() ? f.offset : text.size() - 1);
    if (lt == std::string_view::npos) {
        return kept(f);
    }
    // Positions count from the `<`, which is 0: in `<a x="1" x="2">` the two `x` are at 3 and 9.
    std::vector<std::size_t> seen;
    std::size_t pos = text.find_first_of(kNameEnd, lt + 1);
    while (pos != std::string_view::npos && pos < text.size()) {
        while (pos < text.size() && is_xml_space(text[pos])) {
            ++pos;
        }
        if (pos >= text.size() || text[pos] == '/' || text[pos] == '>') {
            break;
        }
        const std::size_t name_start = pos;
        const std::string name = token(text, pos, " \t\r\n=/>");
        pos += name.size();
        if (name == f.str1) {
            seen.push_back(name_start - lt);
        }
        while (pos < text.size() && (is_xml_space(text[pos]) || text[pos] == '=')) {
            ++pos;
        }
        if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\'')) {
            break;
        }
        // Jumping to the matching quote keeps a `>`, a `/` or the other kind of quote inside a
        // value from ending the scan.
        const std::size_t close = text.find(text[pos], pos + 1);
        if (close == std::string_view::npos) {
            break;
        }
        pos = close + 1;
    }
    if (seen.size() < 2) {
        return kept(f);
    }
    return found("position " + std::to_string(seen[1]) +
                     ": duplicated attribute, previous declaration at position " +
                     std::to_string(seen[0]),
                 lt);
}

}  // namespace

Diagnosis diagnose(std::string_view text, const FailureContext& f) {
    const bool end_of_input = f.offset >= text.size();
    switch (f.code) {
        case XML_ERR_DOCUMENT_EMPTY:
        case XML_ERR_DOCUMENT_END:
            // Inside the root the parser only gives up at the end of the input
            // (possibly before trailing white space it has not read).
            if (f.place == Place::InsideRoot) {
                // An open CDATA section swallows the end tags after it, so it is named before the
                // element.
                const std::size_t cdata = text.rfind("<![CDATA[");
                if (cdata != std::string_view::npos &&
                    text.find("]]>", cdata) == std::string_view::npos) {
                    return at_end(
                        syntax_error("CDATA not closed: `]]>` not found before end of input"));
                }
                return at_end("element " + f.innermost + " is not closed");
            }
            return outside_root(text, f);
        case XML_ERR_NAME_REQUIRED:
            // This code covers several faults, so the message text tells a bad element name from a
            // bad attribute name; other wordings are kept.
            if (f.offset < text.size() && f.message.starts_with("StartTag")) {
                if (text[f.offset] == '/' && f.offset > 0 && text[f.offset - 1] == '<') {
                    return close_tag_without_open(text, f.offset - 1);
                }
                return found("'" + token(text, f.offset, kNameEnd) + "' is not an XML name",
                             f.offset);
            }
            if (f.offset < text.size() && f.message.find("attribute name") != std::string::npos) {
                // With `=` among the stops, `1x="2"` is quoted as `1x`.
                return found("'" + token(text, f.offset, " \t\r\n=/>") + "' is not an XML name",
                             f.offset);
            }
            return kept(f);
        case XML_ERR_ATTRIBUTE_REDEFINED:
            return duplicated_attribute(text, f);
        case XML_ERR_COMMENT_NOT_FINISHED:
            return at_end(syntax_error("comment not closed: `-->` not found before end of input"));
        case XML_ERR_PI_NOT_FINISHED:
            return at_end(syntax_error(
                "processing instruction not closed: `?>` not found before end of input"));
        case XML_ERR_XMLDECL_NOT_FINISHED:
            return at_end(
                syntax_error("XML declaration not closed: `?>` not found before end of input"));
        case XML_ERR_DOCTYPE_NOT_FINISHED:
            // Before the end of the input the same code means that something other than `>` stood
            // there, and the parser's message stays.
            if (end_of_input) {
                return at_end(
                    syntax_error("DOCTYPE not closed: `>` not found before end of input"));
            }
            return kept(f);
        case XML_ERR_GT_REQUIRED:
            if (end_of_input) {
                return at_end(syntax_error("tag not closed: `>` not found before end of input"));
            }
            return kept(f);
        case XML_ERR_ATTRIBUTE_NOT_FINISHED:
            if (end_of_input) {
                // Looks for the quote that opened the value after the last `=`: for `<a b='x` that
                // is position 5, and `'` is the quote named. Without an `=`, `q` starts at the end
                // and the parser's message is kept.
                const std::size_t eq = text.rfind('=');
                std::size_t q = eq == std::string_view::npos ? text.size() : eq + 1;
                while (q < text.size() && is_xml_space(text[q])) {
                    ++q;
                }
                if (q < text.size() && (text[q] == '"' || text[q] == '\'')) {
                    return at_end(syntax_error(std::string("attribute value not closed: `") +
                                               text[q] + "` not found before end of input"));
                }
            }
            return kept(f);
        case XML_ERR_TAG_NAME_MISMATCH:
            return found("ill-formed document: expected `</" + f.str1 + ">`, but `</" + f.str2 +
                             ">` was found",
                         f.offset);
        case XML_ERR_ENTITY_LOOP:
            return found("too many nested entities in an attribute value", f.offset);
        default:
            return kept(f);
    }
}

}  // namespace lib_svg::xml
