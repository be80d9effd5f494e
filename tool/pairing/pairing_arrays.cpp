/*
 * Keeps one set of working arrays for the process and frees them in stages: build-only positions,
 * the whole grid, then everything.
 */
#include "pairing/pairing_arrays.h"

#include <utility>

namespace {

PairingArrays arrays;

template <typename T>
void release(BigVector<T>& v) {
  // The temporary takes over the storage and frees it as it dies, whereas clear() could keep the
  // capacity.
  BigVector<T>().swap(v);
}

}  // namespace

PairingArrays& pairingArrays() { return arrays; }

void releaseBuildArrays(GridIndex& grid) { release(grid.positions); }

void releaseGridArrays(GridIndex& grid) {
  for (auto* v : {&grid.x, &grid.y, &grid.z, &grid.t}) release(*v);
  for (auto* v : {&grid.cellStart, &grid.occupied, &grid.fileIndex, &grid.positions}) release(*v);
}

void releasePairingArrays() {
  releaseGridArrays(arrays.grid);
  RecordAttributes& a = arrays.attributes;
  for (auto* v : {&a.range, &a.intensity, &a.line}) release(*v);
  for (auto* v : {&a.placement, &a.returnClass}) release(*v);
  release(a.angle);
  release(a.cosAngle);
  std::vector<std::pair<uint32_t, double>>().swap(a.unstorable);
}
