// The default rows the program ships in the library, as numbered seed
// sections. Each section is written for a library that received the sections
// before it, can be applied again, and never overwrites the user's rows: new
// rows go in with INSERT OR IGNORE, corrections touch only rows whose record
// says the user has not changed them. A released section never changes; new
// defaults are new sections at the end.

#include "library/seed_sections.hpp"

#include <array>

namespace rid_uri::library {
namespace {

// Lays the base that later sections build on. Rows go in so that each exists before another names
// it, tools ahead of the presets that carry their tool_id. A preset names its material by text,
// 'Softwood', not by id. Each material, machine, tool and preset also gets a library_metadata
// record with user_modified 0, and corrections such as those in section 4 pass over a row that has
// no such record. The records use OR IGNORE too, so a second run keeps a user_modified of 1. Sizes
// agree with each other: a 60 degree bit 12.7 wide is 6.35 / tan 30 = 11.0 high.
constexpr std::string_view kSection1 =
    R"sql(-- Default library seed data — Version 1
INSERT OR IGNORE INTO material (id, name, category) VALUES
    ('d0000001-0000-0000-0000-000000000001', 'Softwood', 'WOOD'),
    ('d0000001-0000-0000-0000-000000000002', 'Hardwood', 'WOOD'),
    ('d0000001-0000-0000-0000-000000000003', 'Plywood', 'WOOD'),
    ('d0000001-0000-0000-0000-000000000004', 'MDF', 'WOOD'),
    ('d0000001-0000-0000-0000-000000000005', 'Acrylic', 'PLASTIC'),
    ('d0000001-0000-0000-0000-000000000006', 'HDPE', 'PLASTIC'),
    ('d0000001-0000-0000-0000-000000000007', 'Aluminum', 'METAL'),
    ('d0000001-0000-0000-0000-000000000008', 'Brass', 'METAL'),
    ('d0000001-0000-0000-0000-000000000009', 'Carbon Fiber', 'COMPOSITE'),
    ('d0000001-0000-0000-0000-00000000000a', 'Foam Board', 'FOAM');
INSERT OR IGNORE INTO machine (id, name, min_rpm, max_rpm, max_feed_rate, max_cutting_rate, work_area_x, work_area_y, work_area_z, spindle_control, spin_up_time, mist_coolant_on_command, mist_coolant_off_command, air_coolant_on_command, air_coolant_off_command, supports_tool_change, supports_spindle, supports_laser, gcode_dialect, x_acceleration, y_acceleration, z_acceleration, accuracy_mm) VALUES
    ('d0000002-0000-0000-0000-000000000001', 'Default CNC Router', 10000, 30000, 5000.0, 3000.0, 300.0, 300.0, 100.0, 1, 2.0, 'M7', 'M9', NULL, NULL, 0, 1, 0, 'GRBL', 0.0, 0.0, 0.0, NULL);
INSERT OR IGNORE INTO tool (id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, tip_diameter, ball_radius, taper_angle, manufacturer) VALUES
    ('d0000003-0000-0000-0000-000000000001', 'flat_endmill', '1/4" 2-Flute Flat', 6.35, 25.4, 25.4, 6.35, 2, NULL, NULL, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-000000000002', 'flat_endmill', '1/8" 2-Flute Flat', 3.175, 12.7, 38.1, 3.175, 2, NULL, NULL, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-000000000003', 'ball_endmill', '1/4" Ball Nose', 6.35, 19.05, 50.8, 6.35, 2, NULL, NULL, 3.175, NULL, NULL),
    ('d0000003-0000-0000-0000-000000000004', 'vbit', '60° V-Bit', 12.7, 11.0, 50.8, 6.35, 2, 60.0, 0.0, NULL, NULL, NULL);
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, v_feed_rate, depth_of_cut, stepover, rpm, entry_strategy, entry_strategy_ramp_angle, direction, coolant) VALUES
    ('d0000004-0000-0000-0000-000000000001', 'd0000003-0000-0000-0000-000000000001', 'Softwood', 'Softwood', 1500.0, 500.0, 3.0, 45.0, 18000, 'ramp', 2.0, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-000000000002', 'd0000003-0000-0000-0000-000000000001', 'Hardwood', 'Hardwood', 1000.0, 300.0, 1.5, 40.0, 18000, 'ramp', 2.0, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-000000000003', 'd0000003-0000-0000-0000-000000000002', 'Softwood', 'Softwood', 1200.0, 400.0, 1.5, 45.0, 20000, 'ramp', 2.0, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-000000000004', 'd0000003-0000-0000-0000-000000000003', 'Softwood', 'Softwood', 1200.0, 400.0, 1.5, 10.0, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-000000000005', 'd0000003-0000-0000-0000-000000000004', 'Softwood', 'Softwood', 1000.0, 300.0, 1.0, NULL, 18000, 'plunge', NULL, 'CLIMB', NULL);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('material', 'd0000001-0000-0000-0000-000000000001', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000002', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000003', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000004', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000005', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000006', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000007', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000008', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-000000000009', 'default', 1, 0),
    ('material', 'd0000001-0000-0000-0000-00000000000a', 'default', 1, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('machine', 'd0000002-0000-0000-0000-000000000001', 'default', 1, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-000000000001', 'default', 1, 0),
    ('tool', 'd0000003-0000-0000-0000-000000000002', 'default', 1, 0),
    ('tool', 'd0000003-0000-0000-0000-000000000003', 'default', 1, 0),
    ('tool', 'd0000003-0000-0000-0000-000000000004', 'default', 1, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-000000000001', 'default', 1, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000002', 'default', 1, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000003', 'default', 1, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000004', 'default', 1, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000005', 'default', 1, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '1');
)sql";

// Brings in the first laser tool, which fills other columns than the cutters of section 1: spot
// size, max_power and cutting height in place of diameter and flutes. Its presets likewise set
// laser_mode, power, num_passes and z_step and leave out rpm and stepover. Power is on the scale
// of the tool's max_power, so 255 is full power here and 200 is about 78 percent. The records
// carry default_version 2, the section that brought the rows in, and corrections raise that number
// later. No machine is linked yet; section 9 does that. Section 4 changes the first two presets
// and removes the third.
constexpr std::string_view kSection2 =
    R"sql(-- Default library seed data — Version 2
INSERT OR IGNORE INTO tool (id, type, name, spot_size_x, spot_size_y, max_power, cutting_height, manufacturer, model_name) VALUES
    ('d0000003-0000-0000-0000-000000000005', 'laser', 'Sienci LaserBeam (7W, G3 3-element lens)', 0.127, 0.127, 255, 65.0, 'Sienci Labs', 'LaserBeam 7W');
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) VALUES
    ('d0000004-0000-0000-0000-000000000006', 'd0000003-0000-0000-0000-000000000005', 'Plywood — Engrave', 'Plywood', 1200.0, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000007', 'd0000003-0000-0000-0000-000000000005', 'Hardwood — Engrave', 'Hardwood', 1500.0, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000008', 'd0000003-0000-0000-0000-000000000005', 'Acrylic — Engrave', 'Acrylic', 1000.0, 'ENGRAVE', 200, 1, 0.0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-000000000005', 'default', 2, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-000000000006', 'default', 2, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000007', 'default', 2, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000008', 'default', 2, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '2');
)sql";

// Adds a second laser tool with cutting and engraving presets. In the cuts with a z_step above 0,
// passes times step gives the thickness in the name: 6 x 0.5 = 3 mm, 12 x 0.5 = 6 mm, 4 x 0.75 = 3
// mm, 8 x 0.375 = 3 mm. Cardboard has no seeded material, so its material is NULL, and basswood is
// filed under 'Hardwood' for the same reason. The tool id does not share the d0000003 prefix of
// the other shipped tools, so a later list of tools has to name it in full, as the links in
// section 9 and the removal in section 20 do.
constexpr std::string_view kSection3 =
    R"sql(-- Default library seed data — Version 3
INSERT OR IGNORE INTO tool (id, type, name, spot_size_x, spot_size_y, max_power, cutting_height, manufacturer, model_name) VALUES
    ('7a5e0001-0000-0000-0000-00007a5e0001', 'laser', 'Sienci LaserBeam (7W, G2 lens)', 0.2, 0.2, 255, 50.0, 'Sienci Labs', 'LaserBeam 7W');
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) VALUES
    ('7a5e0001-1000-0000-0000-0000000a0001', '7a5e0001-0000-0000-0000-00007a5e0001', '3mm Plywood — Cut', 'Plywood', 300.0, 'CUT', 255, 6, 0.5),
    ('7a5e0001-1000-0000-0000-0000000a0002', '7a5e0001-0000-0000-0000-00007a5e0001', '6mm Plywood — Cut', 'Plywood', 250.0, 'CUT', 255, 12, 0.5),
    ('7a5e0001-1000-0000-0000-0000000a0003', '7a5e0001-0000-0000-0000-00007a5e0001', '3mm Basswood — Cut', 'Hardwood', 350.0, 'CUT', 255, 4, 0.75),
    ('7a5e0001-1000-0000-0000-0000000a0004', '7a5e0001-0000-0000-0000-00007a5e0001', '3mm Acrylic — Cut', 'Acrylic', 200.0, 'CUT', 255, 8, 0.375),
    ('7a5e0001-1000-0000-0000-0000000a0005', '7a5e0001-0000-0000-0000-00007a5e0001', 'Cardboard — Cut', NULL, 600.0, 'CUT', 255, 2, 0.0),
    ('7a5e0001-1000-0000-0000-0000000a0006', '7a5e0001-0000-0000-0000-00007a5e0001', 'Plywood — Engrave', 'Plywood', 1600.0, 'ENGRAVE', 255, 1, 0.0),
    ('7a5e0001-1000-0000-0000-0000000a0007', '7a5e0001-0000-0000-0000-00007a5e0001', 'Hardwood — Engrave', 'Hardwood', 2000.0, 'ENGRAVE', 255, 1, 0.0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', '7a5e0001-0000-0000-0000-00007a5e0001', 'default', 3, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', '7a5e0001-1000-0000-0000-0000000a0001', 'default', 3, 0),
    ('preset', '7a5e0001-1000-0000-0000-0000000a0002', 'default', 3, 0),
    ('preset', '7a5e0001-1000-0000-0000-0000000a0003', 'default', 3, 0),
    ('preset', '7a5e0001-1000-0000-0000-0000000a0004', 'default', 3, 0),
    ('preset', '7a5e0001-1000-0000-0000-0000000a0005', 'default', 3, 0),
    ('preset', '7a5e0001-1000-0000-0000-0000000a0006', 'default', 3, 0),
    ('preset', '7a5e0001-1000-0000-0000-0000000a0007', 'default', 3, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '3');
)sql";

