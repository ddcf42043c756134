// The project file's migration table: every schema change a project file has
// gone through, in order. A released script's text never changes: files
// record its checksum, and a changed text makes every such file fail to open.
// New changes are new entries at the end.

#include "rid_uri/persistence/project_file.hpp"

#include <array>

#include "persistence/laser_state_migration.hpp"

namespace rid_uri::persistence {
namespace {

constexpr std::string_view kV1 = R"sql(-- The first project file layout.
CREATE TABLE IF NOT EXISTS project (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    material TEXT,
    machine_id TEXT,
    stock_x REAL NOT NULL,
    stock_y REAL NOT NULL,
    stock_z REAL NOT NULL,
    safe_z REAL NOT NULL,
    clearance REAL NOT NULL
);

CREATE TABLE IF NOT EXISTS machine (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    min_rpm INTEGER,
    max_rpm INTEGER,
    max_feed_rate REAL,
    max_cutting_rate REAL,
    work_area_x REAL,
    work_area_y REAL,
    work_area_z REAL,
    spindle_control INTEGER,
    spin_up_time REAL,
    mist_coolant_on_command TEXT,
    mist_coolant_off_command TEXT,
    air_coolant_on_command TEXT,
    air_coolant_off_command TEXT,
    supports_tool_change INTEGER,
    supports_spindle INTEGER,
    supports_laser INTEGER,
    x_acceleration REAL,
    y_acceleration REAL,
    z_acceleration REAL,
    gcode_dialect TEXT
);

CREATE TABLE IF NOT EXISTS tool (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL,
    name TEXT NOT NULL,
    diameter REAL NOT NULL,
    height REAL NOT NULL,
    overall_height REAL,
    shank_width REAL,
    flutes INTEGER,
    v_angle REAL,
    tip_diameter REAL,
    ball_radius REAL,
    taper_angle REAL
);

CREATE TABLE IF NOT EXISTS tool_origin_id (
    tool_id TEXT NOT NULL REFERENCES tool(id),
    origin_id TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (tool_id, origin_id)
);

CREATE TABLE IF NOT EXISTS tool_number (
    tool_id TEXT PRIMARY KEY REFERENCES tool(id),
    tool_number INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS tool_preset (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    tool_id TEXT NOT NULL REFERENCES tool(id),
    material TEXT
);

CREATE TABLE IF NOT EXISTS tool_preset_property (
    preset_id TEXT NOT NULL REFERENCES tool_preset(id),
    name TEXT NOT NULL,
    value_type TEXT NOT NULL,
    value_text TEXT NOT NULL,
    PRIMARY KEY (preset_id, name)
);

CREATE TABLE IF NOT EXISTS part (
    id TEXT PRIMARY KEY,
    name TEXT,
    position_x REAL NOT NULL DEFAULT 0,
    position_y REAL NOT NULL DEFAULT 0,
    scale REAL NOT NULL DEFAULT 1,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS path (
    id TEXT PRIMARY KEY,
    part_id TEXT NOT NULL REFERENCES part(id),
    name TEXT,
    closed INTEGER NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS path_segment (
    path_id TEXT NOT NULL REFERENCES path(id),
    sort_order INTEGER NOT NULL,
    type TEXT NOT NULL,
    start_x REAL NOT NULL,
    start_y REAL NOT NULL,
    end_x REAL NOT NULL,
    end_y REAL NOT NULL,
    center_x REAL,
    center_y REAL,
    PRIMARY KEY (path_id, sort_order)
);

CREATE TABLE IF NOT EXISTS operation (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL,
    name TEXT NOT NULL,
    tool_preset_id TEXT REFERENCES tool_preset(id),
    edge_id TEXT,
    enabled INTEGER NOT NULL DEFAULT 1,
    sort_order INTEGER NOT NULL DEFAULT 0,
    entry_point_x REAL,
    entry_point_y REAL,
    parent_id TEXT REFERENCES operation(id),
    expanded INTEGER NOT NULL DEFAULT 0,
    auto_optimize INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS operation_island (
    operation_id TEXT NOT NULL REFERENCES operation(id),
    path_id TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (operation_id, path_id)
);

CREATE TABLE IF NOT EXISTS operation_property (
    operation_id TEXT NOT NULL REFERENCES operation(id),
    name TEXT NOT NULL,
    value_type TEXT NOT NULL,
    value_text TEXT NOT NULL,
    PRIMARY KEY (operation_id, name)
);
)sql";

constexpr std::string_view kV2 =
    R"sql(-- Project-wide entry strategy and toolpath optimisation settings.
ALTER TABLE project ADD COLUMN entry_strategy TEXT;
ALTER TABLE project ADD COLUMN entry_strategy_ramp_angle REAL;
ALTER TABLE project ADD COLUMN opt_redundant_move INTEGER;
ALTER TABLE project ADD COLUMN opt_collinear_merge INTEGER;
ALTER TABLE project ADD COLUMN opt_collinear_tolerance REAL;
ALTER TABLE project ADD COLUMN opt_arc_fit INTEGER;
ALTER TABLE project ADD COLUMN opt_arc_fit_xy_tolerance REAL;
ALTER TABLE project ADD COLUMN opt_arc_fit_z_tolerance REAL;
ALTER TABLE project ADD COLUMN opt_arc_fit_min_arc_length REAL;
ALTER TABLE project ADD COLUMN opt_arc_fit_min_arc_angle REAL;
ALTER TABLE project ADD COLUMN opt_feed_rate_optimization INTEGER;
ALTER TABLE project ADD COLUMN opt_voxel_resolution REAL;
)sql";

constexpr std::string_view kV3 =
    R"sql(-- Preset fields move from key-value rows into columns of their own.
ALTER TABLE tool_preset ADD COLUMN h_feed_rate REAL;
ALTER TABLE tool_preset ADD COLUMN v_feed_rate REAL;
ALTER TABLE tool_preset ADD COLUMN depth_of_cut REAL;
ALTER TABLE tool_preset ADD COLUMN stepover REAL;
ALTER TABLE tool_preset ADD COLUMN chipload REAL;
ALTER TABLE tool_preset ADD COLUMN use_chipload_feed INTEGER;
ALTER TABLE tool_preset ADD COLUMN rpm INTEGER;
ALTER TABLE tool_preset ADD COLUMN entry_strategy TEXT;
ALTER TABLE tool_preset ADD COLUMN entry_strategy_ramp_angle REAL;
ALTER TABLE tool_preset ADD COLUMN direction TEXT;
ALTER TABLE tool_preset ADD COLUMN finish_pass REAL;
ALTER TABLE tool_preset ADD COLUMN spring_pass INTEGER;
ALTER TABLE tool_preset ADD COLUMN coolant TEXT;

UPDATE tool_preset SET
    h_feed_rate = (SELECT CAST(p.value_text AS REAL) FROM tool_preset_property AS p
                   WHERE p.preset_id = tool_preset.id AND p.name = 'hFeedRate'),
    v_feed_rate = (SELECT CAST(p.value_text AS REAL) FROM tool_preset_property AS p
                   WHERE p.preset_id = tool_preset.id AND p.name = 'vFeedRate'),
    depth_of_cut = (SELECT CAST(p.value_text AS REAL) FROM tool_preset_property AS p
                    WHERE p.preset_id = tool_preset.id AND p.name = 'depthOfCut'),
    stepover = (SELECT CAST(p.value_text AS REAL) FROM tool_preset_property AS p
                WHERE p.preset_id = tool_preset.id AND p.name = 'stepover'),
    chipload = (SELECT CAST(p.value_text AS REAL) FROM tool_preset_property AS p
                WHERE p.preset_id = tool_preset.id AND p.name = 'chipload'),
    use_chipload_feed = (SELECT CASE p.value_text WHEN 'true' THEN 1 WHEN 'false' THEN 0 END
                         FROM tool_preset_property AS p
                         WHERE p.preset_id = tool_preset.id AND p.name = 'useChiploadFeed'),
    rpm = (SELECT CAST(p.value_text AS INTEGER) FROM tool_preset_property AS p
           WHERE p.preset_id = tool_preset.id AND p.name = 'rpm'),
    direction = (SELECT p.value_text FROM tool_preset_property AS p
                 WHERE p.preset_id = tool_preset.id AND p.name = 'direction'),
    finish_pass = (SELECT CAST(p.value_text AS REAL) FROM tool_preset_property AS p
                   WHERE p.preset_id = tool_preset.id AND p.name = 'finishPass'),
    spring_pass = (SELECT CASE p.value_text WHEN 'true' THEN 1 WHEN 'false' THEN 0 END
                   FROM tool_preset_property AS p
                   WHERE p.preset_id = tool_preset.id AND p.name = 'springPass'),
    coolant = (SELECT p.value_text FROM tool_preset_property AS p
               WHERE p.preset_id = tool_preset.id AND p.name = 'coolant');
)sql";

constexpr std::string_view kV4 =
    R"sql(-- Operation settings move from key-value rows into columns of their own.
ALTER TABLE operation ADD COLUMN start_depth REAL;
ALTER TABLE operation ADD COLUMN end_depth REAL;
ALTER TABLE operation ADD COLUMN h_feed_rate REAL;
ALTER TABLE operation ADD COLUMN v_feed_rate REAL;
ALTER TABLE operation ADD COLUMN depth_of_cut REAL;
ALTER TABLE operation ADD COLUMN stepover REAL;
ALTER TABLE operation ADD COLUMN rpm INTEGER;
ALTER TABLE operation ADD COLUMN direction TEXT;
ALTER TABLE operation ADD COLUMN op_entry_strategy TEXT;
ALTER TABLE operation ADD COLUMN op_entry_strategy_ramp_angle REAL;
ALTER TABLE operation ADD COLUMN finish_pass REAL;
ALTER TABLE operation ADD COLUMN spring_pass INTEGER;
ALTER TABLE operation ADD COLUMN coolant TEXT;
ALTER TABLE operation ADD COLUMN contour_side TEXT;
ALTER TABLE operation ADD COLUMN contour_offset REAL;
ALTER TABLE operation ADD COLUMN tab_mode TEXT;
ALTER TABLE operation ADD COLUMN tab_auto_count INTEGER;
ALTER TABLE operation ADD COLUMN tab_width REAL;
ALTER TABLE operation ADD COLUMN tab_height REAL;
ALTER TABLE operation ADD COLUMN clearing_strategy TEXT;
ALTER TABLE operation ADD COLUMN clearing_angle REAL;
ALTER TABLE operation ADD COLUMN inside_out INTEGER;
ALTER TABLE operation ADD COLUMN micro_retract REAL;
ALTER TABLE operation ADD COLUMN chamfer_depth REAL;
ALTER TABLE operation ADD COLUMN chamfer_side TEXT;
ALTER TABLE operation ADD COLUMN tolerance_mode TEXT;
ALTER TABLE operation ADD COLUMN z_tolerance REAL;
ALTER TABLE operation ADD COLUMN max_z_raise REAL;
ALTER TABLE operation ADD COLUMN xy_arc_tolerance REAL;
ALTER TABLE operation ADD COLUMN sagitta_threshold REAL;
ALTER TABLE operation ADD COLUMN significance_threshold REAL;

UPDATE operation SET
    start_depth = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                   WHERE p.operation_id = operation.id AND p.name = 'startDepth'),
    end_depth = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                 WHERE p.operation_id = operation.id AND p.name = 'endDepth'),
    h_feed_rate = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                   WHERE p.operation_id = operation.id AND p.name = 'hFeedRate'),
    v_feed_rate = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                   WHERE p.operation_id = operation.id AND p.name = 'vFeedRate'),
    depth_of_cut = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                    WHERE p.operation_id = operation.id AND p.name = 'depthOfCut'),
    stepover = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                WHERE p.operation_id = operation.id AND p.name = 'stepover'),
    finish_pass = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                   WHERE p.operation_id = operation.id AND p.name = 'finishPass'),
    contour_offset = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                      WHERE p.operation_id = operation.id AND p.name = 'offset'),
    chamfer_depth = (SELECT CAST(p.value_text AS REAL) FROM operation_property AS p
                     WHERE p.operation_id = operation.id AND p.name = 'chamferDepth'),
    rpm = (SELECT CAST(p.value_text AS INTEGER) FROM operation_property AS p
           WHERE p.operation_id = operation.id AND p.name = 'rpm'),
    spring_pass = (SELECT CASE p.value_text WHEN 'true' THEN 1 WHEN 'false' THEN 0 END
                   FROM operation_property AS p
                   WHERE p.operation_id = operation.id AND p.name = 'springPass'),
    direction = (SELECT p.value_text FROM operation_property AS p
                 WHERE p.operation_id = operation.id AND p.name = 'direction'),
    coolant = (SELECT p.value_text FROM operation_property AS p
               WHERE p.operation_id = operation.id AND p.name = 'coolant'),
    contour_side = (SELECT p.value_text FROM operation_property AS p
                    WHERE p.operation_id = operation.id AND p.name = 'side'),
    chamfer_side = (SELECT p.value_text FROM operation_property AS p
                    WHERE p.operation_id = operation.id AND p.name = 'chamferSide');
)sql";

