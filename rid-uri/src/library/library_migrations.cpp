// The library database's migration table. A released script's text never
// changes: libraries record its checksum. New changes are new entries at the
// end.

#include "rid_uri/library/library_db.hpp"

#include <array>

namespace rid_uri::library {
namespace {

using persistence::Migration;

// The starting schema, not the current one: later entries add columns and also drop some made
// here, such as wavelength and power_watts. Deleting a tool takes its presets and origin ids by
// cascade. tool_preset.material is plain text without a reference to the material table, so the
// database does not tie the two together. library_metadata identifies an item by the pair of type
// and id, so the same id may occur under two types.
constexpr std::string_view kV1 =
    R"sql(-- The library of materials, tools, presets and machines.
CREATE TABLE IF NOT EXISTS material (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    category TEXT
);

CREATE TABLE IF NOT EXISTS tool (
    id TEXT PRIMARY KEY,
    type TEXT NOT NULL,
    name TEXT NOT NULL,
    diameter REAL,
    height REAL,
    overall_height REAL,
    shank_width REAL,
    flutes INTEGER,
    v_angle REAL,
    tip_diameter REAL,
    ball_radius REAL,
    taper_angle REAL,
    power_watts REAL,
    spot_size_x REAL,
    spot_size_y REAL,
    wavelength REAL,
    max_power INTEGER,
    cutting_height REAL,
    manufacturer TEXT,
    model_name TEXT,
    divergence_parallel REAL,
    divergence_perpendicular REAL
);

CREATE TABLE IF NOT EXISTS tool_origin_id (
    tool_id TEXT NOT NULL REFERENCES tool(id) ON DELETE CASCADE,
    origin_id TEXT NOT NULL,
    PRIMARY KEY (tool_id, origin_id)
);

CREATE TABLE IF NOT EXISTS tool_preset (
    id TEXT PRIMARY KEY,
    tool_id TEXT NOT NULL REFERENCES tool(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    material TEXT,
    h_feed_rate REAL,
    v_feed_rate REAL,
    depth_of_cut REAL,
    stepover REAL,
    chipload REAL,
    use_chipload_feed INTEGER,
    rpm INTEGER,
    entry_strategy TEXT,
    entry_strategy_ramp_angle REAL,
    direction TEXT,
    finish_pass REAL,
    spring_pass INTEGER,
    coolant TEXT
);

CREATE TABLE IF NOT EXISTS machine (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    min_rpm INTEGER NOT NULL DEFAULT 10000,
    max_rpm INTEGER NOT NULL DEFAULT 30000,
    max_feed_rate REAL NOT NULL DEFAULT 5000.0,
    max_cutting_rate REAL NOT NULL DEFAULT 3000.0,
    work_area_x REAL NOT NULL DEFAULT 300,
    work_area_y REAL NOT NULL DEFAULT 300,
    work_area_z REAL NOT NULL DEFAULT 100,
    spindle_control INTEGER NOT NULL DEFAULT 1,
    spin_up_time REAL NOT NULL DEFAULT 2.0,
    mist_coolant_on_command TEXT,
    mist_coolant_off_command TEXT,
    air_coolant_on_command TEXT,
    air_coolant_off_command TEXT,
    supports_tool_change INTEGER NOT NULL DEFAULT 0,
    supports_spindle INTEGER NOT NULL DEFAULT 1,
    supports_laser INTEGER NOT NULL DEFAULT 0,
    gcode_dialect TEXT,
    x_acceleration REAL NOT NULL DEFAULT 0,
    y_acceleration REAL NOT NULL DEFAULT 0,
    z_acceleration REAL NOT NULL DEFAULT 0
);

-- Which rows the program shipped, and whether the user changed them.
CREATE TABLE IF NOT EXISTS library_metadata (
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    origin TEXT NOT NULL DEFAULT 'user',
    default_version INTEGER,
    user_modified INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (entity_type, entity_id)
);

CREATE TABLE IF NOT EXISTS library_version (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

// ADD COLUMN has no IF NOT EXISTS form in SQLite, so a second run on the same database would fail
// on a duplicate column. The migration history is what keeps each script to one run. Presets
// stored earlier read NULL in the new columns.
constexpr std::string_view kV2 =
    R"sql(ALTER TABLE tool_preset ADD COLUMN laser_mode TEXT;
ALTER TABLE tool_preset ADD COLUMN power INTEGER;
ALTER TABLE tool_preset ADD COLUMN num_passes INTEGER;
ALTER TABLE tool_preset ADD COLUMN z_step REAL;
)sql";

constexpr std::string_view kV3 =
    R"sql(ALTER TABLE tool ADD COLUMN part_number TEXT;
)sql";

// SQLite accepts a NOT NULL column on an existing table only with a default that is not NULL.
// Tools already stored get 0 in both columns.
constexpr std::string_view kV4 =
    R"sql(ALTER TABLE tool ADD COLUMN tool_number INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tool ADD COLUMN manual_tool_change INTEGER NOT NULL DEFAULT 0;
)sql";

// No default is given, so this flag has three states: 0, 1 and NULL for presets that never stored
// it.
constexpr std::string_view kV5 =
    R"sql(ALTER TABLE tool_preset ADD COLUMN clear_shoulders INTEGER;
)sql";