// Sets the pattern for corrections: a row changes only while its record says user_modified = 0,
// and default_version rises under the same test, so an edited preset keeps both its values and its
// old version. The old feed is not compared, which means the section may overwrite any feed on an
// unmodified row. Preset 08 is deleted before its record, because the delete looks that record up;
// the other way round the preset would stay for good. The record then goes only if the preset is
// really gone. When section 2 runs again and brings 08 back, this section removes it again.
constexpr std::string_view kSection4 =
    R"sql(-- Default library seed data — Version 4
UPDATE tool_preset SET h_feed_rate = 898.4
WHERE id = 'd0000004-0000-0000-0000-000000000006' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 1122.9
WHERE id = 'd0000004-0000-0000-0000-000000000007' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 4
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN ('d0000004-0000-0000-0000-000000000006', 'd0000004-0000-0000-0000-000000000007');
DELETE FROM tool_preset
WHERE id = 'd0000004-0000-0000-0000-000000000008' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
DELETE FROM library_metadata
WHERE entity_type = 'preset' AND entity_id = 'd0000004-0000-0000-0000-000000000008' AND user_modified = 0
  AND NOT EXISTS (SELECT 1 FROM tool_preset WHERE id = 'd0000004-0000-0000-0000-000000000008');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '4');
)sql";

// Sets new engraving feeds on both laser tools. Within a tool the two presets move by the same
// factor: 898.4 to 1500.0 and 1122.9 to 1874.8 are both about 1.67, while 1600 to 2035.6 and 2000
// to 2544.5 are both about 1.272. The values are written out as absolute numbers, not computed
// from the stored feed, so a second run gives the same result instead of raising the feed again.
// The version update names the same four ids as the feed updates; an id left out there would keep
// a default_version older than the values it holds.
constexpr std::string_view kSection5 =
    R"sql(-- Default library seed data — Version 5
UPDATE tool_preset SET h_feed_rate = 1500.0
WHERE id = 'd0000004-0000-0000-0000-000000000006' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 1874.8
WHERE id = 'd0000004-0000-0000-0000-000000000007' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 2035.6
WHERE id = '7a5e0001-1000-0000-0000-0000000a0006' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 2544.5
WHERE id = '7a5e0001-1000-0000-0000-0000000a0007' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 5
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN ('d0000004-0000-0000-0000-000000000006', 'd0000004-0000-0000-0000-000000000007', '7a5e0001-1000-0000-0000-0000000a0006', '7a5e0001-1000-0000-0000-0000000a0007');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '5');
)sql";

// Adds one brass preset to the laser tool of section 2, using the material that section 1 named
// 'Brass'. It takes the new id 09 although section 4 removed 08. An id that was shipped once
// cannot be given to something else: in a library where the user edited 08 that row is still
// there, and INSERT OR IGNORE would silently skip the new preset. Running section 2 again would
// also claim the id first. Its feed of 600.0 is the base for the two brass presets in section 26,
// which run at about 1.257 and 1.286 times that.
constexpr std::string_view kSection6 =
    R"sql(-- Default library seed data — Version 6
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) VALUES
    ('d0000004-0000-0000-0000-000000000009', 'd0000003-0000-0000-0000-000000000005', 'Brass — Paint-Mask Ablation', 'Brass', 600.0, 'ENGRAVE', 255, 1, 0.0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-000000000009', 'default', 6, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '6');
)sql";

// Adds a downcut end mill without presets of its own, and cutting presets for the laser tool of
// section 2. Those presets repeat the passes and steps of section 3 at 0.8 times the feed: 300
// becomes 240, 250 becomes 200, 350 becomes 280, 200 becomes 160 and 600 becomes 480. The two
// inserts need different column lists, since an end mill has a diameter and flutes while the
// presets here carry laser settings. The last digits of the ids are hexadecimal, so 09 is followed
// by 0a. Sections 8 and 16 go on to change presets 0a, 0b and 0c.
constexpr std::string_view kSection7 =
    R"sql(-- Default library seed data — Version 7
INSERT OR IGNORE INTO tool (id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, tip_diameter, ball_radius, taper_angle, manufacturer) VALUES
    ('d0000003-0000-0000-0000-000000000006', 'flat_endmill', '1/8" 2-Flute Spiral Downcut (TAC)', 3.175, 12.7, 38.1, 3.175, 2, NULL, NULL, NULL, NULL, 'SpeTool');
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) VALUES
    ('d0000004-0000-0000-0000-00000000000a', 'd0000003-0000-0000-0000-000000000005', '3mm Plywood — Cut', 'Plywood', 240.0, 'CUT', 255, 6, 0.5),
    ('d0000004-0000-0000-0000-00000000000b', 'd0000003-0000-0000-0000-000000000005', '6mm Plywood — Cut', 'Plywood', 200.0, 'CUT', 255, 12, 0.5),
    ('d0000004-0000-0000-0000-00000000000c', 'd0000003-0000-0000-0000-000000000005', '3mm Basswood — Cut', 'Hardwood', 280.0, 'CUT', 255, 4, 0.75),
    ('d0000004-0000-0000-0000-00000000000d', 'd0000003-0000-0000-0000-000000000005', '3mm Acrylic — Cut', 'Acrylic', 160.0, 'CUT', 255, 8, 0.375),
    ('d0000004-0000-0000-0000-00000000000e', 'd0000003-0000-0000-0000-000000000005', 'Cardboard — Cut', NULL, 480.0, 'CUT', 255, 2, 0.0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-000000000006', 'default', 7, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-00000000000a', 'default', 7, 0),
    ('preset', 'd0000004-0000-0000-0000-00000000000b', 'default', 7, 0),
    ('preset', 'd0000004-0000-0000-0000-00000000000c', 'default', 7, 0),
    ('preset', 'd0000004-0000-0000-0000-00000000000d', 'default', 7, 0),
    ('preset', 'd0000004-0000-0000-0000-00000000000e', 'default', 7, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '7');
)sql";

// Renames a laser tool and moves cutting presets to a finer step. Step and pass count change in
// one statement because they belong together: the 3 mm plywood cut goes from 6 x 0.5 to 8 x 0.375,
// still 3 mm, and the 6 mm cut from 12 x 0.5 to 16 x 0.375, still 6 mm. The tool and its presets
// have separate records, so an edited tool keeps its name while its untouched presets are still
// corrected, and the reverse. For that reason default_version is raised in two statements, one for
// each entity_type. Preset 0d is left out, being at 0.375 already.
constexpr std::string_view kSection8 =
    R"sql(-- Default library seed data — Version 8
UPDATE tool SET name = 'Sienci LaserBeam (7W, 3E 3-element lens)'
WHERE id = 'd0000003-0000-0000-0000-000000000005' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'tool' AND m.entity_id = tool.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 8
WHERE entity_type = 'tool' AND user_modified = 0 AND entity_id IN ('d0000003-0000-0000-0000-000000000005');
UPDATE tool_preset SET z_step = 0.375, num_passes = 8
WHERE id = 'd0000004-0000-0000-0000-00000000000a' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET z_step = 0.375, num_passes = 16
WHERE id = 'd0000004-0000-0000-0000-00000000000b' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET z_step = 0.375, num_passes = 17
WHERE id = 'd0000004-0000-0000-0000-00000000000c' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 8
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN ('d0000004-0000-0000-0000-00000000000a', 'd0000004-0000-0000-0000-00000000000b', 'd0000004-0000-0000-0000-00000000000c');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '8');
)sql";

// Starts linking tools to machines. The join has no ON clause and pairs each tool with each
// machine; the WHERE then keeps the wanted pairs: 5 cutters x 2 machines, 2 lasers x 1 and 1 laser
// x 1, so 13 links when all the rows are there. Selecting from the two tables rather than listing
// pairs means a tool or machine the user deleted gets no link. The machine and tool inserts must
// therefore run first, or the new ids would find nothing to join. The links get no metadata
// record. The new laser has a max_power of 1000 instead of 255.
constexpr std::string_view kSection9 =
    R"sql(-- Default library seed data — Version 9