constexpr std::string_view kV5 =
    R"sql(-- Rows are keyed by small integers; uuid_map pairs each with its UUID.
CREATE TABLE IF NOT EXISTS uuid_map (
    int_id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE
);

INSERT OR IGNORE INTO uuid_map (uuid)
SELECT v FROM (
    SELECT id AS v FROM machine
    UNION ALL SELECT id FROM tool
    UNION ALL SELECT tool_id FROM tool_origin_id
    UNION ALL SELECT origin_id FROM tool_origin_id
    UNION ALL SELECT tool_id FROM tool_number
    UNION ALL SELECT id FROM tool_preset
    UNION ALL SELECT tool_id FROM tool_preset
    UNION ALL SELECT preset_id FROM tool_preset_property
    UNION ALL SELECT id FROM part
    UNION ALL SELECT id FROM path
    UNION ALL SELECT part_id FROM path
    UNION ALL SELECT path_id FROM path_segment
    UNION ALL SELECT id FROM operation
    UNION ALL SELECT tool_preset_id FROM operation
    UNION ALL SELECT edge_id FROM operation
    UNION ALL SELECT parent_id FROM operation
    UNION ALL SELECT operation_id FROM operation_island
    UNION ALL SELECT path_id FROM operation_island
    UNION ALL SELECT operation_id FROM operation_property
    UNION ALL SELECT machine_id FROM project
) WHERE v IS NOT NULL;

