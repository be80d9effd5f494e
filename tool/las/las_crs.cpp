/*
 * Finds the coordinate system stored in a LAS file and turns it into text for PROJ. The variable
 * length records, and in LAS 1.4 the extended ones, are walked first and the projection records
 * kept in file order. A non-empty WKT record among them wins; otherwise the GeoTIFF key directory
 * and its doubles are translated. An empty definition travels up with a problem text, and only
 * crsOfLasFile turns it into the end of the run.
 */
#include "las/las_crs.h"

#include <charconv>
#include <cstring>
#include <map>

#include "base/console.h"
#include "las/las_classification.h"
#include "las/las_input.h"

namespace {

constexpr uint16_t kKeyDirectory = 34735;
constexpr uint16_t kDoubleParams = 34736;
constexpr uint16_t kWkt = 2112;
constexpr uint16_t kUserDefined = 32767;

// GeoTIFF keys this reader understands.
enum GeoKey : uint16_t {
  kModelType = 1024,
  kGeographicType = 2048,
  kEllipsoid = 2056,
  kSemiMajorAxis = 2057,
  kSemiMinorAxis = 2058,
  kInvFlattening = 2059,
  kProjectedCSType = 3072,
  kProjection = 3074,
  kProjLinearUnits = 3076,
  kVerticalCSType = 4096,
  kVerticalUnits = 4099,
};

struct Vlr {
  std::string userId;
  uint16_t recordId = 0;
  std::vector<unsigned char> body;
};

// Key value 0 (also what an absent key reads as) and 32767 (user-defined) name no code, so callers
// fall through to the next way of describing the system.
bool isEpsgCode(uint16_t v) { return v > 0 && v < kUserDefined; }

// The shortest text that reads back as v.
std::string number(double v) {
  // The shortest form of a double takes at most 24 characters, so 40 always suffice and the error
  // code of to_chars is not consulted.
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

// Walks count records from offset on; headerBytes is 54 for VLRs and 60 for
// extended VLRs (64-bit lengths).
void collect(LasInput& in, const std::string& name, uint64_t offset, uint64_t end, uint32_t count,
             bool extended, std::vector<Vlr>& out) {
  const size_t headerBytes = extended ? 60 : 54;
  std::vector<unsigned char> bytes;
  // The announced count is only an upper limit: the walk also stops when no whole record header
  // fits before end.
  for (uint32_t k = 0; k < count && offset + headerBytes <= end; ++k) {
    readBytes(in, name, offset, headerBytes, bytes);
    Vlr v;
    v.userId.assign(reinterpret_cast<const char*>(bytes.data()) + 2, 16);
    // A user ID that fills all 16 bytes has no terminating zero in the file; c_str supplies one,
    // so the cut at the first zero stays inside the string.
    v.userId.resize(std::strlen(v.userId.c_str()));
    std::memcpy(&v.recordId, bytes.data() + 18, 2);
    uint64_t length = 0;
    if (extended) {
      std::memcpy(&length, bytes.data() + 20, 8);
    } else {
      uint16_t shortLength = 0;
      std::memcpy(&shortLength, bytes.data() + 20, 2);
      length = shortLength;
    }
    offset += headerBytes;
    // Compared by subtraction because offset + length could wrap around with a 64-bit length. A
    // body running past end stops the walk, and the records found so far are kept.
    if (length > end - offset) break;
    // Bodies of other users' records are never read, only stepped over.
    if (v.userId == "LASF_Projection") {
      readBytes(in, name, offset, static_cast<size_t>(length), v.body);
      out.push_back(std::move(v));
    }
    offset += length;
  }
}

std::vector<Vlr> projectionRecords(const std::string& name) {
  LasInput in = openLasInput(name, "\nCannot open %s to read its coordinate system\n");
  std::vector<Vlr> out;
  const LAS12Header& h = in.header;
  // The ordinary records lie between the header and the first point record, so OffsetToData bounds
  // the walk.
  collect(in, name, h.HeaderSize, h.OffsetToData, h.NumberOfVariableLengthRecords, false, out);
  if (h.VersionMajor == 1 && h.VersionMinor == 4 && in.size >= sizeof(LasHeaderBytes)) {
    std::vector<unsigned char> header;
    readBytes(in, name, 0, sizeof(LasHeaderBytes), header);
    LasHeaderBytes full;
    std::memcpy(&full, header.data(), sizeof full);
    // Extended records come after the ordinary ones in out, so an ordinary WKT record is met
    // first.
    collect(in, name, full.tail.StartOfFirstExtendedVariableLengthRecord, in.size,
            full.tail.NumberOfExtendedVariableLengthRecords, true, out);
  }
  return out;
}

template <typename T>
std::vector<T> asArray(const std::vector<unsigned char>& body) {
  // Bytes left over after the last whole element are dropped: a body of 9 bytes gives four 16-bit
  // words.
  std::vector<T> v(body.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), body.data(), v.size() * sizeof(T));
  return v;
}

}  // namespace

