#pragma once
// The baselines of the load benchmarks: a statement's rows stepped and every
// value read, nothing built.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "rid_uri/persistence/sqlite.hpp"

namespace rid_uri::bench {

// Every value of the current row; how many.
inline size_t read_row_values(const persistence::Statement& row) {
    for (int c = 0; c < row.column_count(); ++c) {
        benchmark::DoNotOptimize(row.value_at(c).value());
    }
    return static_cast<size_t>(row.column_count());
}

// Every value of every row still to come; how many.
inline size_t read_every_value(persistence::Statement& stmt) {
    size_t values = 0;
    while (stmt.step().value()) {
        values += read_row_values(stmt);
    }
    return values;
}

}  // namespace rid_uri::bench
