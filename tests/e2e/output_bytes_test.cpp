// End to end: a normalised output keeps every byte of its input but the
// intensities, variable-length records (a projection) included; and report
// and outputs are identical to those of the independent numpy peer, on
// simulated surveys carrying a variable-length record and on a real tile.
#include <KELDARO_LiDAR.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "../real_data_skip.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::read_bytes;
using e2e::run_split;
using e2e::SplitRun;
using e2e::TempDir;
using Bytes = std::vector<uint8_t>;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const fs::path kShared = KELDARO_SHARED_DIR;
const fs::path kPeer = kShared / "bench" / "peer_numpy.py";
const fs::path kRealData = kShared / "realdata";

using e2e::get;
using e2e::put;

std::string normalisedName(const std::string& lasName) {
  return lasName.substr(0, lasName.size() - 4) + "_NormI.las";
}

// Inserts, right after the 227-byte header, a GeoKey directory record
// (user "LASF_Projection", record 34735) of four keys, as a projected tile
// carries it.
void insertProjectionRecord(Bytes& las) {
  const uint16_t keys[16] = {1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32611};
  Bytes record(54 + sizeof keys, 0);
  std::memcpy(record.data() + 2, "LASF_Projection", 15);
  put<uint16_t>(record, 18, 34735);
  put<uint16_t>(record, 20, sizeof keys);
  std::memcpy(record.data() + 22, "GeoTIFF GeoKeyDirectoryTag", 26);
  std::memcpy(record.data() + 54, keys, sizeof keys);
  las.insert(las.begin() + LAS_HEADER_SIZE, record.begin(), record.end());
  const auto offset = get<uint32_t>(las, offsetof(LAS12Header, OffsetToData));
  put<uint32_t>(las, offsetof(LAS12Header, OffsetToData),
                offset + static_cast<uint32_t>(record.size()));
  put<uint32_t>(las, offsetof(LAS12Header, NumberOfVariableLengthRecords), 1);
}

// Bytes of out that differ from in outside the intensity fields of the point
// records; out must be as long as in.
size_t changedOutsideIntensities(const Bytes& in, const Bytes& out) {
  const auto offset = get<uint32_t>(in, offsetof(LAS12Header, OffsetToData));
  const auto length = get<uint16_t>(in, offsetof(LAS12Header, PointDataRecordLength));
  size_t changed = 0;
  for (size_t k = 0; k < in.size(); ++k) {
    const bool intensity = k >= offset && (k - offset) % length >= LAS_RECORD_INTENSITY &&
                           (k - offset) % length < LAS_RECORD_INTENSITY + 2;
    if (!intensity && in[k] != out[k]) ++changed;
  }
  return changed;
}

// The report from "Summary:" through the exponent's line.
std::string summaryOf(const std::string& out) {
  const size_t from = out.find("Summary:");
  const size_t exponent = out.find("Optimal Range Normalization Exponent:");
  if (from == std::string::npos || exponent == std::string::npos) return "";
  return out.substr(from, out.find('\n', exponent) + 1 - from);
}

bool peerAvailable() {
  return fs::exists(kPeer) &&
         e2e::run_in(fs::temp_directory_path(), "/usr/bin/python3 -c 'import numpy, scipy'")
                 .status == 0;
}

// Runs the tool and the peer on the listed files in dir with arguments args
// and expects the same summary and byte-identical outputs.
void expectSameAsPeer(const fs::path& dir, const std::string& args,
                      const std::vector<std::string>& lasNames) {
  const SplitRun tool = run_split(dir, quote(kTool) + " " + args);
  ASSERT_EQ(tool.status, 0) << tool.out << tool.err;
  const SplitRun peer =
      run_split(dir, "/usr/bin/python3 " + quote(kPeer.string()) + " " + args + " --out peer");
  ASSERT_EQ(peer.status, 0) << peer.out << peer.err;
  ASSERT_NE(summaryOf(tool.out), "") << tool.out;
  EXPECT_EQ(summaryOf(tool.out), summaryOf(peer.out));
  for (const std::string& name : lasNames) {
    SCOPED_TRACE(name);
    const Bytes ours = read_bytes(dir / normalisedName(name));
    EXPECT_TRUE(ours == read_bytes(dir / "peer" / normalisedName(name)));
    const Bytes in = read_bytes(dir / name);
    ASSERT_EQ(ours.size(), in.size());
    EXPECT_EQ(changedOutsideIntensities(in, ours), 0u);
  }
}

TEST(OutputBytes, RealTileKeepsItsProjectionRecordsAndEveryByteButTheIntensities) {
  const fs::path tile = kRealData / "pdal_mvk-thin.las";
  if (!fs::exists(tile)) KELDARO_SKIP_WITHOUT_REAL_DATA(kRealData);
  TempDir dir;
  fs::copy_file(tile, dir / "mvk.las");
  e2e::write_text(dir / "list.txt", "mvk.las\n");
  // The tile ships without a trajectory: a level track above its centre,
  // covering its three flight lines, gives every return a range and angle.
  e2e::write_text(dir / "traj.txt", "2047500 1270000 3000 338800\n2047501 1270001 3001 340800\n");
  const std::string args = "list.txt traj.txt 30 30 10 100000";
  const SplitRun r = run_split(dir.path(), quote(kTool) + " " + args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Bytes in = read_bytes(dir / "mvk.las");
  const Bytes out = read_bytes(dir / "mvk_NormI.las");
  ASSERT_EQ(get<uint32_t>(in, offsetof(LAS12Header, NumberOfVariableLengthRecords)), 5u);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(changedOutsideIntensities(in, out), 0u);
  if (!peerAvailable()) GTEST_SKIP() << "numpy peer not available (looked for " << kPeer << " and numpy, scipy)";
  expectSameAsPeer(dir.path(), args, {"mvk.las"});
}

TEST(OutputBytes, SimulatedSurveysWithAProjectionRecordMatchThePeer) {
  if (!peerAvailable()) GTEST_SKIP() << "numpy peer not available (looked for " << kPeer << " and numpy, scipy)";
  const struct {
    const char* simulation;
    const char* option;
  } cases[] = {
      {"--format 1 --version 1.0 --gap 0 --seed 21", ""},
      {"--format 3 --version 1.2 --gap 13 --seed 22 --exponent 2.2", "-tr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.simulation);
    TempDir dir;
    const e2e::RunResult sim = e2e::run_in(
        dir.path(), quote(kSimulator) + " --out . --files 2 --points 3000 " + c.simulation);
    ASSERT_EQ(sim.status, 0) << sim.output;
    std::istringstream list(e2e::read_text(dir / "list.txt"));
    std::vector<std::string> names;
    for (std::string name; list >> name;) {
      Bytes las = read_bytes(dir / name);
      insertProjectionRecord(las);
      e2e::write_bytes(dir / name, las);
      names.push_back(name);
    }
    const std::string args = e2e::simulated_arguments(sim.output);
    ASSERT_NE(args, "") << sim.output;
    expectSameAsPeer(dir.path(), args + " " + c.option, names);
  }
}

}  // namespace
