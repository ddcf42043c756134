// Placing the blocks that INSERT entities name. A block is converted once,
// in its own frame, the first time an INSERT names it, with the INSERTs it
// holds noted rather than placed; every placing then copies its pieces
// through the INSERT's transform, and those of the blocks it inserts
// through the transforms composed. The vertices a placing adds are known
// before it starts, so the budget is checked before anything is copied.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib_base/unicode.hpp"
#include "lib_polygon/fitted_path.hpp"
#include "loader/dxf_entities.hpp"
#include "loader/dxf_plane.hpp"
#include "rid_uri/loader/dxf_import.hpp"

namespace rid_uri::loader {
namespace {

using lib_polygon::EdgeArc;
using lib_polygon::FittedPath;
using lib_polygon::Vec2;

using Result = std::expected<void, std::string>;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

constexpr std::uint64_t kBudgetVertices = kDxfInsertBudgetBytes / kDxfBytesPerPlacedVertex;

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return out;
}

// A value of the INSERT: the default when there is none, a refusal when it
// does not read.
[[nodiscard]] std::expected<double, std::string> value_of(const DxfEntity& e, std::int32_t code,
                                                          double fallback) {
    const auto text = e.first_value(code);
    if (!text) {
        return fallback;
    }
    const auto value = parse_dxf_float(*text);
    if (!value) {
        return std::unexpected("group " + std::to_string(code) + " holds '" +
                               std::string(lib_base::unicode::trim_white_space(*text)) +
                               "', which is not a number");
    }
    return *value;
}

// An INSERT's groups: the block it names, where and how its copies lie.
struct Insert {
    std::string block;  // upper case
    std::string shown;  // as written
    Vec2 at;            // mm
    double scale_x = 1;
    double scale_y = 1;
    double rotation = 0;  // radians
    std::uint64_t columns = 1;
    std::uint64_t rows = 1;
    Vec2 spacing;  // mm
    // Where the INSERT's own coordinate system (its extrusion) lies in the
    // plan; none for the plan's own.
    std::optional<DxfAffine> plane;

    std::uint64_t copies() const { return columns * rows; }
};

[[nodiscard]] std::expected<Insert, std::string> read_insert(const DxfEntity& e, double scale) {
    Insert out;
    out.shown = std::string(lib_base::unicode::trim_white_space(e.first_value(2).value_or("")));
    out.block = upper_ascii(out.shown);
    double* const targets[] = {&out.at.x,     &out.at.y,      &out.scale_x,  &out.scale_y,
                               &out.rotation, &out.spacing.x, &out.spacing.y};
    const std::int32_t codes[] = {10, 20, 41, 42, 50, 44, 45};
    const double defaults[] = {0, 0, 1, 1, 0, 0, 0};
    for (std::size_t k = 0; k < std::size(codes); ++k) {
        auto value = value_of(e, codes[k], defaults[k]);
        if (!value) {
            return std::unexpected(std::move(value.error()));
        }
        *targets[k] = *value;
    }
    // Lengths are scaled and checked; scales and angles are not lengths.
    for (double* length : {&out.at.x, &out.at.y, &out.spacing.x, &out.spacing.y}) {
        auto mm = checked_mm(*length * scale);
        if (!mm) {
            return std::unexpected(std::move(mm.error()));
        }
        *length = *mm;
    }
    for (const double factor : {out.scale_x, out.scale_y}) {
        if (!std::isfinite(factor)) {
            return std::unexpected("INSERT scale " + std::to_string(factor) + " is not finite");
        }
    }
    out.rotation = std::isfinite(out.rotation) ? out.rotation * kRadiansPerDegree : 0.0;
    out.columns = static_cast<std::uint64_t>(std::max(1, e.int_value(70, 1)));
    out.rows = static_cast<std::uint64_t>(std::max(1, e.int_value(71, 1)));
    auto plane = dxf_entity_plane(e, scale);
    if (!plane) {
        return std::unexpected(std::move(plane.error()));
    }
    out.plane = *plane;
    return out;
}

// The map of one copy of the INSERT's array: block point p (mm) to
// at + R·(column·spacing.x, row·spacing.y) + R·S·(p − base) in the
// INSERT's own plane, then that plane into the plan.
DxfAffine copy_map(const Insert& insert, Vec2 base, std::uint64_t column, std::uint64_t row) {
    const double cos_r = std::cos(insert.rotation);
    const double sin_r = std::sin(insert.rotation);
    DxfAffine m{cos_r * insert.scale_x,
                sin_r * insert.scale_x,
                -sin_r * insert.scale_y,
                cos_r * insert.scale_y,
                0,
                0};
    const Vec2 offset{static_cast<double>(column) * insert.spacing.x,
                      static_cast<double>(row) * insert.spacing.y};
    const Vec2 moved = DxfAffine{cos_r, sin_r, -sin_r, cos_r, 0, 0}.apply(offset);
    const Vec2 based = m.apply(base);
    m.e = insert.at.x + moved.x - based.x;
    m.f = insert.at.y + moved.y - based.y;
    return insert.plane ? compose(*insert.plane, m) : m;
}

// The sum a · b, or the most a uint64_t holds.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) {
        return UINT64_MAX;
    }
    return a * b;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

}  // namespace

