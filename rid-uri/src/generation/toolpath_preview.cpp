/*
 * Serves a growing move list as snapshots that share immutable blocks, so each new snapshot copies
 * only the moves not yet in a block, plus the last one.
 */
#include "rid_uri/generation/toolpath_preview.hpp"

#include <cassert>
#include <utility>

namespace rid_uri::generation {

using toolpath::plan::ToolMove;
using toolpath::plan::Toolpath;

uint64_t ToolpathPreview::move_count() const {
    uint64_t count = tail ? 1 : 0;
    for (const Block& block : blocks) {
        count += block->size();
    }
    return count;
}

Toolpath ToolpathPreview::flatten() const {
    Toolpath out;
    out.kind = kind;
    // Counts the tail too, so the appends below never reallocate.
    out.moves.reserve(move_count());
    for (const Block& block : blocks) {
        out.moves.insert(out.moves.end(), block->begin(), block->end());
    }
    if (tail) {
        out.moves.push_back(*tail);
    }
    return out;
}

PreviewBlocks::PreviewBlocks(std::vector<ToolMove> before, uint8_t kind) : kind_(kind) {
    // These moves precede the list given to next() and are not counted in sealed_.
    if (!before.empty()) {
        blocks_.push_back(std::make_shared<const std::vector<ToolMove>>(std::move(before)));
    }
}

SharedPreview PreviewBlocks::next(const std::vector<ToolMove>& moves) {
    assert(sealed_ <= moves.size());  // the list only grows
    // The last move stays out of the blocks and is copied afresh each call, so it may still
    // change. With sealed_ 3 and 6 moves, moves 3 and 4 form a block, sealed_ becomes 5 and move 5
    // is the tail.
    const size_t fixed = moves.empty() ? 0 : moves.size() - 1;
    if (fixed > sealed_) {
        blocks_.push_back(std::make_shared<const std::vector<ToolMove>>(
            moves.begin() + static_cast<std::ptrdiff_t>(sealed_),
            moves.begin() + static_cast<std::ptrdiff_t>(fixed)));
        sealed_ = fixed;
    }
    auto preview = std::make_shared<ToolpathPreview>();
    preview->blocks = blocks_;
    if (!moves.empty()) {
        preview->tail = moves.back();
    }
    preview->kind = kind_;
    return preview;
}

}  // namespace rid_uri::generation
