#pragma once
// The zigzag chaining step alone, for the benchmark that sets it against a
// scan of every remaining piece.

#include <vector>

#include "rid_uri/error.hpp"
#include "rid_uri/operation/pocket/clearing/line_clearing.hpp"
#include "rid_uri/toolpath/plan/seg.hpp"

namespace rid_uri::operation::pocket::clearing {

// Sorted pieces chained by nearest end point through the end-point grid.
[[nodiscard]] CamResult<std::vector<toolpath::plan::CuttingPath>> chain_scan_pieces(
    const std::vector<ScanPiece>& pieces);

}  // namespace rid_uri::operation::pocket::clearing