UPDATE machine SET
    id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = machine.id)
WHERE typeof(id) = 'text';

UPDATE tool SET
    id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool.id)
WHERE typeof(id) = 'text';

UPDATE tool_origin_id SET
    tool_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool_origin_id.tool_id),
    origin_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool_origin_id.origin_id)
WHERE typeof(tool_id) = 'text';

UPDATE tool_number SET
    tool_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool_number.tool_id)
WHERE typeof(tool_id) = 'text';

UPDATE tool_preset SET
    id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool_preset.id),
    tool_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool_preset.tool_id)
WHERE typeof(id) = 'text';

UPDATE tool_preset_property SET
    preset_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = tool_preset_property.preset_id)
WHERE typeof(preset_id) = 'text';

UPDATE part SET
    id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = part.id)
WHERE typeof(id) = 'text';

UPDATE path SET
    id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = path.id),
    part_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = path.part_id)
WHERE typeof(id) = 'text';

UPDATE path_segment SET
    path_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = path_segment.path_id)
WHERE typeof(path_id) = 'text';

UPDATE operation SET
    id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation.id),
    tool_preset_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation.tool_preset_id),
    edge_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation.edge_id),
    parent_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation.parent_id)
WHERE typeof(id) = 'text';

UPDATE operation_island SET
    operation_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation_island.operation_id),
    path_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation_island.path_id)
WHERE typeof(operation_id) = 'text';

UPDATE operation_property SET
    operation_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = operation_property.operation_id)
WHERE typeof(operation_id) = 'text';

UPDATE project SET
    machine_id = (SELECT m.int_id FROM uuid_map AS m WHERE m.uuid = project.machine_id)
WHERE typeof(machine_id) = 'text' AND machine_id IS NOT NULL;
)sql";

constexpr std::string_view kV6 = R"sql(ALTER TABLE operation DROP COLUMN xy_arc_tolerance;
ALTER TABLE operation DROP COLUMN sagitta_threshold;
)sql";

constexpr std::string_view kV7 =
    R"sql(-- The clearing order replaces the inside-out flag; the flag stays beside it.
ALTER TABLE operation ADD COLUMN clearing_order TEXT;

UPDATE operation SET clearing_order = 'INSIDE_OUT' WHERE inside_out = 1;
UPDATE operation SET clearing_order = 'OUTSIDE_IN' WHERE inside_out = 0;
)sql";

constexpr std::string_view kV8 = R"sql(ALTER TABLE tool ADD COLUMN power_watts REAL;
ALTER TABLE tool ADD COLUMN spot_size_x REAL;
ALTER TABLE tool ADD COLUMN spot_size_y REAL;
ALTER TABLE tool ADD COLUMN wavelength REAL;
ALTER TABLE tool ADD COLUMN max_power INTEGER;
ALTER TABLE tool ADD COLUMN cutting_height REAL;
ALTER TABLE tool ADD COLUMN manufacturer TEXT;
ALTER TABLE tool ADD COLUMN model_name TEXT;
ALTER TABLE tool ADD COLUMN divergence_parallel REAL;
ALTER TABLE tool ADD COLUMN divergence_perpendicular REAL;

ALTER TABLE tool_preset ADD COLUMN laser_mode TEXT;
ALTER TABLE tool_preset ADD COLUMN power INTEGER;
ALTER TABLE tool_preset ADD COLUMN num_passes INTEGER;
ALTER TABLE tool_preset ADD COLUMN z_step REAL;
)sql";

constexpr std::string_view kV9 = R"sql(ALTER TABLE operation ADD COLUMN laser_power INTEGER;
ALTER TABLE operation ADD COLUMN laser_num_passes INTEGER;
ALTER TABLE operation ADD COLUMN laser_z_step REAL;
ALTER TABLE operation ADD COLUMN laser_cut_depth_per_pass REAL;
)sql";

constexpr std::string_view kV10 = R"sql(-- Attributes of the source drawing kept on imported paths.
CREATE TABLE IF NOT EXISTS path_attribute (
    path_id TEXT NOT NULL REFERENCES path(id),
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (path_id, key)
);

CREATE INDEX IF NOT EXISTS idx_path_attribute_path_id ON path_attribute (path_id);
)sql";

constexpr std::string_view kV11 = R"sql(ALTER TABLE operation ADD COLUMN drill_peck_depth REAL;
)sql";

constexpr std::string_view kV12 = R"sql(-- Kind-specific operation state as a properties text.
ALTER TABLE operation ADD COLUMN state_props TEXT;
)sql";

constexpr std::string_view kV13 = R"sql(ALTER TABLE tool ADD COLUMN part_number TEXT;
)sql";

constexpr std::string_view kV14 = R"sql(ALTER TABLE operation ADD COLUMN selector_predicate TEXT;
)sql";

constexpr std::string_view kV16 = R"sql(-- Named collections of a part's paths.
CREATE TABLE IF NOT EXISTS path_group (
    id TEXT PRIMARY KEY,
    part_id TEXT NOT NULL REFERENCES part(id),
    name TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS path_group_member (
    group_id TEXT NOT NULL REFERENCES path_group(id),
    path_id TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (group_id, path_id)
);
)sql";