constexpr std::string_view kV6 =
    R"sql(ALTER TABLE machine ADD COLUMN laser_scan_offset_mm REAL;
)sql";

// Both columns are nullable, so tools stored before this entry stay valid without a rewrite.
constexpr std::string_view kV7 =
    R"sql(ALTER TABLE tool ADD COLUMN spring_loaded INTEGER;
ALTER TABLE tool ADD COLUMN nominal_scribe_width REAL;
)sql";

// Unlike the NOT NULL flags of the first script, such as spindle_control, this one can be NULL,
// and a reader has to handle that.
constexpr std::string_view kV8 =
    R"sql(ALTER TABLE machine ADD COLUMN emit_laser_mode_setting INTEGER;
)sql";

// The two-column key allows a pair once, which lets copy_tool_links use INSERT OR IGNORE. Deleting
// either the tool or the machine removes the link. By the rule in the script, a tool whose last
// link goes then counts as fitting any machine.
constexpr std::string_view kV9 =
    R"sql(-- The machines a tool is for; a tool without rows fits any machine.
CREATE TABLE IF NOT EXISTS tool_machine (
    tool_id TEXT NOT NULL REFERENCES tool(id) ON DELETE CASCADE,
    machine_id TEXT NOT NULL REFERENCES machine(id) ON DELETE CASCADE,
    PRIMARY KEY (tool_id, machine_id)
);
)sql";

constexpr std::string_view kV10 =
    R"sql(ALTER TABLE machine ADD COLUMN accuracy_mm REAL;
)sql";

// The outcome depends on when it runs. In a new library the machine table is still empty, because
// open_library seeds after the migrations, so nothing is copied. In a library with three machines
// it adds three rows. Unlike tool_machine, machine_id has no REFERENCES clause, so deleting a
// machine does not cascade to this table.
constexpr std::string_view kV11 =
    R"sql(-- The machines the user turned on. Machines already here stay on;
-- machines shipped later start off.
CREATE TABLE IF NOT EXISTS machine_enabled (
    machine_id TEXT NOT NULL PRIMARY KEY
);

INSERT INTO machine_enabled (machine_id) SELECT id FROM machine;
)sql";

// Entry 14 drops this column again. Both entries stay, because libraries have recorded them and
// the drop needs the column to exist.
constexpr std::string_view kV12 =
    R"sql(ALTER TABLE machine ADD COLUMN zero_corner TEXT;
)sql";

constexpr std::string_view kV13 =
    R"sql(ALTER TABLE tool_preset ADD COLUMN cut_depth_per_pass REAL;
)sql";

// DROP COLUMN fails when the column is absent, so this depends on entry 12 having run first. The
// values stored in it are lost.
constexpr std::string_view kV14 =
    R"sql(ALTER TABLE machine DROP COLUMN zero_corner;
)sql";

// The tool table has a manufacturer column too, so a query that joins the two must qualify the
// name.
constexpr std::string_view kV15 =
    R"sql(ALTER TABLE machine ADD COLUMN manufacturer TEXT;
)sql";

