// Every return of every listed file, read chunk by chunk, with the fields a
// reader of geometry needs.
#ifndef VORDIX_LISTED_RETURNS_H
#define VORDIX_LISTED_RETURNS_H

#include <cstdint>
#include <string>
#include <vector>

#include "las/las_input.h"
#include "settings/run_settings.h"

struct ListedReturn {
  double x, y, z;  // world coordinates
  double time;
  double scanAngle;  // degrees
  uint16_t source;   // PointSourceID
  uint8_t returnNumber, returns;
};

// Calls visit(const ListedReturn&) for every record of the LAS file name, in
// file order. Ends the run when the file cannot be read.
template <typename Visit>
void forEachReturnOf(const std::string& name, Visit&& visit) {
  LasInput in = openLasInput(name, "\nCannot open LAS file %s for reading\n");
  const LAS12Header& h = in.header;
  const uint32_t chunk = chunkRecords(in.length);
  std::vector<unsigned char> buffer;
  for (uint64_t first = 0; first < in.count; first += chunk) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(chunk, in.count - first));
    readRecords(in, name, first, n, buffer);
    for (uint32_t k = 0; k < n; ++k) {
      const unsigned char* rec = buffer.data() + static_cast<size_t>(k) * in.length;
      const PointFields p = readPoint(rec, *in.layout);
      visit(ListedReturn{worldX(h, p.X), worldY(h, p.Y), worldZ(h, p.Z), p.GPSTime,
                         scanAngleDegrees(rec, *in.layout), pointSourceId(rec, *in.layout),
                         returnNumber(rec, *in.layout), numberOfReturns(rec, *in.layout)});
    }
  }
}

// The same for every file of the LAS file table _pairInfo, in list order.
template <typename Visit>
void forEachListedReturn(Visit&& visit) {
  for (const pairStruct& entry : _pairInfo) forEachReturnOf(entry.LASName, visit);
}

#endif