INSERT OR IGNORE INTO machine (id, name, min_rpm, max_rpm, max_feed_rate, max_cutting_rate, work_area_x, work_area_y, work_area_z, spindle_control, spin_up_time, mist_coolant_on_command, mist_coolant_off_command, air_coolant_on_command, air_coolant_off_command, supports_tool_change, supports_spindle, supports_laser, gcode_dialect, x_acceleration, y_acceleration, z_acceleration, accuracy_mm) VALUES
    ('d0000002-0000-0000-0000-000000000002', 'Sienci LongMill MK2 (48x30)', 10000, 30000, 4000.0, 3000.0, 1219.2, 762.0, 114.3, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-000000000003', 'Creality Falcon A1 (10W)', 0, 0, 36000.0, 36000.0, 381.0, 305.0, 0.0, 0, 0.0, NULL, NULL, 'M8', 'M9', 0, 0, 1, 'GRBL', 500.0, 500.0, 100.0, NULL);
INSERT OR IGNORE INTO tool (id, type, name, spot_size_x, spot_size_y, max_power, cutting_height, manufacturer, model_name) VALUES
    ('d0000003-0000-0000-0000-000000000007', 'laser', 'Creality Falcon A1 (10W)', 0.06, 0.08, 1000, NULL, 'Creality', 'Falcon A1 10W');
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, m.id FROM tool AS t JOIN machine AS m
WHERE (t.id IN ('d0000003-0000-0000-0000-000000000001', 'd0000003-0000-0000-0000-000000000002', 'd0000003-0000-0000-0000-000000000003', 'd0000003-0000-0000-0000-000000000004', 'd0000003-0000-0000-0000-000000000006') AND m.id IN ('d0000002-0000-0000-0000-000000000001', 'd0000002-0000-0000-0000-000000000002'))
   OR (t.id IN ('d0000003-0000-0000-0000-000000000005', '7a5e0001-0000-0000-0000-00007a5e0001') AND m.id = 'd0000002-0000-0000-0000-000000000002')
   OR (t.id = 'd0000003-0000-0000-0000-000000000007' AND m.id = 'd0000002-0000-0000-0000-000000000003');
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('machine', 'd0000002-0000-0000-0000-000000000002', 'default', 9, 0),
    ('machine', 'd0000002-0000-0000-0000-000000000003', 'default', 9, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-000000000007', 'default', 9, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '9');
)sql";

// Renames one machine from section 9. The id stays, and that is what its links and its record hang
// on, so nothing else has to follow the name. A new library gets the old name from section 9 and
// the new one here within the same savepoint, and so ends up like one that is upgraded from
// version 9. If the user edited the machine, its name and its default_version of 9 both stay. The
// two updates could run in either order, since both test user_modified and neither changes it;
// section 17 is a case where the order does matter.
constexpr std::string_view kSection10 =
    R"sql(-- Default library seed data — Version 10
UPDATE machine SET name = 'Sienci LongMill MK2.5 (48x30)'
WHERE id = 'd0000002-0000-0000-0000-000000000002' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 10
WHERE entity_type = 'machine' AND user_modified = 0 AND entity_id IN ('d0000002-0000-0000-0000-000000000002');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '10');
)sql";

// Corrects the work area of one machine and adds four more, again ahead of the links that select
// them. The new links are 7 tools x 4 machines, so 28 when all the rows are there; the laser of
// section 9 is not among the tools. The corrected machine and the first two new ones differ in
// width only, with 1270.0, 345.4 and 812.8 at the same depth of 863.6 and height of 124.5.
// Sections 12 to 14 go on to change machines from this list, so what is inserted here is not what
// a new library ends up with.
constexpr std::string_view kSection11 =
    R"sql(-- Default library seed data — Version 11
UPDATE machine SET work_area_x = 1270.0, work_area_y = 863.6, work_area_z = 124.5
WHERE id = 'd0000002-0000-0000-0000-000000000002' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 11
WHERE entity_type = 'machine' AND user_modified = 0 AND entity_id IN ('d0000002-0000-0000-0000-000000000002');
INSERT OR IGNORE INTO machine (id, name, min_rpm, max_rpm, max_feed_rate, max_cutting_rate, work_area_x, work_area_y, work_area_z, spindle_control, spin_up_time, mist_coolant_on_command, mist_coolant_off_command, air_coolant_on_command, air_coolant_off_command, supports_tool_change, supports_spindle, supports_laser, gcode_dialect, x_acceleration, y_acceleration, z_acceleration, accuracy_mm) VALUES
    ('d0000002-0000-0000-0000-000000000004', 'Sienci LongMill MK2.5 (12x30)', 10000, 30000, 4000.0, 3000.0, 345.4, 863.6, 124.5, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-000000000005', 'Sienci LongMill MK2.5 (30x30)', 10000, 30000, 4000.0, 3000.0, 812.8, 863.6, 124.5, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-000000000006', 'Sienci AltMill (4x4)', 10000, 30000, 5000.0, 3000.0, 1265.0, 1251.0, 174.0, 1, 2.0, NULL, NULL, NULL, NULL, 1, 1, 1, 'GRBLHAL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-000000000007', 'Sienci AltMill (4x2)', 10000, 30000, 5000.0, 3000.0, 1265.0, 645.0, 174.0, 1, 2.0, NULL, NULL, NULL, NULL, 1, 1, 1, 'GRBLHAL', 750.0, 750.0, 500.0, NULL);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, m.id FROM tool AS t JOIN machine AS m
WHERE t.id IN ('d0000003-0000-0000-0000-000000000001', 'd0000003-0000-0000-0000-000000000002', 'd0000003-0000-0000-0000-000000000003', 'd0000003-0000-0000-0000-000000000004', 'd0000003-0000-0000-0000-000000000006', 'd0000003-0000-0000-0000-000000000005', '7a5e0001-0000-0000-0000-00007a5e0001') AND m.id IN ('d0000002-0000-0000-0000-000000000004', 'd0000002-0000-0000-0000-000000000005', 'd0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007');
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('machine', 'd0000002-0000-0000-0000-000000000004', 'default', 11, 0),
    ('machine', 'd0000002-0000-0000-0000-000000000005', 'default', 11, 0),
    ('machine', 'd0000002-0000-0000-0000-000000000006', 'default', 11, 0),
    ('machine', 'd0000002-0000-0000-0000-000000000007', 'default', 11, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '11');
)sql";

// Fills in accuracy for four machines and raises the acceleration of one of them. One version
// update covers all four, since each row is tested on its own: if the user edited one, the other
// three still move to 12. Accuracy was NULL on these rows until now, and machines 06 and 07 keep
// it that way. The new presets are for the laser with a max_power of 1000, so 300, 400 and 600 are
// 30, 40 and 60 percent; the same figures on a laser with a max_power of 255 would be above its
// limit. After id 0f comes 10, counted in hexadecimal.
constexpr std::string_view kSection12 =
    R"sql(-- Default library seed data — Version 12
UPDATE machine SET x_acceleration = 1000.0, y_acceleration = 1000.0,
    z_acceleration = 500.0, accuracy_mm = 0.01
WHERE id = 'd0000002-0000-0000-0000-000000000003' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE machine SET accuracy_mm = 0.05
WHERE id IN ('d0000002-0000-0000-0000-000000000002', 'd0000002-0000-0000-0000-000000000004', 'd0000002-0000-0000-0000-000000000005') AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 12
WHERE entity_type = 'machine' AND user_modified = 0 AND entity_id IN ('d0000002-0000-0000-0000-000000000003', 'd0000002-0000-0000-0000-000000000002', 'd0000002-0000-0000-0000-000000000004', 'd0000002-0000-0000-0000-000000000005');
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) VALUES
    ('d0000004-0000-0000-0000-00000000000f', 'd0000003-0000-0000-0000-000000000007', '2mm Basswood — Cut (estimate)', 'Hardwood', 350.0, 'CUT', 1000, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000010', 'd0000003-0000-0000-0000-000000000007', '2mm Basswood — Engrave (estimate)', 'Hardwood', 3000.0, 'ENGRAVE', 300, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000011', 'd0000003-0000-0000-0000-000000000007', 'Wood — Engrave (estimate)', 'Plywood', 3000.0, 'ENGRAVE', 400, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000012', 'd0000003-0000-0000-0000-000000000007', '0.2mm Card Paper — Cut (estimate)', NULL, 1200.0, 'CUT', 600, 1, 0.0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-00000000000f', 'default', 12, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000010', 'default', 12, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000011', 'default', 12, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000012', 'default', 12, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '12');
)sql";

// Replaces a whole group of settings on the two machines that section 11 brought in as 06 and 07,
// among them the speed range, from 10000-30000 to 0-20000, and the coolant commands, which were
// NULL. The test is made per machine, not per column: if the user changed a single value, the
// machine keeps all of its old settings, including ones the user never touched. The two machines
// are judged apart, because the EXISTS looks up the record by the id of the row being updated.
// Editing one of them does not hold back the other.
constexpr std::string_view kSection13 =
    R"sql(-- Default library seed data — Version 13
UPDATE machine SET min_rpm = 0, max_rpm = 20000, spindle_control = 0,
    max_feed_rate = 10000.0, max_cutting_rate = 10000.0,
    x_acceleration = 5000.0, y_acceleration = 5000.0, z_acceleration = 5000.0,
    mist_coolant_on_command = 'M7', mist_coolant_off_command = 'M9',
    air_coolant_on_command = 'M8', air_coolant_off_command = 'M9'
WHERE id IN ('d0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007') AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 13
WHERE entity_type = 'machine' AND user_modified = 0 AND entity_id IN ('d0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '13');
)sql";

// Turns off supports_tool_change on the same two machines as section 13. In a new library section
// 11 inserts 1 and this section sets 0, and as both run inside one savepoint, only the final state
// is committed. The records show how far a machine followed: untouched it goes from
// default_version 11 to 13 and then 14, while one edited after section 13 stays at 13 with its
// tool change still on. Among the shipped machines the flag then remains only on the one that
// section 22 adds, which also gets a number of tool pockets in section 23.
constexpr std::string_view kSection14 =
    R"sql(-- Default library seed data — Version 14
UPDATE machine SET supports_tool_change = 0
WHERE id IN ('d0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007') AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 14
WHERE entity_type = 'machine' AND user_modified = 0 AND entity_id IN ('d0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '14');
)sql";

