// How the survey's returns are cut into LAS files: one file per block, one per flight line
// (strip), or square tiles on a grid of whole metres through which the lines run. The
// returns and their order within each file are the same whatever the cut.
#ifndef SIM_SURVEY_DELIVERY_H
#define SIM_SURVEY_DELIVERY_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flight_plan.h"
#include "las_writer.h"
#include "return_sink.h"
#include "survey_options.h"

class SurveyDelivery final : public ReturnSink {
 public:
  SurveyDelivery(const SurveyOptions& options, const FlightPlan& plan, std::filesystem::path dir,
                 LasFileLayout layout);

  // The sink for the returns of one block, until end_block.
  ReturnSink& begin_block(uint32_t block);
  void end_block();
  // Finishes every open file; the file names in list order.
  std::vector<std::string> finish();

  void add(const LAS12fm3& point) override;
  uint32_t count() const override { return block_count_; }

 private:
  LasWriter& open(const std::string& name, uint16_t file_source_id, size_t chunk_bytes);
  LasWriter& strip_of(uint16_t source_id);
  LasWriter& tile_of(int32_t x, int32_t y);
  void finish_open();

  const SurveyOptions& options_;
  const FlightPlan& plan_;
  std::filesystem::path dir_;
  LasFileLayout layout_;
  uint32_t block_ = 0;
  uint32_t block_count_ = 0;
  std::vector<std::string> names_;                           // blocks and strips, in list order
  std::vector<std::unique_ptr<LasWriter>> writers_;          // the files open now
  std::map<uint16_t, LasWriter*> strips_;                    // the block's lines by PointSourceID
  std::map<std::pair<int64_t, int64_t>, LasWriter*> tiles_;  // (north, east) index of a tile
  std::map<std::pair<int64_t, int64_t>, std::string> tile_names_;
};

// The name of a tile's file: PREFIX_EAST_NORTH.las, its south-west corner in whole metres.
std::string tile_file_name(const std::string& prefix, int64_t east, int64_t north);

#endif