constexpr std::string_view kV16 =
    R"sql(ALTER TABLE tool_preset ADD COLUMN min_bridge_x REAL;
ALTER TABLE tool_preset ADD COLUMN min_bridge_y REAL;
ALTER TABLE tool_preset ADD COLUMN min_bridge_xy REAL;
)sql";

// Nothing in the schema ties these seven columns together: a machine may hold some and have NULL
// in the others. pin_holes is text, the rest are numbers.
constexpr std::string_view kV17 =
    R"sql(ALTER TABLE machine ADD COLUMN pin_holes TEXT;
ALTER TABLE machine ADD COLUMN pin_row_y REAL;
ALTER TABLE machine ADD COLUMN pin_edge REAL;
ALTER TABLE machine ADD COLUMN pin_d REAL;
ALTER TABLE machine ADD COLUMN pin_fit REAL;
ALTER TABLE machine ADD COLUMN pin_depth REAL;
ALTER TABLE machine ADD COLUMN pin_overcut REAL;
)sql";

// NULL means that no value was stored and is distinct from a stored 0.
constexpr std::string_view kV18 =
    R"sql(ALTER TABLE machine ADD COLUMN laser_power_limit INTEGER;
)sql";

// Stands beside the material column and does not replace it. It is one text value, not a link
// table, so no foreign key checks what it names.
constexpr std::string_view kV19 =
    R"sql(ALTER TABLE tool_preset ADD COLUMN also_materials TEXT;
)sql";

// Like machine_enabled, the table holds just an id, so the presence of a row is the information.
// Here the row goes with its machine by cascade, and no existing machine is entered when the table
// is made.
constexpr std::string_view kV20 =
    R"sql(CREATE TABLE IF NOT EXISTS machine_laser_beam (
    machine_id TEXT NOT NULL PRIMARY KEY REFERENCES machine(id) ON DELETE CASCADE
);
)sql";

constexpr std::string_view kV21 =
    R"sql(ALTER TABLE machine ADD COLUMN gcode_units TEXT;
)sql";

// tool_table is a text column on the machine row, not an SQL table, despite its name.
constexpr std::string_view kV22 =
    R"sql(ALTER TABLE machine ADD COLUMN tool_pockets INTEGER;
ALTER TABLE machine ADD COLUMN tool_table TEXT;
)sql";

// lead_type has no CHECK constraint, so the database accepts any text there; limiting the values
// is up to the code that writes it.
constexpr std::string_view kV23 =
    R"sql(ALTER TABLE tool_preset ADD COLUMN lead_type TEXT;
ALTER TABLE tool_preset ADD COLUMN lead_radius REAL;
ALTER TABLE tool_preset ADD COLUMN lead_length REAL;
ALTER TABLE tool_preset ADD COLUMN lead_overlap REAL;
)sql";

constexpr std::string_view kV24 =
    R"sql(ALTER TABLE machine ADD COLUMN cutter_comp TEXT;
)sql";

// INTEGER affinity drops leading zeros: the text '0012' is stored as 12.
constexpr std::string_view kV25 =
    R"sql(ALTER TABLE machine ADD COLUMN program_number INTEGER;
)sql";

// Removes columns made by the first script, together with their values; spot_size_x and
// spot_size_y stay. Code that names a dropped column in its SQL fails to prepare, while
// reset_library_item reads the column list from the database and so follows the change.
constexpr std::string_view kV26 = R"sql(ALTER TABLE tool DROP COLUMN wavelength;
ALTER TABLE tool DROP COLUMN divergence_parallel;
ALTER TABLE tool DROP COLUMN divergence_perpendicular;
)sql";

// max_power from the first script is a separate column and stays.
constexpr std::string_view kV27 =
    R"sql(ALTER TABLE tool DROP COLUMN power_watts;
)sql";

constexpr std::string_view kV28 =
    R"sql(ALTER TABLE machine ADD COLUMN collet_diameter REAL;
ALTER TABLE machine ADD COLUMN collet_wall_angle REAL;
)sql";

