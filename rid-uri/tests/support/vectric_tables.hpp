#pragma once
// Vectric tool databases (".vtdb") as the import's tests, benchmark and
// fuzz harness write them, in SQL: the tables as far as the import reads
// them, and a small file of one end mill cut in two materials beside a
// form tool the library cannot hold.

#include <string>

namespace rid_uri::test_support {

// The tables, empty.
inline constexpr const char* kVectricSchema = R"(
CREATE TABLE tool_geometry (id TEXT PRIMARY KEY, tool_type INTEGER, units INTEGER,
    diameter REAL, included_angle REAL, flat_diameter REAL, tip_radius REAL,
    flute_length REAL, num_flutes INTEGER, name_format TEXT);
CREATE TABLE tool_tree_entry (id TEXT PRIMARY KEY, tool_geometry_id TEXT, name TEXT);
CREATE TABLE tool_entity (id TEXT PRIMARY KEY, tool_geometry_id TEXT, tool_cutting_data_id TEXT,
    material_id TEXT);
CREATE TABLE tool_cutting_data (id TEXT PRIMARY KEY, rate_units INTEGER, length_units INTEGER,
    feed_rate REAL, plunge_rate REAL, spindle_speed INTEGER, stepdown REAL, stepover REAL);
CREATE TABLE material (id TEXT PRIMARY KEY, name TEXT);
)";

// The tables holding "Import Flat", a 5 mm flat end mill with a cutting
// record for Oak (feed 1000, plunge 300, 18000 rpm, 1.5 down, 0.8 over)
// and one for MDF (1200, 350, 16000, 1.0, 0.5), and "Form Tool", a form
// tool the import skips.
inline const std::string kTwoMaterialToolDatabase = std::string(kVectricSchema) + R"(
INSERT INTO material VALUES ('m1', 'Oak'), ('m2', 'MDF');
INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g1', 1, 0, 5.0);
INSERT INTO tool_tree_entry VALUES ('t1', 'g1', 'Import Flat');
INSERT INTO tool_cutting_data VALUES ('c1', 1, 0, 1000, 300, 18000, 1.5, 0.8);
INSERT INTO tool_cutting_data VALUES ('c2', 1, 0, 1200, 350, 16000, 1.0, 0.5);
INSERT INTO tool_entity VALUES ('e1', 'g1', 'c1', 'm1'), ('e2', 'g1', 'c2', 'm2');
INSERT INTO tool_geometry (id, tool_type, units, diameter) VALUES ('g2', 7, 0, 3.0);
INSERT INTO tool_tree_entry VALUES ('t2', 'g2', 'Form Tool');
)";

}  // namespace rid_uri::test_support