LasCrs crsFromGeoKeys(const std::vector<uint16_t>& directory, const std::vector<double>& doubles,
                      std::string& problem) {
  if (directory.size() < 4) {
    problem = "the key directory is shorter than its header";
    return {};
  }
  std::map<uint16_t, uint16_t> shortKeys;
  std::map<uint16_t, double> doubleKeys;
  const size_t keys = directory[3];
  // Entry k fills words 4(k+1) to 4(k+1)+3, after the four-word header. With 12 words, k = 1 still
  // fits (4 * 3 = 12) and k = 2 does not, whatever number of keys the header gives.
  for (size_t k = 0; k < keys && 4 * (k + 2) <= directory.size(); ++k) {
    const uint16_t* entry = &directory[4 * (k + 1)];
    // Location 0 means the entry's fourth word is the value itself; with 34736 it is an index into
    // doubles. Keys stored elsewhere, such as text, are ignored.
    if (entry[1] == 0) shortKeys[entry[0]] = entry[3];
    if (entry[1] == kDoubleParams && entry[3] < doubles.size()) {
      doubleKeys[entry[0]] = doubles[entry[3]];
    }
  }
  const auto key = [&](uint16_t id) { return shortKeys.count(id) ? shortKeys[id] : uint16_t{0}; };
  const uint16_t vertical = key(kVerticalCSType);
  // Appended to a projected code, this makes a compound system, for example
  // "EPSG:25832+EPSG:7837".
  const std::string withVertical =
      isEpsgCode(vertical) ? "+EPSG:" + std::to_string(vertical) : std::string();
  if (isEpsgCode(key(kProjectedCSType))) {
    return {"EPSG:" + std::to_string(key(kProjectedCSType)) + withVertical,
            "GeoTIFF keys, ProjectedCSTypeGeoKey " + std::to_string(key(kProjectedCSType)),
            key(kProjLinearUnits), key(kVerticalUnits)};
  }
  if (key(kModelType) == 2 && isEpsgCode(key(kGeographicType))) {
    return {"EPSG:" + std::to_string(key(kGeographicType)),
            "GeoTIFF keys, GeographicTypeGeoKey " + std::to_string(key(kGeographicType))};
  }
  // A user-defined projected system: UTM zones are read; other projections
  // need their parameters, which are left to -crs.
  const uint16_t projection = key(kProjection);
  // The last two digits are the zone: 16033 is zone 33 north, 16133 is zone 33 south.
  const bool north = projection >= 16001 && projection <= 16060;
  const bool south = projection >= 16101 && projection <= 16160;
  if (!north && !south) {
    problem = "ProjectedCSTypeGeoKey " + std::to_string(key(kProjectedCSType)) +
              ", ProjectionGeoKey " + std::to_string(projection) +
              "; only EPSG codes and UTM zones are read from the keys";
    return {};
  }
  std::string proj =
      "+proj=utm +zone=" + std::to_string(projection % 100) + (south ? " +south" : "");
  static const std::map<uint16_t, const char*> kDatums = {
      {4326, "+datum=WGS84"}, {4269, "+datum=NAD83"}, {4267, "+datum=NAD27"}};
  static const std::map<uint16_t, const char*> kEllipsoids = {
      {7030, "+ellps=WGS84"}, {7019, "+ellps=GRS80"}, {7008, "+ellps=clrk66"}};
  // From most to least specific: a known datum, a known ellipsoid, then explicit axes, with the
  // inverse flattening preferred to the semi-minor axis.
  if (kDatums.count(key(kGeographicType))) {
    proj += std::string(" ") + kDatums.at(key(kGeographicType));
  } else if (kEllipsoids.count(key(kEllipsoid))) {
    proj += std::string(" ") + kEllipsoids.at(key(kEllipsoid));
  } else if (doubleKeys.count(kSemiMajorAxis) && doubleKeys.count(kInvFlattening)) {
    proj +=
        " +a=" + number(doubleKeys[kSemiMajorAxis]) + " +rf=" + number(doubleKeys[kInvFlattening]);
  } else if (doubleKeys.count(kSemiMajorAxis) && doubleKeys.count(kSemiMinorAxis)) {
    proj +=
        " +a=" + number(doubleKeys[kSemiMajorAxis]) + " +b=" + number(doubleKeys[kSemiMinorAxis]);
  } else {
    problem =
        "UTM zone " + std::to_string(projection % 100) + " on an ellipsoid the keys do not give";
    return {};
  }
  static const std::map<uint16_t, const char*> kUnits = {
      {0, "m"}, {9001, "m"}, {9002, "ft"}, {9003, "us-ft"}};
  // An absent unit key reads as 0 and counts as metres; a unit outside the table is refused, since
  // a wrong guess would scale every coordinate.
  if (!kUnits.count(key(kProjLinearUnits))) {
    problem = "linear unit " + std::to_string(key(kProjLinearUnits));
    return {};
  }
  // Without +type=crs PROJ would take the string for a coordinate operation instead of a
  // coordinate system.
  proj += std::string(" +units=") + kUnits.at(key(kProjLinearUnits)) + " +no_defs +type=crs";
  return {proj, "GeoTIFF keys, ProjectionGeoKey " + std::to_string(projection),
          key(kProjLinearUnits), key(kVerticalUnits)};
}

