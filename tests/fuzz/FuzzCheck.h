// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a failed property stops the run, saying which.
#pragma once

#include <cstdio>
#include <cstdlib>

/// Stops the process (libFuzzer then keeps the input) when `condition` is false.
#define SALVORA_REQUIRE(condition)                                                          \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