constexpr std::string_view kV29 =
    R"sql(ALTER TABLE machine ADD COLUMN output_decimals INTEGER;
)sql";

// The schema does not require a minimum to lie below its maximum, nor all six values to be set.
// The work_area columns of the first script remain beside them.
constexpr std::string_view kV30 =
    R"sql(ALTER TABLE machine ADD COLUMN envelope_min_x REAL;
ALTER TABLE machine ADD COLUMN envelope_min_y REAL;
ALTER TABLE machine ADD COLUMN envelope_min_z REAL;
ALTER TABLE machine ADD COLUMN envelope_max_x REAL;
ALTER TABLE machine ADD COLUMN envelope_max_y REAL;
ALTER TABLE machine ADD COLUMN envelope_max_z REAL;
)sql";

// The fixtures column is text on the machine row without a reference to the fixture table, so
// deleting a fixture changes no machine.
constexpr std::string_view kV31 =
    R"sql(-- The fixture library, and the fixtures mounted on each machine.
CREATE TABLE IF NOT EXISTS fixture (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    definition TEXT NOT NULL
);

ALTER TABLE machine ADD COLUMN fixtures TEXT;
)sql";

// The entries run from 1 to 31 without a gap, and the version, the number in the name and the
// constant's number agree in each. Order matters, since later scripts build on earlier ones: 14
// drops what 12 added. A new entry also needs the array size raised, as a 32nd initializer does
// not compile with 31.
constexpr std::array<Migration, 31> kLibraryMigrations = {
    Migration{1, "V1__library_schema.sql", kV1},
    Migration{2, "V2__add_preset_laser_fields.sql", kV2},
    Migration{3, "V3__add_tool_part_number.sql", kV3},
    Migration{4, "V4__add_tool_number.sql", kV4},
    Migration{5, "V5__add_clear_shoulders.sql", kV5},
    Migration{6, "V6__add_machine_laser_scan_offset.sql", kV6},
    Migration{7, "V7__add_drag_engraver_tool.sql", kV7},
    Migration{8, "V8__add_machine_emit_laser_mode_setting.sql", kV8},
    Migration{9, "V9__add_tool_machine.sql", kV9},
    Migration{10, "V10__add_machine_accuracy.sql", kV10},
    Migration{11, "V11__add_machine_enabled.sql", kV11},
    Migration{12, "V12__add_machine_zero_corner.sql", kV12},
    Migration{13, "V13__add_preset_cut_depth_per_pass.sql", kV13},
    Migration{14, "V14__drop_machine_zero_corner.sql", kV14},
    Migration{15, "V15__add_machine_manufacturer.sql", kV15},
    Migration{16, "V16__add_preset_min_bridges.sql", kV16},
    Migration{17, "V17__add_machine_pin_row.sql", kV17},
    Migration{18, "V18__add_machine_laser_power_limit.sql", kV18},
    Migration{19, "V19__add_preset_also_materials.sql", kV19},
    Migration{20, "V20__add_machine_laser_beam.sql", kV20},
    Migration{21, "V21__add_machine_gcode_units.sql", kV21},
    Migration{22, "V22__add_machine_tool_table.sql", kV22},
    Migration{23, "V23__add_preset_leads.sql", kV23},
    Migration{24, "V24__add_machine_cutter_comp.sql", kV24},
    Migration{25, "V25__add_machine_program_number.sql", kV25},
    Migration{26, "V26__drop_laser_optics.sql", kV26},
    Migration{27, "V27__drop_laser_power.sql", kV27},
    Migration{28, "V28__add_machine_collet.sql", kV28},
    Migration{29, "V29__add_machine_output_decimals.sql", kV29},
    Migration{30, "V30__add_machine_envelope.sql", kV30},
    Migration{31, "V31__add_fixtures.sql", kV31},
};

}  // namespace

// The span points at a constant array with static lifetime, so it stays valid for the whole run.
// open_library and open_default_library share this list, which gives both databases the same
// columns; reset_library_item depends on that when it copies rows between them.
std::span<const persistence::Migration> library_migrations() {
    return kLibraryMigrations;
}

}  // namespace rid_uri::library