struct DxfInserts::State {
    struct Converted;
    // An INSERT inside a block, with its layer and the block it names (none
    // when the drawing does not define it).
    struct Nested {
        Insert insert;
        std::string layer;
        const Converted* block = nullptr;
    };
    // A block in its own frame: its pieces (with their own layers), the
    // INSERTs among its entities, its base point, and the vertices one
    // placing of it adds, the nested blocks' included.
    struct Converted {
        DxfGeometry own;
        std::vector<Nested> nested;
        Vec2 base;
        std::uint64_t vertices = 0;
        // The longest chain of INSERTs within it, itself counted.
        std::size_t height = 1;
        bool done = false;
    };

    const DxfBlocks& blocks;
    double scale;
    lib_polygon::TessellationBudget& budget;
    std::unordered_map<std::string, Converted> converted;
    // Vertices placed so far, against the budget.
    std::uint64_t placed_vertices = 0;

    State(const DxfBlocks& b, double s, lib_polygon::TessellationBudget& t)
        : blocks(b), scale(s), budget(t) {}

    // The block converted, or none when the drawing does not define it.
    // `depth` counts the INSERTs that lead to it.
    std::expected<const Converted*, std::string> convert(const Insert& insert, std::size_t depth) {
        const auto found = blocks.find(insert.block);
        if (found == blocks.end()) {
            return nullptr;
        }
        auto [entry, fresh] = converted.try_emplace(insert.block);
        Converted& block = entry->second;
        if (!fresh) {
            if (!block.done) {
                return std::unexpected(nesting_refusal(insert));
            }
            return &block;
        }
        if (depth > kDxfMaxInsertDepth) {
            return std::unexpected(nesting_refusal(insert));
        }
        const DxfEntity& header = found->second.header;
        for (auto [code, target] : {std::pair{10, &block.base.x}, std::pair{20, &block.base.y}}) {
            auto raw = value_of(header, code, 0.0);
            if (!raw) {
                return std::unexpected(std::move(raw.error()));
            }
            auto mm = checked_mm(*raw * scale);
            if (!mm) {
                return std::unexpected(std::move(mm.error()));
            }
            *target = *mm;
        }
        auto walked = convert_entities(
            found->second.entities, scale, budget, block.own,
            [&](const DxfEntity& e, std::string layer) -> Result {
                auto nested = read_insert(e, scale);
                if (!nested) {
                    return std::unexpected(std::move(nested.error()));
                }
                auto child = convert(*nested, depth + 1);
                if (!child) {
                    return std::unexpected(std::move(child.error()));
                }
                block.nested.push_back({std::move(*nested), std::move(layer), *child});
                return {};
            });
        if (!walked) {
            return std::unexpected("block '" + insert.shown + "': " + std::move(walked.error()));
        }
        block.vertices = own_vertices(block.own);
        for (const Nested& n : block.nested) {
            if (n.block != nullptr) {
                block.vertices = saturating_sum(
                    block.vertices, saturating_product(n.insert.copies(), n.block->vertices));
                block.height = std::max(block.height, n.block->height + 1);
            }
        }
        // Blocks converted apart may still stack deeper than converting
        // them from the top would find.
        if (block.height > kDxfMaxInsertDepth) {
            return std::unexpected(nesting_refusal(insert));
        }
        block.done = true;
        return &block;
    }

    static std::string nesting_refusal(const Insert& insert) {
        return "blocks nest deeper than " + std::to_string(kDxfMaxInsertDepth) +
               " INSERTs (block '" + insert.shown + "' may insert itself)";
    }

    static std::uint64_t own_vertices(const DxfGeometry& g) {
        std::uint64_t n = 2 * static_cast<std::uint64_t>(g.lines.size());
        for (const DxfPath& p : g.paths) {
            n += p.path.vertices.size();
        }
        return n;
    }

