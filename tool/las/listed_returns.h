// Every return of every listed file, read chunk by chunk, with the fields a
// reader of geometry needs.
#ifndef VORDIX_LISTED_RETURNS_H
#define VORDIX_LISTED_RETURNS_H

#include <cstdint>
#include <string>
#include <vector>

#include "las/las_input.h"
#include "las/record_chunks.h"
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
  RecordChunks(in, name).forEach([&](const RecordChunk& chunk) {
    for (uint32_t k = 0; k < chunk.count; ++k) {
      const unsigned char* rec = chunk.record(k);
      const PointFields p = readPoint(rec, *in.layout);
      visit(ListedReturn{worldX(h, p.X), worldY(h, p.Y), worldZ(h, p.Z), p.GPSTime,
                         scanAngleDegrees(rec, *in.layout), pointSourceId(rec, *in.layout),
                         returnNumber(rec, *in.layout), numberOfReturns(rec, *in.layout)});
    }
  });
}

// The same for every file of the LAS file table _pairInfo, in list order.
template <typename Visit>
void forEachListedReturn(Visit&& visit) {
  for (const pairStruct& entry : _pairInfo) forEachReturnOf(entry.LASName, visit);
}

#endif