// Adds five machines and links them to the same seven tools as section 11, so 35 links when all
// the rows are there. The list of tools is written out again because the links of section 11 name
// their machines one by one, and a new machine gets none by itself. The first three share their
// width and depth with machines 04, 05 and 02 and differ in height, 114.3 against 124.5. Their
// accuracy stays NULL, while the last two bring 0.05 with them. The manufacturer is not set here;
// section 18 fills it in for all five.
constexpr std::string_view kSection15 =
    R"sql(-- Default library seed data — Version 15
INSERT OR IGNORE INTO machine (id, name, min_rpm, max_rpm, max_feed_rate, max_cutting_rate, work_area_x, work_area_y, work_area_z, spindle_control, spin_up_time, mist_coolant_on_command, mist_coolant_off_command, air_coolant_on_command, air_coolant_off_command, supports_tool_change, supports_spindle, supports_laser, gcode_dialect, x_acceleration, y_acceleration, z_acceleration, accuracy_mm) VALUES
    ('d0000002-0000-0000-0000-000000000008', 'Sienci LongMill MK1 (12x30)', 10000, 30000, 4000.0, 3000.0, 345.4, 863.6, 114.3, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-000000000009', 'Sienci LongMill MK1 (30x30)', 10000, 30000, 4000.0, 3000.0, 812.8, 863.6, 114.3, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-00000000000a', 'Sienci LongMill MK1 (48x30)', 10000, 30000, 4000.0, 3000.0, 1270.0, 863.6, 114.3, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBL', 750.0, 750.0, 500.0, NULL),
    ('d0000002-0000-0000-0000-00000000000b', 'Sienci LongMill MK3 (30x30)', 10000, 30000, 6000.0, 3000.0, 812.8, 812.8, 129.54, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBLHAL', 750.0, 750.0, 500.0, 0.05),
    ('d0000002-0000-0000-0000-00000000000c', 'Sienci LongMill MK3 (48x30)', 10000, 30000, 6000.0, 3000.0, 1244.6, 812.8, 129.54, 0, 2.0, 'M7', 'M9', 'M8', 'M9', 0, 1, 1, 'GRBLHAL', 750.0, 750.0, 500.0, 0.05);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, m.id FROM tool AS t JOIN machine AS m
WHERE t.id IN ('d0000003-0000-0000-0000-000000000001', 'd0000003-0000-0000-0000-000000000002', 'd0000003-0000-0000-0000-000000000003', 'd0000003-0000-0000-0000-000000000004', 'd0000003-0000-0000-0000-000000000006', 'd0000003-0000-0000-0000-000000000005', '7a5e0001-0000-0000-0000-00007a5e0001') AND m.id IN ('d0000002-0000-0000-0000-000000000008', 'd0000002-0000-0000-0000-000000000009', 'd0000002-0000-0000-0000-00000000000a', 'd0000002-0000-0000-0000-00000000000b', 'd0000002-0000-0000-0000-00000000000c');
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('machine', 'd0000002-0000-0000-0000-000000000008', 'default', 15, 0),
    ('machine', 'd0000002-0000-0000-0000-000000000009', 'default', 15, 0),
    ('machine', 'd0000002-0000-0000-0000-00000000000a', 'default', 15, 0),
    ('machine', 'd0000002-0000-0000-0000-00000000000b', 'default', 15, 0),
    ('machine', 'd0000002-0000-0000-0000-00000000000c', 'default', 15, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '15');
)sql";

// Moves three cutting presets to a step of 0.19 with the same feed of 500.0, so one statement can
// serve them all where section 8 needed three. num_passes has to be cleared along with the step:
// the 8 passes left by section 8 times 0.19 would come to 1.52 mm on a 3 mm sheet. The feeds
// before were 240, 200 and 280. Presets 0d and 0e, which came in with these three, keep their pass
// counts. This is the first section to write cut_depth_per_pass, and it gives it the same value as
// z_step, so the two should be changed together.
constexpr std::string_view kSection16 =
    R"sql(-- Default library seed data — Version 16
UPDATE tool_preset SET h_feed_rate = 500.0, cut_depth_per_pass = 0.19, z_step = 0.19,
    num_passes = NULL
WHERE id IN ('d0000004-0000-0000-0000-00000000000a', 'd0000004-0000-0000-0000-00000000000b', 'd0000004-0000-0000-0000-00000000000c') AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 16
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN ('d0000004-0000-0000-0000-00000000000a', 'd0000004-0000-0000-0000-00000000000b', 'd0000004-0000-0000-0000-00000000000c');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '16');
)sql";

// Here each version update has to come before its stepover update. It picks its presets by the old
// value, and once 45.0 has become 0.45 the subquery would find nothing and default_version would
// stay behind. The presets are grouped by that old value: 45.0 for two of them, 40.0 and 10.0 for
// one each. Testing the old value also makes a second run harmless, as 0.45 is not 45.0 and is not
// divided again. Traced for the 6.35 wide end mill, 45 percent and the fraction 0.45 both give
// 2.8575. The V-bit preset has no stepover and is not listed.
constexpr std::string_view kSection17 =
    R"sql(-- Default library seed data — Version 17
-- Stepovers were percentages; they are fractions of the diameter now.
UPDATE library_metadata SET default_version = 17
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN
    (SELECT id FROM tool_preset WHERE id IN ('d0000004-0000-0000-0000-000000000001', 'd0000004-0000-0000-0000-000000000003') AND stepover = 45.0);
UPDATE tool_preset SET stepover = 0.45
WHERE id IN ('d0000004-0000-0000-0000-000000000001', 'd0000004-0000-0000-0000-000000000003') AND stepover = 45.0 AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 17
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN
    (SELECT id FROM tool_preset WHERE id IN ('d0000004-0000-0000-0000-000000000002') AND stepover = 40.0);
UPDATE tool_preset SET stepover = 0.4
WHERE id IN ('d0000004-0000-0000-0000-000000000002') AND stepover = 40.0 AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 17
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN
    (SELECT id FROM tool_preset WHERE id IN ('d0000004-0000-0000-0000-000000000004') AND stepover = 10.0);
UPDATE tool_preset SET stepover = 0.1
WHERE id IN ('d0000004-0000-0000-0000-000000000004') AND stepover = 10.0 AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '17');
)sql";

// Fills in the manufacturer by a different test than other corrections: it looks at whether the
// field is NULL or empty, not at user_modified. A machine the user edited therefore gets a
// manufacturer too, but one the user typed in is kept. These machines do not get a new
// default_version. The new machine takes its links from machine 01 by copying the rows found
// there, so it follows what the user added or removed on that machine instead of a fixed list. Its
// own row must be inserted first, because the copy joins the machine table to find the id.
constexpr std::string_view kSection18 =
    R"sql(-- Default library seed data — Version 18
UPDATE machine SET manufacturer = 'Sienci Labs'
WHERE id IN ('d0000002-0000-0000-0000-000000000002', 'd0000002-0000-0000-0000-000000000004', 'd0000002-0000-0000-0000-000000000005', 'd0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007', 'd0000002-0000-0000-0000-000000000008', 'd0000002-0000-0000-0000-000000000009', 'd0000002-0000-0000-0000-00000000000a', 'd0000002-0000-0000-0000-00000000000b', 'd0000002-0000-0000-0000-00000000000c') AND (manufacturer IS NULL OR manufacturer = '');
UPDATE machine SET manufacturer = 'Creality'
WHERE id = 'd0000002-0000-0000-0000-000000000003' AND (manufacturer IS NULL OR manufacturer = '');
INSERT OR IGNORE INTO machine (id, name, min_rpm, max_rpm, max_feed_rate, max_cutting_rate, work_area_x, work_area_y, work_area_z, spindle_control, spin_up_time, mist_coolant_on_command, mist_coolant_off_command, air_coolant_on_command, air_coolant_off_command, supports_tool_change, supports_spindle, supports_laser, gcode_dialect, x_acceleration, y_acceleration, z_acceleration, accuracy_mm) VALUES
    ('d0000002-0000-0000-0000-00000000000d', 'Generic LinuxCNC Router', 10000, 24000, 5000.0, 3000.0, 600.0, 400.0, 100.0, 1, 2.0, 'M7', 'M9', NULL, NULL, 0, 1, 0, 'LINUXCNC', 0.0, 0.0, 0.0, NULL);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT l.tool_id, m.id FROM tool_machine AS l JOIN machine AS m
WHERE l.machine_id = 'd0000002-0000-0000-0000-000000000001' AND m.id = 'd0000002-0000-0000-0000-00000000000d';
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('machine', 'd0000002-0000-0000-0000-00000000000d', 'default', 18, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '18');
)sql";

// Adds two more laser tools, their engraving presets and links to ten machines, so 20 links.
// Machine 03 is not among them, nor is machine 01, which has no laser support. In a new library
// the two tools do not last: section 20 follows in the same run and removes them while they are
// unmodified. The section still has to stay as it is, because a library that stopped at version 19
// may hold edited copies, and sections 20 and 26 count on these ids. The feeds 1800, 2250, 1850
// and 2300 are replaced in section 26 wherever the presets survive.
constexpr std::string_view kSection19 =
    R"sql(-- Default library seed data — Version 19