constexpr std::string_view kV17 = R"sql(ALTER TABLE operation ADD COLUMN chipload REAL;
ALTER TABLE operation ADD COLUMN use_chipload_feed INTEGER;
ALTER TABLE operation ADD COLUMN flat_bottom INTEGER;
)sql";

constexpr std::string_view kV18 = R"sql(ALTER TABLE operation ADD COLUMN entry_point_distance REAL;
)sql";

constexpr std::string_view kV19 = R"sql(ALTER TABLE operation DROP COLUMN chipload;
ALTER TABLE operation DROP COLUMN use_chipload_feed;
)sql";

constexpr std::string_view kV20 = R"sql(-- Tool numbers move onto the tool row.
ALTER TABLE tool ADD COLUMN tool_number INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tool ADD COLUMN manual_tool_change INTEGER NOT NULL DEFAULT 0;

UPDATE tool SET tool_number = COALESCE(
    (SELECT n.tool_number FROM tool_number AS n WHERE n.tool_id = tool.id), 0);

DROP TABLE IF EXISTS tool_number;
)sql";

constexpr std::string_view kV21 =
    R"sql(-- Part placement becomes the first layer of a modifier stack.
CREATE TABLE IF NOT EXISTS part_modifier (
    part_id INTEGER NOT NULL REFERENCES part(id),
    sort_order INTEGER NOT NULL,
    type TEXT NOT NULL,
    translate_x REAL,
    translate_y REAL,
    scale REAL,
    rotation REAL,
    pivot_kind TEXT,
    pivot_x REAL,
    pivot_y REAL,
    PRIMARY KEY (part_id, sort_order)
);

-- Scaling about the origin, then translating, is the old placement exactly.
INSERT INTO part_modifier
    (part_id, sort_order, type, translate_x, translate_y, scale, rotation,
     pivot_kind, pivot_x, pivot_y)
SELECT id, 0, 'transform', position_x, position_y, scale, 0, 'CUSTOM', 0, 0
FROM part
WHERE NOT (position_x = 0 AND position_y = 0 AND scale = 1);

ALTER TABLE part DROP COLUMN position_x;
ALTER TABLE part DROP COLUMN position_y;
ALTER TABLE part DROP COLUMN scale;
)sql";

constexpr std::string_view kV22 = R"sql(ALTER TABLE part_modifier ADD COLUMN name TEXT;
ALTER TABLE part_modifier ADD COLUMN enabled INTEGER NOT NULL DEFAULT 1;

UPDATE part_modifier SET name = 'Transform' WHERE name IS NULL;
)sql";

constexpr std::string_view kV23 = R"sql(ALTER TABLE part_modifier ADD COLUMN diameter REAL;
ALTER TABLE part_modifier ADD COLUMN dogbone_style TEXT;
)sql";

constexpr std::string_view kV24 = R"sql(-- Positions of manually placed holding tabs.
CREATE TABLE IF NOT EXISTS operation_tab (
    operation_id INTEGER NOT NULL REFERENCES operation(id),
    sort_order INTEGER NOT NULL,
    x REAL NOT NULL,
    y REAL NOT NULL,
    z REAL NOT NULL,
    PRIMARY KEY (operation_id, sort_order)
);
)sql";

constexpr std::string_view kV25 = R"sql(ALTER TABLE project ADD COLUMN stock_color TEXT;
ALTER TABLE project ADD COLUMN execution_strategy TEXT;
ALTER TABLE project ADD COLUMN auto_generate_toolpaths INTEGER;
ALTER TABLE project ADD COLUMN generation_debounce_ms INTEGER;
)sql";

constexpr std::string_view kV26 = R"sql(-- One dogbone modifier per path.
CREATE TABLE IF NOT EXISTS path_modifier (
    path_id INTEGER NOT NULL PRIMARY KEY REFERENCES path(id),
    style TEXT NOT NULL,
    diameter REAL NOT NULL
);
)sql";

constexpr std::string_view kV27 = R"sql(ALTER TABLE project ADD COLUMN notes TEXT;
)sql";

constexpr std::string_view kV28 = R"sql(ALTER TABLE part_modifier ADD COLUMN flip_axis TEXT;
)sql";

constexpr std::string_view kV29 =
    R"sql(-- Part-level dogbones become dogbones on each closed path of the part.
-- A path that already has a dogbone of its own keeps it.
INSERT OR IGNORE INTO path_modifier (path_id, style, diameter)
SELECT p.id, m.dogbone_style, m.diameter
FROM part_modifier AS m
JOIN path AS p ON p.part_id = m.part_id
WHERE m.type = 'dogbone' AND m.enabled = 1 AND m.dogbone_style IS NOT NULL
  AND p.closed = 1
ORDER BY m.part_id, m.sort_order, p.sort_order, p.id;

DELETE FROM part_modifier WHERE type = 'dogbone';

ALTER TABLE part_modifier DROP COLUMN dogbone_style;
ALTER TABLE part_modifier DROP COLUMN diameter;
)sql";

constexpr std::string_view kV30 =
    R"sql(ALTER TABLE project ADD COLUMN opt_cross_operation_ordering INTEGER;
)sql";

constexpr std::string_view kV31 = R"sql(ALTER TABLE tool_preset ADD COLUMN clear_shoulders INTEGER;
ALTER TABLE operation ADD COLUMN clear_shoulders INTEGER;
)sql";

constexpr std::string_view kV32 =
    R"sql(ALTER TABLE project ADD COLUMN opt_auto_voxel_resolution INTEGER;
)sql";

constexpr std::string_view kV33 =
    R"sql(ALTER TABLE path_modifier ADD COLUMN material_side TEXT NOT NULL DEFAULT 'INSIDE';
)sql";

constexpr std::string_view kV34 =
    R"sql(-- Stored values keep their meaning: the side the tool cuts away.
ALTER TABLE path_modifier RENAME COLUMN material_side TO cut_side;
)sql";

constexpr std::string_view kV35 =
    R"sql(UPDATE path_modifier SET style = 'LONG_WALL' WHERE style = 'CORNER';
)sql";

constexpr std::string_view kV36 =
    R"sql(ALTER TABLE path_modifier ADD COLUMN fillet_ratio REAL NOT NULL DEFAULT 0.125;
)sql";

constexpr std::string_view kV37 =
    R"sql(-- Laser hatch operations become laser fill operations. A selector holding
