// One variant table per kernel family: the rows built into this binary, scalar first, each ISA file
// exporting its own row. Production dispatch takes the last row the processor runs; tests walk every row
// and skip, at run time, the ones the processor lacks.
//
// A row is any struct with `const char *name` and `Isa isa` members followed by its function pointers:
//   struct BoxRow { const char *name; Isa isa; void (*sum8u)(...); };
//   extern const BoxRow kBoxSse2;                       // in box_kernels_sse2.cpp
//   const BoxRow *const kBoxRows[] = {&kBoxScalar,
//   #ifdef ZOX_HAVE_SSE2
//                                     &kBoxSse2,
//   #endif
//   };
//   const VariantTable<BoxRow> kBoxTable(kBoxRows);
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/cpu_features.hpp"

namespace zox {

template <class Row>
class VariantTable {
 public:
  template <std::size_t N>
  constexpr explicit VariantTable(const Row *const (&rows)[N]) : rows_(rows), count_(static_cast<int32_t>(N)) {}

  // Every row built into this binary, scalar first (some may not run on this processor).
  int32_t size() const { return count_; }
  const Row &operator[](int32_t i) const { return *rows_[i]; }
  const Row *const *begin() const { return rows_; }
  const Row *const *end() const { return rows_ + count_; }

  // True when row i runs on this processor.
  bool runs(int32_t i) const { return isaRuns(rows_[i]->isa); }

  // The row the library uses: the last one the processor runs (rows are listed from narrowest to widest).
  const Row &best() const {
    for (int32_t i = count_ - 1; i > 0; --i)
      if (runs(i)) return *rows_[i];
    return *rows_[0];
  }

 private:
  const Row *const *rows_;
  int32_t count_;
};

}  // namespace zox