INSERT OR IGNORE INTO tool (id, type, name, spot_size_x, spot_size_y, max_power, cutting_height, manufacturer, model_name) VALUES
    ('d0000003-0000-0000-0000-000000000008', 'laser', 'Sienci LaserBeam (7W, G7 lens)', 0.15, 0.15, 255, 50.0, 'Sienci Labs', 'LaserBeam 7W'),
    ('d0000003-0000-0000-0000-000000000009', 'laser', 'Sienci LaserBeam (7W, G8 lens)', 0.1, 0.1, 255, 38.0, 'Sienci Labs', 'LaserBeam 7W');
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) VALUES
    ('d0000004-0000-0000-0000-000000000013', 'd0000003-0000-0000-0000-000000000008', 'Plywood — Engrave', 'Plywood', 1800.0, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000014', 'd0000003-0000-0000-0000-000000000008', 'Hardwood — Engrave', 'Hardwood', 2250.0, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000015', 'd0000003-0000-0000-0000-000000000009', 'Plywood — Engrave', 'Plywood', 1850.0, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000016', 'd0000003-0000-0000-0000-000000000009', 'Hardwood — Engrave', 'Hardwood', 2300.0, 'ENGRAVE', 255, 1, 0.0);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, m.id FROM tool AS t JOIN machine AS m
WHERE t.id IN ('d0000003-0000-0000-0000-000000000008', 'd0000003-0000-0000-0000-000000000009') AND m.id IN ('d0000002-0000-0000-0000-000000000002', 'd0000002-0000-0000-0000-000000000004', 'd0000002-0000-0000-0000-000000000005', 'd0000002-0000-0000-0000-000000000006', 'd0000002-0000-0000-0000-000000000007', 'd0000002-0000-0000-0000-000000000008', 'd0000002-0000-0000-0000-000000000009', 'd0000002-0000-0000-0000-00000000000a', 'd0000002-0000-0000-0000-00000000000b', 'd0000002-0000-0000-0000-00000000000c');
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-000000000008', 'default', 19, 0),
    ('tool', 'd0000003-0000-0000-0000-000000000009', 'default', 19, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-000000000013', 'default', 19, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000014', 'default', 19, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000015', 'default', 19, 0),
    ('preset', 'd0000004-0000-0000-0000-000000000016', 'default', 19, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '19');
)sql";

// The nested NOT EXISTS asks for a preset that lacks a default, unmodified record. Say preset 06
// on tool 05 was edited: the inner search finds no matching record, so the preset counts as the
// user's, and the tool stays with all its presets. A preset with no record at all has the same
// effect, while a tool without presets passes at once. The two clean-ups come after the delete,
// because they compare the records with the tools and presets that are left. They are not limited
// to the seven ids: the record of any tool or preset that no longer exists goes too.
constexpr std::string_view kSection20 =
    R"sql(-- Default library seed data — Version 20
-- Tools no longer shipped go while they are exactly as shipped: the tool and
-- every preset on it are default and unmodified. Presets, origin ids and
-- machine links go with them by cascade.
DELETE FROM tool
WHERE id IN ('d0000003-0000-0000-0000-000000000003', 'd0000003-0000-0000-0000-000000000004', 'd0000003-0000-0000-0000-000000000005', 'd0000003-0000-0000-0000-000000000006', 'd0000003-0000-0000-0000-000000000008', 'd0000003-0000-0000-0000-000000000009', '7a5e0001-0000-0000-0000-00007a5e0001')
  AND EXISTS (SELECT 1 FROM library_metadata AS m
              WHERE m.entity_type = 'tool' AND m.entity_id = tool.id
                AND m.origin = 'default' AND m.user_modified = 0)
  AND NOT EXISTS (SELECT 1 FROM tool_preset AS p
                  WHERE p.tool_id = tool.id
                    AND NOT EXISTS (SELECT 1 FROM library_metadata AS m
                                    WHERE m.entity_type = 'preset' AND m.entity_id = p.id
                                      AND m.origin = 'default' AND m.user_modified = 0));
DELETE FROM library_metadata
WHERE entity_type = 'tool' AND entity_id NOT IN (SELECT id FROM tool);
DELETE FROM library_metadata
WHERE entity_type = 'preset' AND entity_id NOT IN (SELECT id FROM tool_preset);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '20');
)sql";

// Chooses presets by their entry strategy instead of by id, so the test for origin 'default'
// matters: a preset of the user's own that enters by ramp must not change. As in section 17 the
// version update runs first, since it finds its rows by the old value 'ramp', which the next
// statement replaces. Strategy and angle are set together, from 2.0 to 3.0 degrees. In an
// untouched library this reaches the three end mill presets of section 1; the ball nose and V-bit
// presets used 'plunge' and left with their tools in section 20. Sections 24 and 27 insert their
// presets later.
constexpr std::string_view kSection21 =
    R"sql(-- Default library seed data — Version 21
-- Shipped presets that enter by ramp enter by helix now.
UPDATE library_metadata SET default_version = 21
WHERE entity_type = 'preset' AND origin = 'default' AND user_modified = 0
  AND entity_id IN (SELECT id FROM tool_preset WHERE entry_strategy = 'ramp');
UPDATE tool_preset SET entry_strategy = 'helix', entry_strategy_ramp_angle = 3.0
WHERE entry_strategy = 'ramp'
  AND EXISTS (SELECT 1 FROM library_metadata AS m
              WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id
                AND m.origin = 'default' AND m.user_modified = 0);
)sql";

// Adds one machine, this time with its manufacturer in the insert, because the section that filled
// that column for the older machines has already run. The links are copied from machine 01 as in
// section 18, so the row must be in place before them. In an untouched library section 20 has left
// machine 01 with the two flat end mills, which gives two links. The top speed of 7500 is what
// later makes them unsuitable: section 28 takes them away again, since the shipped presets run at
// 10000 or more. The number of tool pockets is not set here but in section 23.
constexpr std::string_view kSection22 =
    R"sql(-- Default library seed data — Version 22
INSERT OR IGNORE INTO machine (id, name, min_rpm, max_rpm, max_feed_rate, max_cutting_rate, work_area_x, work_area_y, work_area_z, spindle_control, spin_up_time, mist_coolant_on_command, mist_coolant_off_command, air_coolant_on_command, air_coolant_off_command, supports_tool_change, supports_spindle, supports_laser, gcode_dialect, x_acceleration, y_acceleration, z_acceleration, accuracy_mm, manufacturer) VALUES
    ('d0000002-0000-0000-0000-00000000000e', 'Haas VF-4', 0, 7500, 18034.0, 12700.0, 1270.0, 508.0, 635.0, 1, 2.0,
     NULL, NULL, NULL, NULL, 1, 1, 0, 'HAAS', 0.0, 0.0, 0.0, NULL, 'Haas Automation');
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT l.tool_id, m.id FROM tool_machine AS l JOIN machine AS m
WHERE l.machine_id = 'd0000002-0000-0000-0000-000000000001' AND m.id = 'd0000002-0000-0000-0000-00000000000e';
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('machine', 'd0000002-0000-0000-0000-00000000000e', 'default', 22, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '22');
)sql";

// Gives the machine of section 22 its 20 tool pockets, but only where the field is still NULL and
// the machine is unmodified. The version update comes second here, the reverse of section 17,
// because it tests for the new value: it looks for a machine that now has 20 pockets. Put first,
// it would find NULL and leave default_version at 22. A machine with another number, say 24, keeps
// both that number and its old version. On a second run the NULL test no longer holds, so the
// pockets stay as they are and the version is written as 23 again.
constexpr std::string_view kSection23 =
    R"sql(-- Default library seed data — Version 23
UPDATE machine SET tool_pockets = 20
WHERE id = 'd0000002-0000-0000-0000-00000000000e' AND tool_pockets IS NULL AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = machine.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 23
WHERE entity_type = 'machine' AND entity_id = 'd0000002-0000-0000-0000-00000000000e' AND user_modified = 0
  AND EXISTS (SELECT 1 FROM machine WHERE id = 'd0000002-0000-0000-0000-00000000000e' AND tool_pockets = 20);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '23');
)sql";

// Presets go through a table expression so that each can be checked against the tool table; OR
// IGNORE does not cover a missing foreign key, and the user may have deleted an end mill. Their
// records are selected from tool_preset for the same reason, so a skipped preset leaves no record
// behind. The figures hang together: depth is a quarter of the diameter, 6.35 / 4 = 1.5875, and
// the plunge feed is half the horizontal one on the end mills but equal to it on the drills.
// Halving the diameter doubles the speed, 6112 to 12224. Section 28 raises most of these speeds.
constexpr std::string_view kSection24 =
    R"sql(-- Default library seed data — Version 24
INSERT OR IGNORE INTO material (id, name, category) VALUES
    ('d0000001-0000-0000-0000-00000000000b', 'Aluminum 6061', 'METAL'),
    ('d0000001-0000-0000-0000-00000000000c', 'Aluminum 7075', 'METAL'),
    ('d0000001-0000-0000-0000-00000000000d', 'Mild Steel', 'METAL'),
    ('d0000001-0000-0000-0000-00000000000e', 'Stainless Steel', 'METAL');