LasCrs declaredCrs(const std::string& name, std::string& problem) {
  problem.clear();
  const std::vector<Vlr> records = projectionRecords(name);
  for (const Vlr& v : records) {
    if (v.recordId != kWkt) continue;
    std::string wkt(v.body.begin(), v.body.end());
    // Cuts the text at its first zero byte, so terminators and padding do not reach PROJ. A record
    // left empty is passed over for the next one or the keys.
    wkt.resize(std::strlen(wkt.c_str()));
    if (!wkt.empty()) return {wkt, "WKT record"};
  }
  std::vector<uint16_t> directory;
  std::vector<double> doubles;
  // Both records are collected before translation because they may come in either order; of
  // duplicates, the last one counts.
  for (const Vlr& v : records) {
    if (v.recordId == kKeyDirectory) directory = asArray<uint16_t>(v.body);
    if (v.recordId == kDoubleParams) doubles = asArray<double>(v.body);
  }
  // Leaving problem empty is how the caller tells "declares none" from "cannot be read".
  if (directory.empty()) return {};
  return crsFromGeoKeys(directory, doubles, problem);
}

LasCrs crsOfLasFile(const std::string& name) {
  std::string problem;
  LasCrs crs = declaredCrs(name, problem);
  if (crs.definition.empty() && problem.empty()) {
    fail(
        "\nFile %s declares no coordinate system (no WKT record, no GeoTIFF keys): give it with "
        "-crs\n",
        name.c_str());
  }
  if (crs.definition.empty()) {
    fail(
        "\nThe GeoTIFF keys of %s describe a coordinate system this program cannot read (%s): "
        "give it with -crs\n",
        name.c_str(), problem.c_str());
  }
  return crs;
}
