#pragma once
// The live preview of a toolpath while a run plans it: the moves planned so
// far in shared, immutable blocks. Each preview holds its predecessor's
// blocks and adds one block of the moves planned since, so publishing one
// costs the new moves, not the whole segment; a reader that needs one list
// joins them (`flatten`), on its own thread and only when it asks.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rid_uri/toolpath/plan/toolpath.hpp"

namespace rid_uri::generation {

struct ToolpathPreview {
    using Block = std::shared_ptr<const std::vector<toolpath::plan::ToolMove>>;

    // The moves in order, block after block, every block shared with the
    // later previews of the run and never changed.
    std::vector<Block> blocks;
    // The newest move, kept out of the blocks: the planner may still extend
    // it (a collinear cut merged into it).
    std::optional<toolpath::plan::ToolMove> tail;
    // The kind byte of the merged toolpath (0 spindle, 1 laser, 2 drag).
    uint8_t kind = 0;

    uint64_t move_count() const;
    // The moves joined into one toolpath with the kind byte, no spans,
    // collisions or intrusions and no pass: the merged toolpath the preview
    // stands for.
    toolpath::plan::Toolpath flatten() const;
};

using SharedPreview = std::shared_ptr<const ToolpathPreview>;

// Builds a run segment's previews: the earlier segments' moves once, as one
// block, then, at each preview, one block of the moves appended since the
// last. The move list handed in must only grow, its last move being the only
// one that may change between previews.
class PreviewBlocks {
  public:
    // `before`: the moves of the segments planned before this one (the
    // merged toolpath's prefix); `kind`: the kind byte the preview carries.
    PreviewBlocks(std::vector<toolpath::plan::ToolMove> before, uint8_t kind);

    // A preview of `before` followed by `moves`.
    SharedPreview next(const std::vector<toolpath::plan::ToolMove>& moves);

  private:
    std::vector<ToolpathPreview::Block> blocks_;
    // How many of the segment's moves the blocks hold.
    size_t sealed_ = 0;
    uint8_t kind_ = 0;
};

}  // namespace rid_uri::generation