INSERT OR IGNORE INTO tool (id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, tip_diameter, ball_radius, taper_angle, manufacturer) VALUES
    ('d0000003-0000-0000-0000-00000000000a', 'drill', '1/8" Carbide Drill', 3.175, 31.75, 63.5, 3.175, 2, 135.0, NULL, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-00000000000b', 'drill', '1/4" Carbide Drill', 6.35, 44.45, 88.9, 6.35, 2, 135.0, NULL, NULL, NULL, NULL);
-- Each preset only while its tool is still in the library.
WITH p (id, tool_id, name, material, h_feed_rate, v_feed_rate, depth_of_cut, stepover, rpm,
        entry_strategy, entry_strategy_ramp_angle, direction, coolant) AS (VALUES
    ('d0000004-0000-0000-0000-000000000017', 'd0000003-0000-0000-0000-000000000001', 'Aluminum 6061', 'Aluminum 6061', 611.2, 305.6, 1.5875, 0.25, 6112, 'ramp', 2.0, 'CLIMB', 'MIST'),
    ('d0000004-0000-0000-0000-000000000018', 'd0000003-0000-0000-0000-000000000001', 'Aluminum 7075', 'Aluminum 7075', 534.8, 267.4, 1.5875, 0.25, 5348, 'ramp', 2.0, 'CLIMB', 'MIST'),
    ('d0000004-0000-0000-0000-000000000019', 'd0000003-0000-0000-0000-000000000001', 'Brass', 'Brass', 366.7, 183.4, 1.5875, 0.25, 4584, 'ramp', 2.0, 'CLIMB', 'MIST'),
    ('d0000004-0000-0000-0000-00000000001a', 'd0000003-0000-0000-0000-000000000001', 'Mild Steel', 'Mild Steel', 116.4, 58.2, 1.5875, 0.25, 1528, 'ramp', 2.0, 'CLIMB', 'STREAM'),
    ('d0000004-0000-0000-0000-00000000001b', 'd0000003-0000-0000-0000-000000000001', 'Stainless Steel', 'Stainless Steel', 69.8, 34.9, 1.5875, 0.25, 1146, 'ramp', 2.0, 'CLIMB', 'STREAM'),
    ('d0000004-0000-0000-0000-00000000001c', 'd0000003-0000-0000-0000-000000000002', 'Aluminum 6061', 'Aluminum 6061', 611.2, 305.6, 0.79375, 0.25, 12224, 'ramp', 2.0, 'CLIMB', 'MIST'),
    ('d0000004-0000-0000-0000-00000000001d', 'd0000003-0000-0000-0000-000000000002', 'Aluminum 7075', 'Aluminum 7075', 534.8, 267.4, 0.79375, 0.25, 10696, 'ramp', 2.0, 'CLIMB', 'MIST'),
    ('d0000004-0000-0000-0000-00000000001e', 'd0000003-0000-0000-0000-000000000002', 'Brass', 'Brass', 366.7, 183.4, 0.79375, 0.25, 9168, 'ramp', 2.0, 'CLIMB', 'MIST'),
    ('d0000004-0000-0000-0000-00000000001f', 'd0000003-0000-0000-0000-000000000002', 'Mild Steel', 'Mild Steel', 116.4, 58.2, 0.79375, 0.25, 3056, 'ramp', 2.0, 'CLIMB', 'STREAM'),
    ('d0000004-0000-0000-0000-000000000020', 'd0000003-0000-0000-0000-000000000002', 'Stainless Steel', 'Stainless Steel', 69.8, 34.9, 0.79375, 0.25, 2292, 'ramp', 2.0, 'CLIMB', 'STREAM'),
    ('d0000004-0000-0000-0000-000000000021', 'd0000003-0000-0000-0000-00000000000a', 'Aluminum 6061', 'Aluminum 6061', 305.6, 305.6, NULL, NULL, 6112, NULL, NULL, NULL, 'MIST'),
    ('d0000004-0000-0000-0000-000000000022', 'd0000003-0000-0000-0000-00000000000a', 'Aluminum 7075', 'Aluminum 7075', 267.4, 267.4, NULL, NULL, 5348, NULL, NULL, NULL, 'MIST'),
    ('d0000004-0000-0000-0000-000000000023', 'd0000003-0000-0000-0000-00000000000a', 'Brass', 'Brass', 183.4, 183.4, NULL, NULL, 4584, NULL, NULL, NULL, 'MIST'),
    ('d0000004-0000-0000-0000-000000000024', 'd0000003-0000-0000-0000-00000000000a', 'Mild Steel', 'Mild Steel', 77.6, 77.6, NULL, NULL, 1528, NULL, NULL, NULL, 'STREAM'),
    ('d0000004-0000-0000-0000-000000000025', 'd0000003-0000-0000-0000-00000000000a', 'Stainless Steel', 'Stainless Steel', 77.6, 77.6, NULL, NULL, 1528, NULL, NULL, NULL, 'STREAM'),
    ('d0000004-0000-0000-0000-000000000026', 'd0000003-0000-0000-0000-00000000000b', 'Aluminum 6061', 'Aluminum 6061', 305.6, 305.6, NULL, NULL, 3056, NULL, NULL, NULL, 'MIST'),
    ('d0000004-0000-0000-0000-000000000027', 'd0000003-0000-0000-0000-00000000000b', 'Aluminum 7075', 'Aluminum 7075', 267.4, 267.4, NULL, NULL, 2674, NULL, NULL, NULL, 'MIST'),
    ('d0000004-0000-0000-0000-000000000028', 'd0000003-0000-0000-0000-00000000000b', 'Brass', 'Brass', 183.4, 183.4, NULL, NULL, 2292, NULL, NULL, NULL, 'MIST'),
    ('d0000004-0000-0000-0000-000000000029', 'd0000003-0000-0000-0000-00000000000b', 'Mild Steel', 'Mild Steel', 77.6, 77.6, NULL, NULL, 764, NULL, NULL, NULL, 'STREAM'),
    ('d0000004-0000-0000-0000-00000000002a', 'd0000003-0000-0000-0000-00000000000b', 'Stainless Steel', 'Stainless Steel', 77.6, 77.6, NULL, NULL, 764, NULL, NULL, NULL, 'STREAM'))
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, v_feed_rate, depth_of_cut, stepover, rpm, entry_strategy, entry_strategy_ramp_angle, direction, coolant)
SELECT p.id, p.tool_id, p.name, p.material, p.h_feed_rate, p.v_feed_rate, p.depth_of_cut,
       p.stepover, p.rpm, p.entry_strategy, p.entry_strategy_ramp_angle, p.direction, p.coolant
FROM p WHERE EXISTS (SELECT 1 FROM tool WHERE tool.id = p.tool_id);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, m.id FROM tool AS t JOIN machine AS m
WHERE t.id IN ('d0000003-0000-0000-0000-00000000000a', 'd0000003-0000-0000-0000-00000000000b') AND m.id = 'd0000002-0000-0000-0000-00000000000e';
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('material', 'd0000001-0000-0000-0000-00000000000b', 'default', 24, 0),
    ('material', 'd0000001-0000-0000-0000-00000000000c', 'default', 24, 0),
    ('material', 'd0000001-0000-0000-0000-00000000000d', 'default', 24, 0),
    ('material', 'd0000001-0000-0000-0000-00000000000e', 'default', 24, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-00000000000a', 'default', 24, 0),
    ('tool', 'd0000003-0000-0000-0000-00000000000b', 'default', 24, 0);
INSERT OR IGNORE INTO library_metadata
    (entity_type, entity_id, origin, default_version, user_modified)
SELECT 'preset', id, 'default', 24, 0 FROM tool_preset
WHERE id IN ('d0000004-0000-0000-0000-000000000017', 'd0000004-0000-0000-0000-000000000018', 'd0000004-0000-0000-0000-000000000019', 'd0000004-0000-0000-0000-00000000001a', 'd0000004-0000-0000-0000-00000000001b', 'd0000004-0000-0000-0000-00000000001c', 'd0000004-0000-0000-0000-00000000001d', 'd0000004-0000-0000-0000-00000000001e', 'd0000004-0000-0000-0000-00000000001f', 'd0000004-0000-0000-0000-000000000020', 'd0000004-0000-0000-0000-000000000021', 'd0000004-0000-0000-0000-000000000022', 'd0000004-0000-0000-0000-000000000023', 'd0000004-0000-0000-0000-000000000024', 'd0000004-0000-0000-0000-000000000025', 'd0000004-0000-0000-0000-000000000026', 'd0000004-0000-0000-0000-000000000027', 'd0000004-0000-0000-0000-000000000028', 'd0000004-0000-0000-0000-000000000029', 'd0000004-0000-0000-0000-00000000002a');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '24');
)sql";

