#pragma once
// Time elapsed since one process-wide epoch: the instant the first Clock was
// requested. Every Clock reads against that one epoch, so readings of
// different clocks compare.

#include <chrono>
#include <functional>

namespace lib_ui_kit {

// Thread-safe; never reads below zero.
using Clock = std::function<std::chrono::nanoseconds()>;

// Fixes the epoch on the first call (concurrent first calls wait for it).
Clock process_clock();

}  // namespace lib_ui_kit