-- a hatch takes the hatch's settings and becomes the fill; the hatch goes.
UPDATE operation SET
    type = 'laser_fill',
    laser_power = (SELECT c.laser_power FROM operation AS c
                   WHERE c.parent_id = operation.id AND c.type = 'laser_hatch'
                   ORDER BY c.sort_order, c.id LIMIT 1),
    laser_num_passes = (SELECT c.laser_num_passes FROM operation AS c
                        WHERE c.parent_id = operation.id AND c.type = 'laser_hatch'
                        ORDER BY c.sort_order, c.id LIMIT 1),
    laser_z_step = (SELECT c.laser_z_step FROM operation AS c
                    WHERE c.parent_id = operation.id AND c.type = 'laser_hatch'
                    ORDER BY c.sort_order, c.id LIMIT 1),
    laser_hatch_angle = (SELECT c.laser_hatch_angle FROM operation AS c
                         WHERE c.parent_id = operation.id AND c.type = 'laser_hatch'
                         ORDER BY c.sort_order, c.id LIMIT 1),
    laser_overscan_distance = (SELECT c.laser_overscan_distance FROM operation AS c
                               WHERE c.parent_id = operation.id AND c.type = 'laser_hatch'
                               ORDER BY c.sort_order, c.id LIMIT 1),
    tool_preset_id = COALESCE(tool_preset_id,
                              (SELECT c.tool_preset_id FROM operation AS c
                               WHERE c.parent_id = operation.id AND c.type = 'laser_hatch'
                               ORDER BY c.sort_order, c.id LIMIT 1))
WHERE type = 'selector'
  AND EXISTS (SELECT 1 FROM operation AS c
              WHERE c.parent_id = operation.id AND c.type = 'laser_hatch');

-- Nothing cascades: the absorbed hatches' own rows go by hand first.
DELETE FROM operation_property WHERE operation_id IN
    (SELECT c.id FROM operation AS c JOIN operation AS f ON f.id = c.parent_id
     WHERE c.type = 'laser_hatch' AND f.type = 'laser_fill');
DELETE FROM operation_island WHERE operation_id IN
    (SELECT c.id FROM operation AS c JOIN operation AS f ON f.id = c.parent_id
     WHERE c.type = 'laser_hatch' AND f.type = 'laser_fill');
DELETE FROM operation_tab WHERE operation_id IN
    (SELECT c.id FROM operation AS c JOIN operation AS f ON f.id = c.parent_id
     WHERE c.type = 'laser_hatch' AND f.type = 'laser_fill');
DELETE FROM operation_image WHERE operation_id IN
    (SELECT c.id FROM operation AS c JOIN operation AS f ON f.id = c.parent_id
     WHERE c.type = 'laser_hatch' AND f.type = 'laser_fill');
DELETE FROM operation WHERE id IN
    (SELECT c.id FROM operation AS c JOIN operation AS f ON f.id = c.parent_id
     WHERE c.type = 'laser_hatch' AND f.type = 'laser_fill');

UPDATE operation SET type = 'laser_fill' WHERE type = 'laser_hatch';
)sql";

constexpr std::string_view kV38 =
    R"sql(-- A path carries a stack of dogbone modifiers, keyed by position.
CREATE TABLE path_modifier_new (
    path_id INTEGER NOT NULL REFERENCES path(id),
    sort_order INTEGER NOT NULL,
    style TEXT NOT NULL,
    diameter REAL NOT NULL,
    cut_side TEXT NOT NULL DEFAULT 'INSIDE',
    fillet_ratio REAL NOT NULL DEFAULT 0.125,
    PRIMARY KEY (path_id, sort_order)
);

INSERT INTO path_modifier_new (path_id, sort_order, style, diameter, cut_side, fillet_ratio)
SELECT path_id, 0, style, diameter, cut_side, fillet_ratio FROM path_modifier;

DROP TABLE path_modifier;

ALTER TABLE path_modifier_new RENAME TO path_modifier;

-- Corner markers restrict a modifier to chosen corners.
CREATE TABLE path_modifier_corner (
    path_id INTEGER NOT NULL,
    modifier_order INTEGER NOT NULL,
    sort_order INTEGER NOT NULL,
    x REAL NOT NULL,
    y REAL NOT NULL,
    z REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (path_id, modifier_order, sort_order),
    FOREIGN KEY (path_id, modifier_order) REFERENCES path_modifier(path_id, sort_order)
);
)sql";

constexpr std::string_view kV39 = R"sql(ALTER TABLE operation ADD COLUMN laser_line_spacing REAL;
)sql";

constexpr std::string_view kV40 = R"sql(ALTER TABLE machine ADD COLUMN laser_scan_offset_mm REAL;
)sql";

constexpr std::string_view kV41 =
    R"sql(ALTER TABLE path_group ADD COLUMN parent_id TEXT REFERENCES path_group(id);
)sql";

constexpr std::string_view kV42 =
    R"sql(-- Selector operations fold into their template child: the child takes the
-- selector's predicate, place and parent, and the selector goes.
UPDATE operation SET
    selector_predicate = (SELECT s.selector_predicate FROM operation AS s
                          WHERE s.id = operation.parent_id),
    sort_order = (SELECT s.sort_order FROM operation AS s WHERE s.id = operation.parent_id),
    parent_id = (SELECT s.parent_id FROM operation AS s WHERE s.id = operation.parent_id)
WHERE parent_id IN (SELECT s.id FROM operation AS s WHERE s.type = 'selector');

-- Nothing cascades: the selectors' own rows go by hand first.
DELETE FROM operation_property WHERE operation_id IN
    (SELECT id FROM operation WHERE type = 'selector');
DELETE FROM operation_island WHERE operation_id IN
    (SELECT id FROM operation WHERE type = 'selector');
DELETE FROM operation_tab WHERE operation_id IN
    (SELECT id FROM operation WHERE type = 'selector');
DELETE FROM operation_image WHERE operation_id IN
    (SELECT id FROM operation WHERE type = 'selector');
DELETE FROM operation WHERE type = 'selector';
)sql";

constexpr std::string_view kV43 =
    R"sql(ALTER TABLE operation ADD COLUMN surface_scan_along_x INTEGER;
ALTER TABLE operation ADD COLUMN surface_sample_step REAL;
)sql";

constexpr std::string_view kV44 = R"sql(ALTER TABLE part_modifier ADD COLUMN translate_z REAL;
)sql";

constexpr std::string_view kV45 = R"sql(ALTER TABLE operation ADD COLUMN surface_translate_z REAL;
)sql";

constexpr std::string_view kV46 =
    R"sql(ALTER TABLE operation ADD COLUMN surface_finish_allowance REAL;
)sql";

