// parse_document against a bare pull-parser loop over the same bytes, and
// write_svg_number against std::to_chars.

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "lib_svg/number.hpp"
#include "lib_svg/xml_document.hpp"

namespace {

// About 10 MB of groups and paths with a few attributes each, as drawing
// programs write them.
const std::string& large_document() {
    // Built once, on the first call. Both parser benchmarks fetch it before their timed loop, so
    // generating the text is not measured.
    static const std::string text = [] {
        std::string s =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" width=\"210mm\" "
            "height=\"297mm\" viewBox=\"0 0 210 297\">\n";
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> coord(0, 200);
        int n = 0;
        // The size is tested between groups, so the text ends slightly above 10 MB with its last
        // group closed.
        while (s.size() < 10'000'000) {
            s += "<g id=\"layer" + std::to_string(n) + "\" inkscape:label=\"Layer " +
                 std::to_string(n) + "\" transform=\"translate(1,2)\">\n";
            for (int k = 0; k < 20; ++k) {
                // Combining the group and path counters keeps each id unique, such as p3_7.
                s += "  <path id=\"p" + std::to_string(n) + "_" + std::to_string(k) +
                     "\" style=\"fill:none;stroke:#000000;stroke-width:0.26\" d=\"M ";
                for (int j = 0; j < 6; ++j) {
                    lib_svg::write_svg_number(s, coord(rng));
                    s += ',';
                    lib_svg::write_svg_number(s, coord(rng));
                    s += j == 0 ? " C " : " ";
                }
                s += "Z\"/>\n";
            }
            s += "</g>\n";
            ++n;
        }
        return s + "</svg>\n";
    }();
    return text;
}

void BM_ParseDocument(benchmark::State& state) {
    const std::string& text = large_document();
    for (auto _ : state) {
        auto doc = lib_svg::parse_document(text);
        if (!doc) {
            // SkipWithError does not leave the loop by itself, so the break has to follow.
            state.SkipWithError(doc.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(doc->elements.size());
    }
    // Turns the time into bytes per second, which makes the figure directly comparable with
    // BM_BareTextReader.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// Pins the run to one pass over the text instead of letting the library choose a count, so the
// time is a single sample.
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareTextReader(benchmark::State& state) {
    const std::string& text = large_document();
    for (auto _ : state) {
        // The reader only moves forward, so each iteration needs a new one. The length parameter
        // is an int, which the roughly 10 MB text fits easily.
        xmlTextReaderPtr r = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                                "UTF-8", XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
        int nodes = 0;
        while (xmlTextReaderRead(r) == 1) {
            // Counts end tags and whitespace nodes too, but not attributes, so this number differs
            // from the element count of parse_document.
            ++nodes;
        }
        xmlFreeTextReader(r);
        benchmark::DoNotOptimize(nodes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareTextReader)->Unit(benchmark::kMillisecond)->Iterations(1);

// Both number benchmarks format this same seeded list of a million values, so their times can be
// compared.
const std::vector<double>& values() {
    static const std::vector<double> v = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> d(-1000, 1000);
        std::vector<double> out(1'000'000);
        for (double& x : out) {
            x = d(rng);
        }
        return out;
    }();
    return v;
}

void BM_WriteSvgNumber(benchmark::State& state) {
    std::string out;
    // Leaves 32 bytes per value, separator included. clear() keeps the capacity in practice, so
    // later iterations do not pay for growing the string.
    out.reserve(32'000'000);
    for (auto _ : state) {
        out.clear();
        for (double x : values()) {
            lib_svg::write_svg_number(out, x);
            out += ' ';
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_WriteSvgNumber)->Unit(benchmark::kMillisecond);

void BM_ToChars(benchmark::State& state) {
    std::string out;
    out.reserve(32'000'000);
    // The shortest form of a double takes at most 24 characters, so 32 are enough.
    char buf[32];
    for (auto _ : state) {
        out.clear();
        for (double x : values()) {
            // Without a format or precision, to_chars writes the shortest text that reads back as
            // the same double. It adds no terminating null, so the append goes by r.ptr.
            const auto r = std::to_chars(buf, buf + sizeof buf, x);
            out.append(buf, r.ptr);
            out += ' ';
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ToChars)->Unit(benchmark::kMillisecond);

}  // namespace
