#pragma once
// One figure of a benchmark in a form bench/run.sh gathers into its table:
// CIFRA|benchmark|figure|value|unit|target|reference measured in the same run
#include <algorithm>
#include <cstdio>

inline void cifra(const char* banco, const char* figura, double valor, const char* unidad, const char* meta,
                  const char* referencia = "") {
  std::printf("CIFRA|%s|%s|%.4g|%s|%s|%s\n", banco, figura, valor, unidad, meta, referencia);
  std::fflush(stdout);
}

// The middle value of a run (the upper middle one of an even count).
template <class Serie>
auto mediana(Serie v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