// The definition column holds a whole TOML text inside one SQL literal, so its line breaks and
// blank lines are data. The loader works on plain text: a line in it that starts with two dashes
// would be dropped, and a semicolon would cut the statement. TOML's double quotes need no
// escaping, but a single quote would have to be doubled. Id and name stand both in the columns and
// in the text and must be kept equal. Fixtures get no library_metadata record, so a later
// correction cannot ask whether the user changed one; OR IGNORE only protects a row that exists.
constexpr std::string_view kSection25 =
    R"sql(INSERT OR IGNORE INTO fixture (id, name, definition) VALUES
    ('d0000005-0000-0000-0000-000000000001', 'Toe clamp', '[[fixtures]]
id = "d0000005-0000-0000-0000-000000000001"
name = "Toe clamp"
kind = "CLAMP"
margin = 2.0
jawOpening = 0.0

[[fixtures.solids]]
name = "Clamp"
shape = "RECTANGLE"
min = [0.0, -10.0]
max = [60.0, 10.0]
bottom = 0.0
top = 20.0
movingJaw = false
'),
    ('d0000005-0000-0000-0000-000000000002', 'Step clamp', '[[fixtures]]
id = "d0000005-0000-0000-0000-000000000002"
name = "Step clamp"
kind = "CLAMP"
margin = 2.0
jawOpening = 0.0

[[fixtures.solids]]
name = "Clamp"
shape = "RECTANGLE"
min = [0.0, -12.5]
max = [80.0, 12.5]
bottom = 0.0
top = 25.0
movingJaw = false
'),
    ('d0000005-0000-0000-0000-000000000003', '100 mm vise', '[[fixtures]]
id = "d0000005-0000-0000-0000-000000000003"
name = "100 mm vise"
kind = "VISE"
margin = 2.0
jawOpening = 50.0

[[fixtures.solids]]
name = "Fixed jaw"
shape = "RECTANGLE"
min = [0.0, -25.0]
max = [100.0, 0.0]
bottom = 0.0
top = 15.0
movingJaw = false

[[fixtures.solids]]
name = "Moving jaw"
shape = "RECTANGLE"
min = [0.0, 0.0]
max = [100.0, 25.0]
bottom = 0.0
top = 15.0
movingJaw = true
');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '25');
)sql";

// The renames skip the user_modified test on purpose of reach: replace swaps only the letters G3,
// so an edited name keeps the rest of its text. The new presets need a tool with an unmodified
// record, of any origin, and their own records copy that origin; the CASE has no ELSE, so
// default_version is NULL unless the origin is 'default'. Feeds are those of tool 05 times about
// 1.257 for tool 08 and 1.286 for tool 09: 600 gives 754.3 and 771.4. In a new library section 20
// has removed both tools, and no preset is added.
constexpr std::string_view kSection26 =
    R"sql(-- Default library seed data — Version 26
UPDATE tool SET name = replace(name, 'G3', '3E')
WHERE id = 'd0000003-0000-0000-0000-000000000005' AND instr(name, 'G3') > 0;
UPDATE tool_preset SET name = replace(name, 'G3', '3E')
WHERE tool_id = 'd0000003-0000-0000-0000-000000000005' AND instr(name, 'G3') > 0;
UPDATE tool_preset SET h_feed_rate = 1885.7
WHERE id = 'd0000004-0000-0000-0000-000000000013' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 2356.9
WHERE id = 'd0000004-0000-0000-0000-000000000014' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 1928.6
WHERE id = 'd0000004-0000-0000-0000-000000000015' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE tool_preset SET h_feed_rate = 2410.5
WHERE id = 'd0000004-0000-0000-0000-000000000016' AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 26
WHERE entity_type = 'preset' AND user_modified = 0 AND entity_id IN ('d0000004-0000-0000-0000-000000000013', 'd0000004-0000-0000-0000-000000000014', 'd0000004-0000-0000-0000-000000000015', 'd0000004-0000-0000-0000-000000000016');
-- Presets of the 3E lens, on the lenses the user still has unmodified.
WITH p (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step) AS (VALUES
    ('d0000004-0000-0000-0000-00000000002b', 'd0000003-0000-0000-0000-000000000008', 'Brass — Paint-Mask Ablation', 'Brass', 754.3, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-00000000002c', 'd0000003-0000-0000-0000-000000000008', '3mm Plywood — Cut', 'Plywood', 301.7, 'CUT', 255, 6, 0.5),
    ('d0000004-0000-0000-0000-00000000002d', 'd0000003-0000-0000-0000-000000000008', '6mm Plywood — Cut', 'Plywood', 251.4, 'CUT', 255, 12, 0.5),
    ('d0000004-0000-0000-0000-00000000002e', 'd0000003-0000-0000-0000-000000000008', 'Plywood — Engrave', 'Plywood', 1885.7, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-00000000002f', 'd0000003-0000-0000-0000-000000000008', 'Acrylic — Engrave', 'Acrylic', 1257.1, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000030', 'd0000003-0000-0000-0000-000000000008', 'Cardboard — Cut', NULL, 603.4, 'CUT', 255, 2, 0.0),
    ('d0000004-0000-0000-0000-000000000031', 'd0000003-0000-0000-0000-000000000009', 'Brass — Paint-Mask Ablation', 'Brass', 771.4, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000032', 'd0000003-0000-0000-0000-000000000009', '3mm Plywood — Cut', 'Plywood', 308.6, 'CUT', 255, 6, 0.5),
    ('d0000004-0000-0000-0000-000000000033', 'd0000003-0000-0000-0000-000000000009', '6mm Plywood — Cut', 'Plywood', 257.1, 'CUT', 255, 12, 0.5),
    ('d0000004-0000-0000-0000-000000000034', 'd0000003-0000-0000-0000-000000000009', 'Plywood — Engrave', 'Plywood', 1928.6, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000035', 'd0000003-0000-0000-0000-000000000009', 'Acrylic — Engrave', 'Acrylic', 1285.7, 'ENGRAVE', 255, 1, 0.0),
    ('d0000004-0000-0000-0000-000000000036', 'd0000003-0000-0000-0000-000000000009', 'Cardboard — Cut', NULL, 617.1, 'CUT', 255, 2, 0.0))
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, laser_mode, power, num_passes, z_step)
SELECT p.id, p.tool_id, p.name, p.material, p.h_feed_rate, p.laser_mode, p.power, p.num_passes,
       p.z_step
FROM p
WHERE EXISTS (SELECT 1 FROM tool AS t JOIN library_metadata AS m
                ON m.entity_type = 'tool' AND m.entity_id = t.id
              WHERE t.id = p.tool_id AND m.user_modified = 0);
INSERT OR IGNORE INTO library_metadata
    (entity_type, entity_id, origin, default_version, user_modified)
SELECT 'preset', p.id, m.origin, CASE WHEN m.origin = 'default' THEN 26 END, 0
FROM tool_preset AS p JOIN library_metadata AS m
  ON m.entity_type = 'tool' AND m.entity_id = p.tool_id
WHERE p.id IN ('d0000004-0000-0000-0000-00000000002b', 'd0000004-0000-0000-0000-00000000002c', 'd0000004-0000-0000-0000-00000000002d', 'd0000004-0000-0000-0000-00000000002e', 'd0000004-0000-0000-0000-00000000002f', 'd0000004-0000-0000-0000-000000000030', 'd0000004-0000-0000-0000-000000000031', 'd0000004-0000-0000-0000-000000000032', 'd0000004-0000-0000-0000-000000000033', 'd0000004-0000-0000-0000-000000000034', 'd0000004-0000-0000-0000-000000000035', 'd0000004-0000-0000-0000-000000000036');
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '26');
)sql";

// The ball nose and V-bits get new ids rather than those from section 1, because an edited old
// tool may still hold its id, and OR IGNORE would then skip the new one. Heights follow from the
// angle: 6.35 / tan 30 = 11.0 at 60 degrees, 6.35 / tan 45 = 6.35 at 90. Stepovers are fractions
// and the ball noses enter by helix at 3.0, since sections 17 and 21 are past and will not convert
// them. Links copy the machines of end mill 01 as they stand, 13 in an untouched library, so 78
// links for six tools.
constexpr std::string_view kSection27 =
    R"sql(-- Default library seed data — Version 27
-- V-bits of 60° and 90° on 1/4" and 1/8" shanks and two ball noses, each
-- with a softwood and a hardwood preset, for the machines the shipped 1/4"
-- end mill is for: V-carve, chamfer and surface work without a trip to the
-- tool editor first.
INSERT OR IGNORE INTO tool (id, type, name, diameter, height, overall_height, shank_width, flutes, v_angle, tip_diameter, ball_radius, taper_angle, manufacturer) VALUES
    ('d0000003-0000-0000-0000-0000000000c0', 'vbit', '60° V-Bit (1/4" shank)', 12.7, 11.0, 50.8, 6.35, 2, 60.0, 0.0, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-0000000000c1', 'vbit', '90° V-Bit (1/4" shank)', 12.7, 6.35, 50.8, 6.35, 2, 90.0, 0.0, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-0000000000c2', 'vbit', '60° V-Bit (1/8" shank)', 3.175, 2.75, 38.1, 3.175, 2, 60.0, 0.0, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-0000000000c3', 'vbit', '90° V-Bit (1/8" shank)', 3.175, 1.5875, 38.1, 3.175, 2, 90.0, 0.0, NULL, NULL, NULL),
    ('d0000003-0000-0000-0000-0000000000c4', 'ball_endmill', '1/4" Ball Nose', 6.35, 19.05, 50.8, 6.35, 2, NULL, NULL, 3.175, NULL, NULL),
    ('d0000003-0000-0000-0000-0000000000c5', 'ball_endmill', '1/8" Ball Nose', 3.175, 12.7, 38.1, 3.175, 2, NULL, NULL, 1.5875, NULL, NULL);
INSERT OR IGNORE INTO tool_preset (id, tool_id, name, material, h_feed_rate, v_feed_rate, depth_of_cut, stepover, rpm, entry_strategy, entry_strategy_ramp_angle, direction, coolant) VALUES
    ('d0000004-0000-0000-0000-0000000000c0', 'd0000003-0000-0000-0000-0000000000c0', 'Softwood', 'Softwood', 1500.0, 500.0, 2.0, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c1', 'd0000003-0000-0000-0000-0000000000c0', 'Hardwood', 'Hardwood', 1000.0, 300.0, 1.0, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c2', 'd0000003-0000-0000-0000-0000000000c1', 'Softwood', 'Softwood', 1500.0, 500.0, 2.0, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c3', 'd0000003-0000-0000-0000-0000000000c1', 'Hardwood', 'Hardwood', 1000.0, 300.0, 1.0, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c4', 'd0000003-0000-0000-0000-0000000000c2', 'Softwood', 'Softwood', 1000.0, 300.0, 1.0, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c5', 'd0000003-0000-0000-0000-0000000000c2', 'Hardwood', 'Hardwood', 700.0, 200.0, 0.5, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c6', 'd0000003-0000-0000-0000-0000000000c3', 'Softwood', 'Softwood', 1000.0, 300.0, 1.0, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c7', 'd0000003-0000-0000-0000-0000000000c3', 'Hardwood', 'Hardwood', 700.0, 200.0, 0.5, 0.4, 18000, 'plunge', NULL, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c8', 'd0000003-0000-0000-0000-0000000000c4', 'Softwood', 'Softwood', 1500.0, 500.0, 2.0, 0.1, 18000, 'helix', 3.0, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000c9', 'd0000003-0000-0000-0000-0000000000c4', 'Hardwood', 'Hardwood', 1000.0, 300.0, 1.0, 0.1, 18000, 'helix', 3.0, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000ca', 'd0000003-0000-0000-0000-0000000000c5', 'Softwood', 'Softwood', 1200.0, 400.0, 1.0, 0.1, 20000, 'helix', 3.0, 'CLIMB', NULL),
    ('d0000004-0000-0000-0000-0000000000cb', 'd0000003-0000-0000-0000-0000000000c5', 'Hardwood', 'Hardwood', 900.0, 300.0, 0.5, 0.1, 20000, 'helix', 3.0, 'CLIMB', NULL);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, l.machine_id FROM tool AS t JOIN tool_machine AS l
WHERE t.id IN ('d0000003-0000-0000-0000-0000000000c0', 'd0000003-0000-0000-0000-0000000000c1', 'd0000003-0000-0000-0000-0000000000c2', 'd0000003-0000-0000-0000-0000000000c3', 'd0000003-0000-0000-0000-0000000000c4', 'd0000003-0000-0000-0000-0000000000c5') AND l.tool_id = 'd0000003-0000-0000-0000-000000000001';
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('tool', 'd0000003-0000-0000-0000-0000000000c0', 'default', 27, 0),
    ('tool', 'd0000003-0000-0000-0000-0000000000c1', 'default', 27, 0),
    ('tool', 'd0000003-0000-0000-0000-0000000000c2', 'default', 27, 0),
    ('tool', 'd0000003-0000-0000-0000-0000000000c3', 'default', 27, 0),
    ('tool', 'd0000003-0000-0000-0000-0000000000c4', 'default', 27, 0),
    ('tool', 'd0000003-0000-0000-0000-0000000000c5', 'default', 27, 0);
INSERT OR IGNORE INTO library_metadata (entity_type, entity_id, origin, default_version, user_modified) VALUES
    ('preset', 'd0000004-0000-0000-0000-0000000000c0', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c1', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c2', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c3', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c4', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c5', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c6', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c7', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c8', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000c9', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000ca', 'default', 27, 0),
    ('preset', 'd0000004-0000-0000-0000-0000000000cb', 'default', 27, 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '27');
)sql";

// The table pairs shipped values with new ones: 611.2 x 10000 / 6112 = 1000.0, and 116.4 x 10000 /
// 1528 = 761.8. Presets 1c and 1d are absent, being above 10000 already. A row must match the old
// speed and both old feeds, so a second run finds nothing to raise. The version update follows, as
// it looks for rpm = 10000. Section 24 linked the drills only to machine 0e; once that link is
// deleted, the last insert gives them the other machines of end mill 01. It excludes 0e by id,
// because an edited end mill may still be linked to it.
constexpr std::string_view kSection28 =
    R"sql(-- Default library seed data — Version 28
-- The metal presets of the two flats and the two drills spun slower than
-- any router can turn (10000 RPM at the least): the machine ran its
-- minimum with feeds worked out for the slower speed. They run at 10000
-- RPM now, their feeds raised in step so that each tooth takes the chip
-- (each turn of a drill the feed) it took before; only while unmodified
-- and still at the shipped values.
WITH p (id, rpm, h_feed_rate, v_feed_rate, new_h_feed_rate, new_v_feed_rate) AS (VALUES
    ('d0000004-0000-0000-0000-000000000017', 6112, 611.2, 305.6, 1000.0, 500.0),
    ('d0000004-0000-0000-0000-000000000018', 5348, 534.8, 267.4, 1000.0, 500.0),
    ('d0000004-0000-0000-0000-000000000019', 4584, 366.7, 183.4, 800.0, 400.1),
    ('d0000004-0000-0000-0000-00000000001a', 1528, 116.4, 58.2, 761.8, 380.9),
    ('d0000004-0000-0000-0000-00000000001b', 1146, 69.8, 34.9, 609.1, 304.5),
    ('d0000004-0000-0000-0000-00000000001e', 9168, 366.7, 183.4, 400.0, 200.0),
    ('d0000004-0000-0000-0000-00000000001f', 3056, 116.4, 58.2, 380.9, 190.4),
    ('d0000004-0000-0000-0000-000000000020', 2292, 69.8, 34.9, 304.5, 152.3),
    ('d0000004-0000-0000-0000-000000000021', 6112, 305.6, 305.6, 500.0, 500.0),
    ('d0000004-0000-0000-0000-000000000022', 5348, 267.4, 267.4, 500.0, 500.0),
    ('d0000004-0000-0000-0000-000000000023', 4584, 183.4, 183.4, 400.1, 400.1),
    ('d0000004-0000-0000-0000-000000000024', 1528, 77.6, 77.6, 507.9, 507.9),
    ('d0000004-0000-0000-0000-000000000025', 1528, 77.6, 77.6, 507.9, 507.9),
    ('d0000004-0000-0000-0000-000000000026', 3056, 305.6, 305.6, 1000.0, 1000.0),
    ('d0000004-0000-0000-0000-000000000027', 2674, 267.4, 267.4, 1000.0, 1000.0),
    ('d0000004-0000-0000-0000-000000000028', 2292, 183.4, 183.4, 800.2, 800.2),
    ('d0000004-0000-0000-0000-000000000029', 764, 77.6, 77.6, 1015.7, 1015.7),
    ('d0000004-0000-0000-0000-00000000002a', 764, 77.6, 77.6, 1015.7, 1015.7))
UPDATE tool_preset SET rpm = 10000,
    h_feed_rate = (SELECT p.new_h_feed_rate FROM p WHERE p.id = tool_preset.id),
    v_feed_rate = (SELECT p.new_v_feed_rate FROM p WHERE p.id = tool_preset.id)
WHERE EXISTS (SELECT 1 FROM p WHERE p.id = tool_preset.id AND p.rpm = tool_preset.rpm
                AND p.h_feed_rate = tool_preset.h_feed_rate AND p.v_feed_rate = tool_preset.v_feed_rate)
  AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'preset' AND m.entity_id = tool_preset.id AND m.origin = 'default' AND m.user_modified = 0);