constexpr std::string_view kV47 = R"sql(ALTER TABLE operation ADD COLUMN surface_steep_angle REAL;
)sql";

constexpr std::string_view kV48 = R"sql(ALTER TABLE operation ADD COLUMN surface_scallop REAL;
)sql";

constexpr std::string_view kV49 =
    R"sql(-- A surface raster is a surface finish in which nothing counts as steep.
UPDATE operation SET type = 'surface_finish', surface_steep_angle = 90
WHERE type = 'surface_raster';
)sql";

constexpr std::string_view kV50 =
    R"sql(-- The imported 3-D surface of a surface operation, kept whole.
CREATE TABLE IF NOT EXISTS operation_surface_source (
    operation_id TEXT PRIMARY KEY,
    format TEXT NOT NULL,
    chord REAL,
    data BLOB NOT NULL
);
)sql";

constexpr std::string_view kV51 = R"sql(ALTER TABLE operation DROP COLUMN entry_point_distance;
)sql";

constexpr std::string_view kV52 = R"sql(ALTER TABLE tool ADD COLUMN spring_loaded INTEGER;
ALTER TABLE tool ADD COLUMN nominal_scribe_width REAL;
)sql";

constexpr std::string_view kV53 =
    R"sql(ALTER TABLE machine ADD COLUMN emit_laser_mode_setting INTEGER;
)sql";

constexpr std::string_view kV54 = R"sql(ALTER TABLE project ADD COLUMN z_datum TEXT;
)sql";

constexpr std::string_view kV55 = R"sql(ALTER TABLE operation ADD COLUMN wall_last INTEGER;
)sql";

constexpr std::string_view kV56 = R"sql(ALTER TABLE operation ADD COLUMN pause_message TEXT;
)sql";

constexpr std::string_view kV57 =
    R"sql(-- Two-sided jobs: the turn-over, the registration pins and each operation's face.
ALTER TABLE project ADD COLUMN two_sided_turn TEXT;
ALTER TABLE project ADD COLUMN pin1_x REAL;
ALTER TABLE project ADD COLUMN pin1_y REAL;
ALTER TABLE project ADD COLUMN pin2_x REAL;
ALTER TABLE project ADD COLUMN pin2_y REAL;
ALTER TABLE project ADD COLUMN pin_hole_diameter REAL;
ALTER TABLE project ADD COLUMN pin_pitch REAL;

ALTER TABLE operation ADD COLUMN face TEXT;
ALTER TABLE operation ADD COLUMN pin_overcut REAL;
)sql";

constexpr std::string_view kV58 = R"sql(ALTER TABLE machine ADD COLUMN accuracy_mm REAL;
)sql";

constexpr std::string_view kV59 = R"sql(ALTER TABLE machine ADD COLUMN zero_corner TEXT;
)sql";

constexpr std::string_view kV60 = R"sql(ALTER TABLE tool_preset ADD COLUMN cut_depth_per_pass REAL;
ALTER TABLE operation ADD COLUMN laser_extra_passes INTEGER;
)sql";

constexpr std::string_view kV61 = R"sql(ALTER TABLE machine DROP COLUMN zero_corner;
)sql";

constexpr std::string_view kV62 = R"sql(ALTER TABLE machine ADD COLUMN manufacturer TEXT;
)sql";

constexpr std::string_view kV63 = R"sql(ALTER TABLE tool_preset ADD COLUMN min_bridge_x REAL;
ALTER TABLE tool_preset ADD COLUMN min_bridge_y REAL;
ALTER TABLE tool_preset ADD COLUMN min_bridge_xy REAL;
)sql";

constexpr std::string_view kV64 = R"sql(-- The machine's alignment pin row.
ALTER TABLE machine ADD COLUMN pin_holes TEXT;
ALTER TABLE machine ADD COLUMN pin_row_y REAL;
ALTER TABLE machine ADD COLUMN pin_edge REAL;
ALTER TABLE machine ADD COLUMN pin_d REAL;
ALTER TABLE machine ADD COLUMN pin_fit REAL;
ALTER TABLE machine ADD COLUMN pin_depth REAL;
ALTER TABLE machine ADD COLUMN pin_overcut REAL;
)sql";

constexpr std::string_view kV65 = R"sql(ALTER TABLE machine ADD COLUMN laser_power_limit INTEGER;
)sql";

constexpr std::string_view kV66 = R"sql(ALTER TABLE project ADD COLUMN two_sided_side TEXT;
ALTER TABLE project ADD COLUMN two_sided_partner TEXT;
)sql";

constexpr std::string_view kV67 =
    R"sql(-- The side of a two-sided job belongs to the Top and Bottom groups.
ALTER TABLE operation ADD COLUMN side TEXT;

ALTER TABLE project DROP COLUMN two_sided_side;
ALTER TABLE project DROP COLUMN two_sided_partner;
)sql";

constexpr std::string_view kV68 = R"sql(ALTER TABLE tool_preset ADD COLUMN also_materials TEXT;
)sql";

constexpr std::string_view kV69 = R"sql(ALTER TABLE machine ADD COLUMN gcode_units TEXT;
)sql";

constexpr std::string_view kV70 = R"sql(ALTER TABLE project ADD COLUMN work_offset TEXT;
ALTER TABLE project ADD COLUMN back_work_offset TEXT;
)sql";

constexpr std::string_view kV71 = R"sql(ALTER TABLE machine ADD COLUMN tool_pockets INTEGER;
ALTER TABLE machine ADD COLUMN tool_table TEXT;
)sql";

constexpr std::string_view kV72 = R"sql(-- Leads onto and off walls, on presets and operations.
ALTER TABLE tool_preset ADD COLUMN lead_type TEXT;
ALTER TABLE tool_preset ADD COLUMN lead_radius REAL;
ALTER TABLE tool_preset ADD COLUMN lead_length REAL;
ALTER TABLE tool_preset ADD COLUMN lead_overlap REAL;

ALTER TABLE operation ADD COLUMN lead_type TEXT;
ALTER TABLE operation ADD COLUMN lead_radius REAL;
ALTER TABLE operation ADD COLUMN lead_length REAL;
ALTER TABLE operation ADD COLUMN lead_overlap REAL;
)sql";

constexpr std::string_view kV73 = R"sql(ALTER TABLE machine ADD COLUMN cutter_comp TEXT;
)sql";

constexpr std::string_view kV74 = R"sql(ALTER TABLE machine ADD COLUMN program_number INTEGER;
)sql";

