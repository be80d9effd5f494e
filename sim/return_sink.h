// Where the scanner puts the returns of one block: one file, or a router that spreads them
// over strips or tiles. count() is the number of the block's returns taken so far.
#ifndef SIM_RETURN_SINK_H
#define SIM_RETURN_SINK_H

#include <KELDARO_LiDAR.h>

#include <cstdint>

class ReturnSink {
 public:
  virtual ~ReturnSink() = default;
  virtual void add(const LAS12fm3& point) = 0;
  virtual uint32_t count() const = 0;
};

#endif
