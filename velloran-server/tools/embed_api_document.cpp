// Build step of the server: turns the API document's source file (indented
// JSON, kept readable for review) into a C++ source holding the compact
// text the server serves, members in their written order and non-ASCII
// characters unescaped. Refuses, and so fails the build on, a file that is
// not one JSON object.
//
// Usage: embed_api_document <api_document.json> <output.cpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: embed_api_document <api_document.json> <output.cpp>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto document = nlohmann::ordered_json::parse(source, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        std::fprintf(stderr, "%s is not a JSON object\n", argv[1]);
        return 1;
    }
    const std::string text = document.dump();

    std::string out =
        "// Generated from api_document.json by embed_api_document; do not edit.\n"
        "#include <cstddef>\n\n"
        "namespace velloran_server::server::detail {\n\n"
        "extern const unsigned char kApiDocument[];\n"
        "extern const std::size_t kApiDocumentSize;\n\n"
        "const unsigned char kApiDocument[] = {";
    for (size_t i = 0; i < text.size(); ++i) {
        out += (i % 24 == 0) ? "\n    " : " ";
        out += std::to_string(static_cast<unsigned char>(text[i]));
        out += ',';
    }
    out += "\n};\nconst std::size_t kApiDocumentSize = " + std::to_string(text.size()) +
           ";\n\n}  // namespace velloran_server::server::detail\n";

    const std::string temporary = std::string(argv[2]) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out;
        if (!file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "cannot move %s into place\n", temporary.c_str());
        return 1;
    }
    return 0;
}