constexpr std::string_view kV75 = R"sql(ALTER TABLE project DROP COLUMN stock_color;
ALTER TABLE project DROP COLUMN opt_feed_rate_optimization;

ALTER TABLE tool DROP COLUMN wavelength;
ALTER TABLE tool DROP COLUMN divergence_parallel;
ALTER TABLE tool DROP COLUMN divergence_perpendicular;
)sql";

constexpr std::string_view kV76 = R"sql(ALTER TABLE project DROP COLUMN execution_strategy;
ALTER TABLE project DROP COLUMN auto_generate_toolpaths;
ALTER TABLE project DROP COLUMN generation_debounce_ms;

ALTER TABLE tool DROP COLUMN power_watts;
)sql";

constexpr std::string_view kV77 = R"sql(ALTER TABLE machine ADD COLUMN collet_diameter REAL;
ALTER TABLE machine ADD COLUMN collet_wall_angle REAL;
)sql";

constexpr std::string_view kV78 = R"sql(-- Stock the project marks as waste.
CREATE TABLE IF NOT EXISTS waste_area (
    project_id TEXT NOT NULL REFERENCES project(id),
    area_order INTEGER NOT NULL,
    end_depth REAL NOT NULL,
    side TEXT NOT NULL,
    PRIMARY KEY (project_id, area_order)
);

CREATE TABLE IF NOT EXISTS waste_area_path (
    project_id TEXT NOT NULL REFERENCES project(id),
    area_order INTEGER NOT NULL,
    path_id INTEGER NOT NULL,
    sort_order INTEGER NOT NULL,
    PRIMARY KEY (project_id, area_order, sort_order)
);

ALTER TABLE operation ADD COLUMN entries_in_waste INTEGER;
)sql";

constexpr std::string_view kV79 = R"sql(ALTER TABLE machine ADD COLUMN output_decimals INTEGER;
)sql";

constexpr std::string_view kV80 = R"sql(ALTER TABLE operation ADD COLUMN contour_descent TEXT;
)sql";

constexpr std::string_view kV81 = R"sql(ALTER TABLE project ADD COLUMN opt_skim_lifts INTEGER;
)sql";

constexpr std::string_view kV82 = R"sql(ALTER TABLE operation ADD COLUMN vcarve_floor_stepover REAL;
)sql";

constexpr std::string_view kV83 = R"sql(-- Places no move of the program may enter.
CREATE TABLE IF NOT EXISTS keep_out (
    project_id TEXT NOT NULL REFERENCES project(id),
    keep_out_order INTEGER NOT NULL,
    keep_out_id TEXT NOT NULL,
    name TEXT NOT NULL,
    shape TEXT NOT NULL,
    x0 REAL,
    y0 REAL,
    x1 REAL,
    y1 REAL,
    radius REAL,
    path_id INTEGER,
    bottom REAL NOT NULL,
    top REAL NOT NULL,
    margin REAL NOT NULL,
    frame TEXT NOT NULL,
    PRIMARY KEY (project_id, keep_out_order)
);
)sql";

constexpr std::string_view kV84 = R"sql(-- The machine's reach and the work zero's machine position.
ALTER TABLE machine ADD COLUMN envelope_min_x REAL;
ALTER TABLE machine ADD COLUMN envelope_min_y REAL;
ALTER TABLE machine ADD COLUMN envelope_min_z REAL;
ALTER TABLE machine ADD COLUMN envelope_max_x REAL;
ALTER TABLE machine ADD COLUMN envelope_max_y REAL;
ALTER TABLE machine ADD COLUMN envelope_max_z REAL;

ALTER TABLE project ADD COLUMN machine_x REAL;
ALTER TABLE project ADD COLUMN machine_y REAL;
ALTER TABLE project ADD COLUMN back_machine_x REAL;
ALTER TABLE project ADD COLUMN back_machine_y REAL;
)sql";

constexpr std::string_view kV85 = R"sql(ALTER TABLE operation ADD COLUMN clear_by_level INTEGER;
)sql";

constexpr std::string_view kV86 = R"sql(ALTER TABLE machine ADD COLUMN fixtures TEXT;

ALTER TABLE project ADD COLUMN fixtures TEXT;
ALTER TABLE project ADD COLUMN located_by TEXT;
)sql";

constexpr std::string_view kV87 = R"sql(ALTER TABLE operation ADD COLUMN laser_speed TEXT;
)sql";

constexpr std::string_view kV88 = R"sql(-- These optimisations always run now.
ALTER TABLE project DROP COLUMN opt_redundant_move;
ALTER TABLE project DROP COLUMN opt_collinear_merge;
ALTER TABLE project DROP COLUMN opt_arc_fit;
)sql";

constexpr std::string_view kV89 = R"sql(ALTER TABLE project ADD COLUMN xy_zero_x REAL;
ALTER TABLE project ADD COLUMN xy_zero_y REAL;
)sql";

constexpr std::string_view kV90 = R"sql(ALTER TABLE operation ADD COLUMN laser_fill_pattern TEXT;
)sql";

constexpr std::string_view kV91 =
    R"sql(ALTER TABLE operation ADD COLUMN laser_concentric_below REAL;
)sql";

constexpr std::string_view kV92 = R"sql(ALTER TABLE operation ADD COLUMN laser_pulse_ms INTEGER;
)sql";

constexpr std::string_view kV93 =
    R"sql(-- The recovery journal: statements an autosave kept, with their parameters.
CREATE TABLE IF NOT EXISTS recovery_statement (
    seq INTEGER PRIMARY KEY,
    sql TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS recovery_param (
    seq INTEGER NOT NULL,
    idx INTEGER NOT NULL,
    value,
    PRIMARY KEY (seq, idx)
);
)sql";

constexpr std::string_view kV94 = R"sql(ALTER TABLE operation ADD COLUMN laser_min_pulse_ms INTEGER;
ALTER TABLE operation ADD COLUMN laser_max_pulse_ms INTEGER;
)sql";

constexpr std::string_view kV95 = R"sql(ALTER TABLE operation ADD COLUMN tab_split_faces INTEGER;
)sql";

constexpr Migration sql(uint32_t version, std::string_view name, std::string_view script) {
    return Migration{version, name, script};
}

