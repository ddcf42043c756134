#pragma once
// The union of level moves as one volume: moves that hold the same cells in
// every layer of one range are, in those layers, the XY cells of their rows
// repeated. Their rows are drawn once into tiles of 16 × 16
// cells, one bit a cell, so that a walk asks one volume whose answers are
// bit tests instead of asking every move that reaches a leaf for each of
// its rows: the union's cost is that of the rows drawn and of the leaves it
// changes, not of the moves times the leaves each crosses.
//
// Read-only once drawn: several threads may ask it at once.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lib_voxel/volume.hpp"
#include "lib_voxel/volume_query.hpp"
#include "lib_voxel/voxel_box.hpp"

namespace lib_voxel {

class LevelFootprint final : public Volume {
  public:
    // The layers of a query's reach that its volume meets alike: the cells
    // of the query there are its cells of one layer repeated. None when it
    // meets none alike.
    static std::optional<LayerRange> level_layers(const VolumeQuery& query);

    // An empty union over `layers`, whose tiles start at x ≡ align_x and
    // y ≡ align_y (mod 16), able to hold cells within `area` (z unused).
    LevelFootprint(const VoxelBox& area, LayerRange layers, int32_t align_x, int32_t align_y);

    // Adds the cells of the query in this union's layers, which are its
    // level_layers, its reach lying in the area; false, adding none, for a
    // query with rows whose voxels are tested one by one.
    [[nodiscard]] bool add(const VolumeQuery& query);

    // The same cells over other layers: the footprint a query whose rows
    // at `layers` are the rows drawn here would draw (level_rows_key).
    std::unique_ptr<LevelFootprint> at_layers(LayerRange layers) const;

    // Notes the tiles drawn whole, which classify then settles without
    // reading their rows. A tile only ever gains cells: one noted stays
    // whole, and those drawn after go unnoted until the next call.
    void note_whole_tiles();

    VoxelBox bounds() const override;
    bool contains(int32_t x, int32_t y, int32_t z) const override;
    int classify(const VoxelBox& box) const override;
    RowSpan row_span(int32_t y, int32_t z, int32_t x_from, int32_t x_to) const override;
    std::optional<LayerRange> alike_layers() const override { return layers_; }
    // A square within one tile: its rows read off the tile's bits.
    bool square_cells(int32_t x, int32_t y, int32_t z, int32_t n,
                      std::span<uint32_t, 16> rows) const override;

    static constexpr int32_t kTile = 16;

  private:
    using Tile = std::array<uint16_t, kTile>;

    // The row mask of the cells first..last (tile-local, 0..15).
    static uint16_t run_mask(int32_t first, int32_t last);
    // The tile at tile coordinates, or null where none is drawn.
    const Tile* tile_at(int32_t tx, int32_t ty) const;
    // The tile of a slot of the index, made when there is none.
    Tile& tile_in_row(uint32_t& at);
    // Makes the tile of an empty slot of the index.
    void new_tile(uint32_t& at);
    // Sets the cells from..to of row y (none when from > to).
    void set_cells(int32_t y, int32_t from, int32_t to);
    // Grows the drawn cells' box over the run.
    void note_drawn(int32_t y, int32_t from, int32_t to);
    // Draws runs (y, from, to) in ascending y.
    void add_runs(std::span<const std::array<int32_t, 3>> runs);

    LayerRange layers_;
    // The first cell of tile (0, 0) and the tile grid's size.
    int32_t x0_ = 0;
    int32_t y0_ = 0;
    int32_t tiles_x_ = 0;
    int32_t tiles_y_ = 0;
    // Per tile of the grid, 1 + its place in tiles_, or 0 for none.
    std::vector<uint32_t> index_;
    std::vector<Tile> tiles_;
    // Per tile of tiles_ (as note_whole_tiles last found them), 1 where
    // every cell is drawn.
    std::vector<uint8_t> whole_;
    // The box round the cells drawn.
    std::optional<VoxelBox> drawn_;
};

}  // namespace lib_voxel
