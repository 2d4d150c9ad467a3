#pragma once
// One figure of a benchmark in a form bench/run.sh gathers into its table:
// CIFRA|benchmark|figure|value|unit|target|reference measured in the same run
#include <cstdio>

inline void cifra(const char* banco, const char* figura, double valor, const char* unidad, const char* meta,
                  const char* referencia = "") {
  std::printf("CIFRA|%s|%s|%.4g|%s|%s|%s\n", banco, figura, valor, unidad, meta, referencia);
  std::fflush(stdout);
}