UPDATE library_metadata SET default_version = 28
WHERE entity_type = 'preset' AND origin = 'default' AND user_modified = 0
  AND entity_id IN (SELECT id FROM tool_preset WHERE id IN ('d0000004-0000-0000-0000-000000000017', 'd0000004-0000-0000-0000-000000000018', 'd0000004-0000-0000-0000-000000000019', 'd0000004-0000-0000-0000-00000000001a', 'd0000004-0000-0000-0000-00000000001b', 'd0000004-0000-0000-0000-00000000001e', 'd0000004-0000-0000-0000-00000000001f', 'd0000004-0000-0000-0000-000000000020', 'd0000004-0000-0000-0000-000000000021', 'd0000004-0000-0000-0000-000000000022', 'd0000004-0000-0000-0000-000000000023', 'd0000004-0000-0000-0000-000000000024', 'd0000004-0000-0000-0000-000000000025', 'd0000004-0000-0000-0000-000000000026', 'd0000004-0000-0000-0000-000000000027', 'd0000004-0000-0000-0000-000000000028', 'd0000004-0000-0000-0000-000000000029', 'd0000004-0000-0000-0000-00000000002a') AND rpm = 10000);
-- Every shipped bit now turns at 10000 RPM or more, past the Haas VF-4's
-- 7500: none of them is for it. The drills are for the routers the flats
-- are for. Only while the machine and the tool are as shipped.
DELETE FROM tool_machine
WHERE machine_id = 'd0000002-0000-0000-0000-00000000000e'
  AND tool_id IN ('d0000003-0000-0000-0000-000000000001', 'd0000003-0000-0000-0000-000000000002', 'd0000003-0000-0000-0000-00000000000a', 'd0000003-0000-0000-0000-00000000000b', 'd0000003-0000-0000-0000-0000000000c0', 'd0000003-0000-0000-0000-0000000000c1', 'd0000003-0000-0000-0000-0000000000c2', 'd0000003-0000-0000-0000-0000000000c3', 'd0000003-0000-0000-0000-0000000000c4', 'd0000003-0000-0000-0000-0000000000c5')
  AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = tool_machine.machine_id AND m.origin = 'default' AND m.user_modified = 0)
  AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'tool' AND m.entity_id = tool_machine.tool_id AND m.origin = 'default' AND m.user_modified = 0);
INSERT OR IGNORE INTO tool_machine (tool_id, machine_id)
SELECT t.id, l.machine_id FROM tool AS t JOIN tool_machine AS l
  ON l.tool_id = 'd0000003-0000-0000-0000-000000000001'
WHERE t.id IN ('d0000003-0000-0000-0000-00000000000a', 'd0000003-0000-0000-0000-00000000000b')
  AND l.machine_id <> 'd0000002-0000-0000-0000-00000000000e'
  AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'tool' AND m.entity_id = t.id AND m.origin = 'default' AND m.user_modified = 0)
  AND EXISTS (SELECT 1 FROM library_metadata AS m WHERE m.entity_type = 'machine' AND m.entity_id = l.machine_id AND m.origin = 'default' AND m.user_modified = 0);
INSERT OR REPLACE INTO library_version (key, value) VALUES ('defaults_version', '28');
)sql";

// The position is the version number: apply_sections reads entry n - 1 for section n, and the
// stored defaults_version decides where a run starts. Swapping or dropping an entry would make
// libraries skip one section and repeat another, so new ones go at the end. The size is written
// out: with one entry too many the array does not compile, but with one too few the rest is filled
// with empty views, which apply nothing and report success. The loop in seed.cpp runs to
// kSeedSectionCount, not to the size of this array, so that count must be raised together with it;
// a larger count would index past the end.
constexpr std::array<std::string_view, 28> kSections = {
    kSection1,  kSection2,  kSection3,  kSection4,  kSection5,  kSection6,  kSection7,
    kSection8,  kSection9,  kSection10, kSection11, kSection12, kSection13, kSection14,
    kSection15, kSection16, kSection17, kSection18, kSection19, kSection20, kSection21,
    kSection22, kSection23, kSection24, kSection25, kSection26, kSection27, kSection28,
};

}  // namespace

// Hands out a view, not a copy. The array has static storage and its entries point at string
// literals, so the span and the section texts stay valid for the whole run of the program, and a
// caller may keep them. Elements are const, so a caller cannot change a section or its place.
// Index 0 holds section 1, and the span's operator[] is not required to check the index, which
// leaves it to the caller to stay within the size.
std::span<const std::string_view> seed_sections() {
    return kSections;
}

}  // namespace rid_uri::library