constexpr std::array<Migration, 95> kProjectMigrations = {
    sql(1, "V1__initial_schema.sql", kV1),
    sql(2, "V2__project_entry_strategy_and_optimization.sql", kV2),
    sql(3, "V3__flatten_tool_preset_properties.sql", kV3),
    sql(4, "V4__flatten_operation_properties.sql", kV4),
    sql(5, "V5__uuid_map.sql", kV5),
    sql(6, "V6__drop_vcarve_arc_tolerances.sql", kV6),
    sql(7, "V7__add_clearing_order.sql", kV7),
    sql(8, "V8__add_laser_tool_and_preset_fields.sql", kV8),
    sql(9, "V9__add_laser_operation_fields.sql", kV9),
    sql(10, "V10__add_path_attributes.sql", kV10),
    sql(11, "V11__add_drill_operation.sql", kV11),
    sql(12, "V12__add_operation_state_props.sql", kV12),
    sql(13, "V13__add_tool_part_number.sql", kV13),
    sql(14, "V14__add_selector_operation.sql", kV14),
    Migration{15, "db.migration.V15__Migrate_laser_state_to_columns", &migrate_laser_state_props},
    sql(16, "V16__add_path_groups.sql", kV16),
    sql(17, "V17__add_operation_chipload_and_flat_bottom.sql", kV17),
    sql(18, "V18__add_clearing_entry_point_distance.sql", kV18),
    sql(19, "V19__drop_operation_chipload.sql", kV19),
    sql(20, "V20__tool_number_onto_tool.sql", kV20),
    sql(21, "V21__part_modifier_stack.sql", kV21),
    sql(22, "V22__part_modifier_name_enabled.sql", kV22),
    sql(23, "V23__part_modifier_dogbone.sql", kV23),
    sql(24, "V24__operation_manual_tabs.sql", kV24),
    sql(25, "V25__project_setup_fields.sql", kV25),
    sql(26, "V26__path_modifier_dogbone.sql", kV26),
    sql(27, "V27__project_notes.sql", kV27),
    sql(28, "V28__part_modifier_flip.sql", kV28),
    sql(29, "V29__part_modifier_decorator.sql", kV29),
    sql(30, "V30__optimization_cross_operation_ordering.sql", kV30),
    sql(31, "V31__add_clear_shoulders.sql", kV31),
    sql(32, "V32__optimization_auto_voxel_resolution.sql", kV32),
    sql(33, "V33__path_modifier_material_side.sql", kV33),
    sql(34, "V34__rename_material_side_to_cut_side.sql", kV34),
    sql(35, "V35__drop_corner_dogbone_style.sql", kV35),
    sql(36, "V36__path_modifier_fillet_ratio.sql", kV36),
    sql(37, "V37__replace_hatch_with_fill.sql", kV37),
    sql(38, "V38__path_modifier_stack_and_corners.sql", kV38),
    sql(39, "V39__add_laser_line_spacing.sql", kV39),
    sql(40, "V40__add_machine_laser_scan_offset.sql", kV40),
    sql(41, "V41__path_group_parent.sql", kV41),
    sql(42, "V42__inline_selector_into_template.sql", kV42),
    sql(43, "V43__add_surface_raster_operation.sql", kV43),
    sql(44, "V44__add_part_modifier_translate_z.sql", kV44),
    sql(45, "V45__add_surface_translate_z.sql", kV45),
    sql(46, "V46__add_surface_finish_allowance.sql", kV46),
    sql(47, "V47__add_surface_steep_angle.sql", kV47),
    sql(48, "V48__add_surface_scallop.sql", kV48),
    sql(49, "V49__fold_surface_raster_into_finish.sql", kV49),
    sql(50, "V50__add_surface_source.sql", kV50),
    sql(51, "V51__drop_clearing_entry_point_distance.sql", kV51),
    sql(52, "V52__add_drag_engraver_tool.sql", kV52),
    sql(53, "V53__add_machine_emit_laser_mode_setting.sql", kV53),
    sql(54, "V54__project_z_datum.sql", kV54),
    sql(55, "V55__add_wall_last.sql", kV55),
    sql(56, "V56__add_pause_message.sql", kV56),
    sql(57, "V57__add_two_sided.sql", kV57),
    sql(58, "V58__add_machine_accuracy.sql", kV58),
    sql(59, "V59__add_machine_zero_corner.sql", kV59),
    sql(60, "V60__add_laser_pass_depth.sql", kV60),
    sql(61, "V61__drop_machine_zero_corner.sql", kV61),
    sql(62, "V62__add_machine_manufacturer.sql", kV62),
    sql(63, "V63__add_preset_min_bridges.sql", kV63),
    sql(64, "V64__add_machine_pin_row.sql", kV64),
    sql(65, "V65__add_machine_laser_power_limit.sql", kV65),
    sql(66, "V66__add_project_link.sql", kV66),
    sql(67, "V67__add_group_side.sql", kV67),
    sql(68, "V68__add_preset_also_materials.sql", kV68),
    sql(69, "V69__add_machine_gcode_units.sql", kV69),
    sql(70, "V70__add_project_work_offsets.sql", kV70),
    sql(71, "V71__add_machine_tool_table.sql", kV71),
    sql(72, "V72__add_leads.sql", kV72),
    sql(73, "V73__add_machine_cutter_comp.sql", kV73),
    sql(74, "V74__add_machine_program_number.sql", kV74),
    sql(75, "V75__drop_unused_settings.sql", kV75),
    sql(76, "V76__drop_app_settings_and_laser_power.sql", kV76),
    sql(77, "V77__add_machine_collet.sql", kV77),
    sql(78, "V78__add_waste_areas.sql", kV78),
    sql(79, "V79__add_machine_output_decimals.sql", kV79),
    sql(80, "V80__add_contour_descent.sql", kV80),
    sql(81, "V81__add_optimization_skim_lifts.sql", kV81),
    sql(82, "V82__add_vcarve_floor_stepover.sql", kV82),
    sql(83, "V83__add_keep_outs.sql", kV83),
    sql(84, "V84__add_machine_positions.sql", kV84),
    sql(85, "V85__add_clear_by_level.sql", kV85),
    sql(86, "V86__add_fixtures.sql", kV86),
    sql(87, "V87__add_laser_speed.sql", kV87),
    sql(88, "V88__drop_always_on_optimizers.sql", kV88),
    sql(89, "V89__add_xy_zero.sql", kV89),
    sql(90, "V90__add_laser_fill_pattern.sql", kV90),
    sql(91, "V91__add_laser_concentric_below.sql", kV91),
    sql(92, "V92__add_laser_pulse_ms.sql", kV92),
    sql(93, "V93__add_recovery_journal.sql", kV93),
    sql(94, "V94__add_laser_stipple_pulses.sql", kV94),
    sql(95, "V95__add_tab_split_faces.sql", kV95),
};

}  // namespace

std::span<const Migration> project_migrations() {
    return kProjectMigrations;
}

}  // namespace rid_uri::persistence