    // Appends the block's pieces through `m`, and its nested blocks'.
    Result place(const Converted& block, const DxfAffine& m, const std::string& layer,
                 DxfGeometry& out) {
        const auto layer_of = [&](const std::string& own) {
            return own.empty() || own == kDefaultLayer ? layer : own;
        };
        for (const DxfLine& line : block.own.lines) {
            auto p = placed_point(m, {line.x1, line.y1});
            if (!p) {
                return std::unexpected(std::move(p.error()));
            }
            auto q = placed_point(m, {line.x2, line.y2});
            if (!q) {
                return std::unexpected(std::move(q.error()));
            }
            out.lines.push_back({p->x, p->y, q->x, q->y, layer_of(line.layer)});
        }
        for (const DxfPath& path : block.own.paths) {
            auto mapped = map_dxf_path(path.path, m, budget);
            if (!mapped) {
                return std::unexpected(std::move(mapped.error()));
            }
            out.paths.push_back({std::move(*mapped), path.closed, layer_of(path.layer)});
        }
        out.zero_sweep_arcs += block.own.zero_sweep_arcs;
        out.fit_point_splines += block.own.fit_point_splines;
        out.text_entities += block.own.text_entities;
        for (const auto& [kind, count] : block.own.unread_entities) {
            out.unread_entities[kind] += count;
        }
        for (const Nested& n : block.nested) {
            if (n.block == nullptr) {
                note_unknown(n.insert, out);
                continue;
            }
            const std::string nested_layer = layer_of(n.layer);
            for (std::uint64_t row = 0; row < n.insert.rows; ++row) {
                for (std::uint64_t column = 0; column < n.insert.columns; ++column) {
                    const DxfAffine copy =
                        compose(m, copy_map(n.insert, n.block->base, column, row));
                    if (auto done = place(*n.block, copy, nested_layer, out); !done) {
                        return done;
                    }
                }
            }
        }
        return {};
    }

    void note_unknown(const Insert& insert, DxfGeometry& out) {
        constexpr std::size_t kNamed = 3;
        ++out.unknown_inserts;
        if (out.unknown_blocks.size() < kNamed &&
            std::find(out.unknown_blocks.begin(), out.unknown_blocks.end(), insert.shown) ==
                out.unknown_blocks.end()) {
            out.unknown_blocks.push_back(insert.shown);
        }
    }

    static constexpr std::string_view kDefaultLayer = "0";
};

DxfInserts::DxfInserts(const DxfBlocks& blocks, double scale,
                       lib_polygon::TessellationBudget& budget)
    : state_(std::make_unique<State>(blocks, scale, budget)) {}

DxfInserts::~DxfInserts() = default;

std::expected<void, std::string> DxfInserts::place(const DxfEntity& e, const std::string& layer,
                                                   DxfGeometry& out) {
    auto insert = read_insert(e, state_->scale);
    if (!insert) {
        return std::unexpected(std::move(insert.error()));
    }
    auto block = state_->convert(*insert, 1);
    if (!block) {
        return std::unexpected(std::move(block.error()));
    }
    if (*block == nullptr) {
        state_->note_unknown(*insert, out);
        return {};
    }
    if (insert->scale_x == 0.0 || insert->scale_y == 0.0) {
        // A scale of zero flattens the block to a line or a point.
        return {};
    }
    const std::uint64_t adds = saturating_product(insert->copies(), (*block)->vertices);
    const std::uint64_t left = kBudgetVertices - std::min(kBudgetVertices, state_->placed_vertices);
    if (adds > left) {
        constexpr double kMiB = 1024.0 * 1024.0;
        return std::unexpected(
            "block '" + insert->shown + "' placed " + std::to_string(insert->copies()) +
            (insert->copies() == 1 ? " time" : " times") + " would need about " +
            std::to_string(static_cast<std::uint64_t>(
                std::ceil(static_cast<double>(adds) *
                          static_cast<double>(kDxfBytesPerPlacedVertex) / kMiB))) +
            " MiB, beyond the drawing's budget of " + std::to_string(kDxfInsertBudgetBytes >> 20) +
            " MiB for the pieces of its blocks; explode fewer copies into the drawing");
    }
    state_->placed_vertices += adds;
    for (std::uint64_t row = 0; row < insert->rows; ++row) {
        for (std::uint64_t column = 0; column < insert->columns; ++column) {
            const DxfAffine copy = copy_map(*insert, (*block)->base, column, row);
            if (auto done = state_->place(**block, copy, layer, out); !done) {
                return done;
            }
        }
    }
    return {};
}

}  // namespace rid_uri::loader
