#include "las/las_units.h"

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "las/las_input.h"

namespace {

// One node of a WKT text: KEYWORD[child, child, ...], children being quoted
// texts, numbers or nodes.
struct WktNode {
  std::string keyword;
  std::vector<std::string> texts;  // the quoted texts among the children
  std::vector<WktNode> nodes;
};

void skipBlanks(std::string_view wkt, size_t& at) {
  while (at < wkt.size() && std::isspace(static_cast<unsigned char>(wkt[at]))) ++at;
}

// Parses the node at at; false on text that is not WKT. depth bounds the
// nesting against hostile records.
bool parseNode(std::string_view wkt, size_t& at, WktNode& node, int depth) {
  if (depth > 32) return false;
  skipBlanks(wkt, at);
  const size_t start = at;
  while (at < wkt.size() && (std::isalnum(static_cast<unsigned char>(wkt[at])) || wkt[at] == '_')) {
    ++at;
  }
  node.keyword.assign(wkt.substr(start, at - start));
  for (char& c : node.keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  skipBlanks(wkt, at);
  if (node.keyword.empty() || at >= wkt.size() || (wkt[at] != '[' && wkt[at] != '(')) {
    return !node.keyword.empty();  // a bare word (an axis direction, an enumeration)
  }
  const char close = wkt[at] == '[' ? ']' : ')';
  ++at;
  while (true) {
    skipBlanks(wkt, at);
    if (at >= wkt.size()) return false;
    if (wkt[at] == close) {
      ++at;
      return true;
    }
    if (wkt[at] == '"') {
      std::string text;
      for (++at; at < wkt.size(); ++at) {
        if (wkt[at] == '"' && at + 1 < wkt.size() && wkt[at + 1] == '"') {
          text += '"';
          ++at;
        } else if (wkt[at] == '"') {
          break;
        } else {
          text += wkt[at];
        }
      }
      if (at >= wkt.size()) return false;
      ++at;
      node.texts.push_back(std::move(text));
    } else if (std::isalpha(static_cast<unsigned char>(wkt[at]))) {
      WktNode child;
      if (!parseNode(wkt, at, child, depth + 1)) return false;
      node.nodes.push_back(std::move(child));
    } else {
      while (at < wkt.size() && wkt[at] != ',' && wkt[at] != close) ++at;
    }
    skipBlanks(wkt, at);
    if (at < wkt.size() && wkt[at] == ',') ++at;
  }
}

bool isUnit(const std::string& keyword) {
  return keyword == "UNIT" || keyword == "LENGTHUNIT" || keyword == "ANGLEUNIT";
}

// The system among a compound one's parts that holds the horizontal axes.
const WktNode& horizontalSystem(const WktNode& root) {
  if (root.keyword != "COMPD_CS" && root.keyword != "COMPOUNDCRS") return root;
  for (const WktNode& child : root.nodes) {
    if (child.keyword.find("PROJ") == 0 || child.keyword.find("GEOG") == 0 ||
        child.keyword == "GEOGCS") {
      return child;
    }
  }
  return root;
}

// The unit's name among the node's own children, or else its axes'.
std::string unitName(const WktNode& crs) {
  for (const WktNode& child : crs.nodes) {
    if (isUnit(child.keyword) && !child.texts.empty()) return child.texts.front();
  }
  for (const WktNode& child : crs.nodes) {
    if (child.keyword != "CS" && child.keyword != "AXIS") continue;
    for (const WktNode& inner : child.nodes) {
      if (isUnit(inner.keyword) && !inner.texts.empty()) return inner.texts.front();
    }
  }
  return {};
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One spelling for each of the usual units.
std::string usualName(const std::string& name) {
  const std::string l = lower(name);
  if (l == "metre" || l == "meter" || l == "m" || l == "metres" || l == "meters") return "metre";
  if (l.find("us") != std::string::npos &&
      (l.find("foot") != std::string::npos || l.find("feet") != std::string::npos)) {
    return "US survey foot";
  }
  if (l == "foot" || l == "feet" || l == "ft" || l == "international foot" ||
      l == "foot (international)") {
    return "foot";
  }
  if (l == "degree" || l == "degrees") return "degree";
  return name;
}

std::string unitOfKey(uint16_t key) {
  switch (key) {
    case 9001:
      return "metre";
    case 9002:
      return "foot";
    case 9003:
      return "US survey foot";
    default:
      return {};
  }
}

}  // namespace

std::string linearUnitOf(const LasCrs& crs) {
  const std::string& d = crs.definition;
  if (d.empty()) return {};
  if (!unitOfKey(crs.linearUnits).empty()) return unitOfKey(crs.linearUnits);
  if (d.rfind("EPSG:", 0) == 0) {
    // UTM zones of WGS 84, ETRS89 and NAD83, whose unit is the metre.
    const long code = std::strtol(d.c_str() + 5, nullptr, 10);
    const bool utm = (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760) ||
                     (code >= 25828 && code <= 25838) || (code >= 26901 && code <= 26923);
    return utm ? "metre" : std::string();
  }
  if (d.find("+proj=") != std::string::npos) {
    if (d.find("+units=us-ft") != std::string::npos) return "US survey foot";
    if (d.find("+units=ft") != std::string::npos) return "foot";
    if (d.find("+units=m ") != std::string::npos) return "metre";
    return {};
  }
  WktNode root;
  size_t at = 0;
  if (!parseNode(d, at, root, 0)) return {};
  const std::string name = unitName(horizontalSystem(root));
  return name.empty() ? std::string() : usualName(name);
}

std::string systemNameOf(const LasCrs& crs) {
  const std::string& d = crs.definition;
  if (d.rfind("EPSG:", 0) == 0 || d.find("+proj=") != std::string::npos) return d;
  WktNode root;
  size_t at = 0;
  if (parseNode(d, at, root, 0) && !root.texts.empty()) return root.texts.front();
  return d.substr(0, 60);
}

LasUnits unitsOfLasFile(const std::string& name) {
  // A file that cannot be read is left to the step that reads it for good,
  // which stops the run with its own message where it always has.
  LasInput in;
  if (!tryOpenLasInput(name, "%s", in).empty()) return {};
  std::string problem;
  const LasCrs crs = declaredCrs(name, problem);
  if (crs.definition.empty()) return {};
  return {systemNameOf(crs), linearUnitOf(crs)};
}
