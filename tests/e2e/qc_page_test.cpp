// The QC page (-html) of simulated surveys: what the run prints and writes
// besides it stays the same, the page holds the run's figures and warnings,
// its name is refused where it would overwrite a file of the run, and the
// page works in a real browser (headless Chromium).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "e2e_support.h"

namespace {

using namespace e2e;

const std::string kTool = KELDARO_LAS_VORDIX;

using Survey = e2e::SimulatedSurvey;

// Four flight lines a block whose receivers record 1, 0.5, 1.3 and 0.8
// times the intensity: seams the gain model removes.
const std::string kSeamedSurvey =
    "--files 2 --points 20000 --passes 4 --exponent 2 --line-gains 1,0.5,1.3,0.8 --noise 0.02 "
    "--seed 7";

SplitRun run_tool(const Survey& survey, const std::string& options) {
  return run_split(survey.dir.path(), quote(kTool) + " " + survey.arguments + " " + options);
}

// Standard output without the line of the elapsed time.
std::string withoutElapsed(const std::string& out) {
  return std::regex_replace(out, std::regex("\nElapsed CPU time [0-9.]+ seconds\n"), "\n");
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Files of the folder whose name holds ".partial".
size_t partialFiles(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    n += e.path().filename().string().find(".partial") != std::string::npos;
  }
  return n;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\'') {
      out += "&#39;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(QcPage, LeavesTheReportAndOutputsAsTheyAreAndShowsTheRunsFigures) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, kSeamedSurvey));
  const fs::path& dir = survey.dir.path();
  const SplitRun plain = run_tool(survey, "-gains -qc qc.json");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const std::vector<uint8_t> output = read_bytes(dir / "survey_01_NormI.las");
  const SplitRun page = run_tool(survey, "-gains -qc qc.json -html qc.html");
  ASSERT_EQ(page.status, 0) << page.out << page.err;
  EXPECT_EQ(withoutElapsed(page.out), withoutElapsed(plain.out));
  EXPECT_EQ(page.err, plain.err);
  EXPECT_EQ(read_bytes(dir / "survey_01_NormI.las"), output);
  EXPECT_EQ(partialFiles(dir), 0u);

  const std::string html = read_text(dir / "qc.html");
  // Self-contained: nothing is fetched, links lead within the page.
  for (const char* external :
       {"src=\"http", "href=\"http", "href=\"/", "href=\"file", "<link", "<script", "url(http"}) {
    EXPECT_EQ(html.find(external), std::string::npos) << external;
  }
  // Every element that opens closes (a caption cut short once left one open).
  EXPECT_EQ(count(html, "<p>") + count(html, "<p "), count(html, "</p>"));
  for (const auto& [open, close] :
       std::vector<std::pair<std::string, std::string>>{{"<svg ", "</svg>"},
                                                        {"<figure>", "</figure>"},
                                                        {"<section ", "</section>"},
                                                        {"<table", "</table>"},
                                                        {"<tr", "</tr>"}}) {
    EXPECT_EQ(count(html, open), count(html, close)) << open;
  }
  // Two files, five images each (two blocks far apart: no survey map); the
  // report's figures as it prints them.
  EXPECT_EQ(count(html, "src=\"data:image/png;base64,"), 10u);
  EXPECT_NE(html.find("No map: the files cover"), std::string::npos);
  const std::smatch exponent = [&] {
    std::smatch m;
    std::regex_search(page.out, m, std::regex("Optimal Range Normalization Exponent: +([0-9.]+)"));
    return m;
  }();
  ASSERT_FALSE(exponent.empty());
  EXPECT_NE(html.find("<td>Optimal Range Normalization Exponent</td><td>" + exponent[1].str()),
            std::string::npos);
  // Every warning of the run, as printed.
  std::istringstream warnings(page.err);
  int shown = 0;
  for (std::string line; std::getline(warnings, line);) {
    if (line.rfind("warning: ", 0) != 0) continue;
    EXPECT_NE(html.find("<li>" + escaped(line) + "</li>"), std::string::npos) << line;
    ++shown;
  }
  EXPECT_GT(shown, 0);
  // The chart: one point per exponent the search took (two, then one an
  // iteration).
  std::smatch last;
  std::string rest = page.out;
  int iterations = 0;
  while (std::regex_search(rest, last, std::regex("Iteration ([0-9]+)"))) {
    iterations = std::stoi(last[1].str());
    rest = last.suffix();
  }
  EXPECT_EQ(count(html, "class=\"evaluation\""), static_cast<size_t>(iterations + 2));
  // One bar per line of the gain model.
  const nlohmann::json qc = nlohmann::json::parse(read_text(dir / "qc.json"));
  EXPECT_EQ(count(html, "class=\"bar\""), qc["line_gains"].size());
  EXPECT_EQ(count(html, "class=\"series\""), 3u);  // before, exponent alone, gain model
}

// Every return's intensity by PointSourceID, of a LAS file whose records
// start with the fields of formats 0 to 3.
std::map<uint16_t, std::vector<uint16_t>> intensitiesByLine(const fs::path& file) {
  const std::vector<uint8_t> b = read_bytes(file);
  const auto offset = get<uint32_t>(b, 96);
  const auto length = get<uint16_t>(b, 105);
  const auto count = get<uint32_t>(b, 107);
  std::map<uint16_t, std::vector<uint16_t>> out;
  for (uint32_t k = 0; k < count; ++k) {
    const size_t at = offset + size_t{k} * length;
    out[get<uint16_t>(b, at + 18)].push_back(get<uint16_t>(b, at + 12));
  }
  return out;
}

TEST(QcPage, TheLineTableGivesTheFactorEachLineWasMultipliedBy) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, kSeamedSurvey));
  const fs::path& dir = survey.dir.path();
  const SplitRun page = run_tool(survey, "-gains -html qc.html");
  ASSERT_EQ(page.status, 0) << page.out << page.err;
  // The median of output / input over each line's returns in both files.
  std::map<uint16_t, std::vector<double>> ratios;
  for (const char* name : {"survey_01", "survey_02"}) {
    const auto in = intensitiesByLine(dir / (std::string(name) + ".las"));
    const auto out = intensitiesByLine(dir / (std::string(name) + "_NormI.las"));
    for (const auto& [line, values] : in) {
      for (size_t k = 0; k < values.size(); ++k) {
        if (values[k] > 0) ratios[line].push_back(double(out.at(line)[k]) / values[k]);
      }
    }
  }
  const std::string html = read_text(dir / "qc.html");
  ASSERT_EQ(ratios.size(), 4u);
  for (auto& [line, r] : ratios) {
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    const std::string id = std::to_string(line);
    std::smatch row;
    ASSERT_TRUE(std::regex_search(html, row,
                                  std::regex("<tr id=\"line-" + id + "\"><td>" + id +
                                             "</td>(<td>[^<]*</td>){4}<td>([0-9.]+)</td>")))
        << id;
    EXPECT_NEAR(std::stod(row[2].str()), r[r.size() / 2], 0.0015) << id;
  }
  // The chart of those factors says that is what it shows.
  EXPECT_NE(html.find("factor applied (median output / input)"), std::string::npos);
}

// Five blocks cut into tiles: each block's first two lines pair with no
// other line, five warnings of one kind.
TEST(QcPage, WarningsOfOneKindBeyondTheFirstFewAreToldByOneLineAndAllKept) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(
      simulate(survey, "--files 5 --points 5000 --passes 4 --layout tiles --tile 200"));
  survey.arguments = std::regex_replace(survey.arguments, std::regex(" -across"), "");
  const SplitRun r = run_tool(survey, "-gains -qc qc.json -html qc.html");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string kind = "have no pairs with the other lines";
  EXPECT_EQ(count(r.err, kind), 3u + 1u) << r.err;  // the first three, then the group's line
  const std::regex group(
      "\nwarning: 2 more warnings of the kind of \"lines 1, 2 have no pairs [^\n]*\" \\(5 "
      "in all, for 1, 2; 5, 6; 9, 10; \\.\\.\\.\\); all in the -qc record\n");
  EXPECT_TRUE(std::regex_search(r.err, group)) << r.err;
  // Every warning in the record; on the page the lines of standard error,
  // and all of them in a list that opens on a click.
  const nlohmann::json qc = nlohmann::json::parse(read_text(survey.dir / "qc.json"));
  size_t recorded = 0;
  for (const auto& w : qc["warnings"])
    recorded += w.get<std::string>().find(kind) != std::string::npos;
  EXPECT_EQ(recorded, 5u);
  const std::string html = read_text(survey.dir / "qc.html");
  std::istringstream lines(r.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("warning: ", 0) == 0) {
      EXPECT_NE(html.find("<li>" + escaped(line) + "</li>"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(count(html.substr(html.find("<details>")), kind), 5u);
}

// One block of four lines cut into square tiles. Paired across files, every
// tile; else listed without the tiles that hold fewer than two lines with
// 300 returns (they have no pairs).
void simulateTiles(Survey& survey, const std::string& points, const std::string& tile,
                   bool across = false) {
  ASSERT_NO_FATAL_FAILURE(simulate(survey, "--files 1 --passes 8 --points " + points +
                                               " --layout tiles --tile " + tile +
                                               " --line-gains 1,1,0.6,1 --noise 0.02"));
  if (across) {
    ASSERT_NE(survey.arguments.find(" -across"), std::string::npos) << survey.arguments;
    return;
  }
  survey.arguments = std::regex_replace(survey.arguments, std::regex(" -across"), "");
  std::string list;
  std::vector<std::string> kept;
  for (const std::string& name : survey.las_names) {
    size_t lines = 0;
    for (const auto& [line, values] : intensitiesByLine(survey.dir / name))
      lines += values.size() >= 300;
    if (lines < 2) continue;
    list += name + "\n";
    kept.push_back(name);
  }
  write_text(survey.dir / "list.txt", list);
  survey.las_names = kept;
}

TEST(QcPage, TilesLieOnOneMapEachALinkToItsSection) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulateTiles(survey, "100000", "40"));
  ASSERT_GE(survey.las_names.size(), 6u);
  const SplitRun r = run_tool(survey, "-gains -html qc.html");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string html = read_text(survey.dir / "qc.html");
  EXPECT_EQ(count(html, "<img alt=\"seam map, after\" width=\"460\""), 1u);
  // Each flight line of the table outlined on the map's five images.
  const std::string map = html.substr(html.find("<h2 id=\"map\">"));
  const size_t lines = count(html, "<tr id=\"line-");
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(count(map.substr(0, map.find("<h3>")), "<polygon class=\"footprint\""), 5 * lines);
  for (size_t k = 1; k <= survey.las_names.size(); ++k) {
    const std::string anchor = "file-" + std::to_string(k);
    EXPECT_EQ(count(html, "<a href=\"#" + anchor + "\"><rect class=\"tile\""), 2u) << anchor;
    EXPECT_EQ(count(html, "<section class=\"file\" id=\"" + anchor + "\">"), 1u) << anchor;
    EXPECT_EQ(count(html, "<td><a href=\"#" + anchor + "\">"), 1u) << anchor;  // ranked
  }
  // Only the first few files show their own images.
  EXPECT_EQ(count(html, "<img alt=\"seam map, after\" width=\"440\""),
            std::min<size_t>(survey.las_names.size(), 12));
}

TEST(QcPage, WithoutOutputsTakesTheAfterImagesFromTheModel) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, kSeamedSurvey));
  const SplitRun plain = run_tool(survey, "-n");
  const SplitRun page = run_tool(survey, "-n -html qc.html");
  ASSERT_EQ(page.status, 0) << page.out << page.err;
  EXPECT_EQ(withoutElapsed(page.out), withoutElapsed(plain.out));
  EXPECT_EQ(page.err, plain.err);
  EXPECT_FALSE(fs::exists(survey.dir / "survey_01_NormI.las"));
  const std::string html = read_text(survey.dir / "qc.html");
  EXPECT_EQ(count(html, "src=\"data:image/png;base64,"), 10u);
  EXPECT_EQ(count(html, "class=\"series\""), 2u);  // no gain model
  // The factors applied, one bar per line, with or without a gain model.
  EXPECT_EQ(count(html, "class=\"bar\""), 4u);

  // Without -qc the pair differences come from the pairs the search holds:
  // the same figures as from the pairs -qc keeps, down to the chart.
  ASSERT_EQ(run_tool(survey, "-n -qc qc.json -html kept.html").status, 0);
  const std::string kept = read_text(survey.dir / "kept.html");
  auto differences = [](const std::string& page) {
    return page.substr(page.find("<h2>Relative pair differences"));
  };
  EXPECT_EQ(differences(html), differences(kept));
  EXPECT_EQ(count(html, "median relative pair difference: before "), 2u);
  // Past the pair memory budget (1 byte) the same figures come from the
  // pairs re-read from the RAI files, or from the gain pairs on disk.
  auto overBudget = [&](const std::string& options, const std::string& name) {
    const SplitRun r =
        run_split(survey.dir.path(), "LAS_VORDIX_PAIR_MEMORY=1 " + quote(kTool) + " " +
                                         survey.arguments + " " + options + " -html " + name);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_text(survey.dir / name);
  };
  EXPECT_EQ(differences(overBudget("-n", "reread.html")), differences(html));
  EXPECT_EQ(differences(overBudget("-n -qc qc.json", "spilled.html")), differences(html));
  // With the gain model too: the page of the spilled pairs is the one of
  // the pairs in memory, from the histogram on.
  ASSERT_EQ(run_tool(survey, "-n -gains -qc qc.json -html model.html").status, 0);
  const std::string model = differences(read_text(survey.dir / "model.html"));
  EXPECT_EQ(count(model, "class=\"series\""), 3u);
  EXPECT_EQ(differences(overBudget("-n -gains -qc qc.json", "model_spilled.html")), model);
}

TEST(QcPage, RefusesANameThatWouldOverwriteAFileOfTheRun) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, kSeamedSurvey));
  const fs::path& dir = survey.dir.path();
  const std::string list = read_text(dir / "list.txt");
  fs::create_hard_link(dir / "survey_01.las", dir / "same_as_01.las");
  for (const char* name : {"list.txt", "./traj.txt", "survey_02.las", "same_as_01.las",
                           "survey_01_NormI.las", "tmp_RAI_survey_02.dat", "qc.json"}) {
    SCOPED_TRACE(name);
    const SplitRun r = run_tool(survey, std::string("-qc qc.json -html ") + name);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(std::string("\nQC page ") + name +
                         " would overwrite an input or an output of the run\n"),
              std::string::npos)
        << r.out;
    // One error line, which gives the reason.
    EXPECT_EQ(count(r.err, "error: "), 1u) << r.err;
    EXPECT_NE(r.err.find(std::string("error: -html ") + name + ": "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Found "), std::string::npos);  // refused before any pairing
  }
  EXPECT_EQ(read_text(dir / "list.txt"), list);
  EXPECT_FALSE(fs::exists(dir / "qc.json"));
  // Without outputs, the name of one is free.
  EXPECT_EQ(run_tool(survey, "-n -html survey_01_NormI.las").status, 0);

  // A page its folder cannot take is refused before the pairing too.
  fs::create_directory(dir / "a_folder");
  for (const char* name : {"no_such_folder/qc.html", "a_folder"}) {
    SCOPED_TRACE(name);
    const SplitRun r = run_tool(survey, std::string("-n -html ") + name);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(std::string("\nCannot open QC page ") + name + " for writing\n"),
              std::string::npos)
        << r.out;
    // One error line, which gives the reason.
    EXPECT_EQ(count(r.err, "error: "), 1u) << r.err;
    EXPECT_NE(r.err.find(std::string("error: -html ") + name + ": "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Found "), std::string::npos);
  }
  EXPECT_EQ(partialFiles(dir), 0u);
}

// ---- In a real browser ----

// Chromium where installed; in CI its absence is a failure.
std::string chromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    const RunResult r = run_in(fs::temp_directory_path(), std::string("command -v ") + name);
    if (r.status == 0 && !r.output.empty()) return name;
  }
  return "";
}

// Chromium into browser, or "" with the test skipped (in CI: failed).
void chromiumOrSkip(std::string& browser) {
  browser = chromium();
  if (!browser.empty()) return;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") FAIL() << "Chromium is not installed";
  GTEST_SKIP() << "Chromium is not installed: the browser test is skipped";
}

// Distinct colours of a PNG file, up to 1,000.
size_t coloursOf(const fs::path& file) {
  const std::vector<uint8_t> bytes = read_bytes(file);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0;
  std::set<uint32_t> colours;
  for (size_t k = 0; k + 2 < pixels.size() && colours.size() < 1000; k += 3) {
    colours.insert(uint32_t{pixels[k]} << 16 | uint32_t{pixels[k + 1]} << 8 | pixels[k + 2]);
  }
  return colours.size();
}

// A page that loads the QC page in a frame and writes what it finds there.
const char* kCheckPage = R"(<!DOCTYPE html><html><body>
<iframe id="f" src="qc.html" width="1000" height="800"></iframe><pre id="out">pending</pre>
<script>
const frame = document.getElementById('f');
frame.addEventListener('load', () => {
  const d = frame.contentDocument;
  const images = Array.from(d.images);
  const bad = images.filter(i => !(i.complete && i.naturalWidth > 0 && i.naturalHeight > 0));
  document.getElementById('out').textContent = 'images=' + images.length + ' bad=' +
    bad.length + ' evaluations=' + d.querySelectorAll('circle.evaluation').length +
    ' chosen=' + d.querySelectorAll('circle.chosen').length + ' end';
});
</script></body></html>)";

TEST(QcPageInBrowser, LoadsWithoutErrorsEveryImageDecodesAndTheScreenshotIsNotBlank) {
  std::string browser;
  chromiumOrSkip(browser);
  if (browser.empty()) return;
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, kSeamedSurvey));
  const fs::path& dir = survey.dir.path();
  const SplitRun page = run_tool(survey, "-gains -html qc.html");
  ASSERT_EQ(page.status, 0) << page.out << page.err;
  write_text(dir / "check.html", kCheckPage);
  const std::string flags =
      " --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=profile ";
  const RunResult dom =
      run_in(dir, browser + flags +
                      "--allow-file-access-from-files --enable-logging=stderr --v=0 "
                      "--virtual-time-budget=10000 --dump-dom " +
                      quote("file://" + (dir / "check.html").string()));
  std::smatch found;
  ASSERT_TRUE(std::regex_search(
      dom.output, found,
      std::regex("images=([0-9]+) bad=([0-9]+) evaluations=([0-9]+) chosen=([0-9]+) end")))
      << dom.output;
  EXPECT_EQ(found[1].str(), "10");
  EXPECT_EQ(found[2].str(), "0");
  EXPECT_EQ(std::stoul(found[3].str()), count(read_text(dir / "qc.html"), "class=\"evaluation\""));
  EXPECT_GE(std::stoul(found[3].str()), 3u);
  EXPECT_EQ(found[4].str(), "1");
  // The browser logs what the page writes to its console, errors among it.
  EXPECT_EQ(dom.output.find(":CONSOLE"), std::string::npos) << dom.output;

  const RunResult shot =
      run_in(dir, browser + flags + "--window-size=1000,2400 --screenshot=shot.png " +
                      quote("file://" + (dir / "qc.html").string()));
  ASSERT_TRUE(fs::exists(dir / "shot.png")) << shot.output;
  EXPECT_GT(coloursOf(dir / "shot.png"), 50u);
}

// A page that loads the QC page in a frame, times it and writes what it finds.
const char* kTimingPage = R"(<!DOCTYPE html><html><body>
<iframe id="f" width="1000" height="800"></iframe><pre id="out">pending</pre>
<script>
const frame = document.getElementById('f');
const start = performance.now();
frame.addEventListener('load', () => {
  const ms = Math.round(performance.now() - start);
  const d = frame.contentDocument;
  const bad = Array.from(d.images).filter(i => !(i.complete && i.naturalWidth > 0)).length;
  document.getElementById('out').textContent = 'ms=' + ms + ' bad=' + bad +
    ' verdict=' + d.querySelectorAll('p.verdict').length +
    ' map=' + d.querySelectorAll('#map ~ .pair img').length +
    ' tiles=' + d.querySelectorAll('a rect.tile').length +
    ' lines=' + d.querySelectorAll('tr[id^="line-"]').length +
    ' curve=' + d.querySelectorAll('svg.curve-chart circle').length + ' end';
});
frame.src = 'qc.html';
</script></body></html>)";

// About a thousand tiles (every tile of one block of 3.4 million returns,
// 30 m a side, paired across files): the page opens in under 10 s, holds its
// verdict, survey map, line table and angle curve, and stays under 5 MB.
TEST(QcPageInBrowser, AThousandTilesOpenInUnderTenSecondsOnAPageOfAtMostFiveMegabytes) {
  std::string browser;
  chromiumOrSkip(browser);
  if (browser.empty()) return;
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulateTiles(survey, "3400000", "30", true));
  ASSERT_GE(survey.las_names.size(), 900u);
  const fs::path& dir = survey.dir.path();
  const SplitRun page = run_tool(survey, "-gains -n -html qc.html");
  ASSERT_EQ(page.status, 0) << page.out << page.err;
  EXPECT_LE(fs::file_size(dir / "qc.html"), 5u * 1000 * 1000);
  write_text(dir / "check.html", kTimingPage);
  // The real time of the whole browser, its start and end included: the
  // page's own timing runs on the virtual clock.
  const auto start = std::chrono::steady_clock::now();
  const RunResult dom =
      run_in(dir, browser +
                      " --headless --no-sandbox --disable-gpu --user-data-dir=profile "
                      "--allow-file-access-from-files --virtual-time-budget=30000 --dump-dom " +
                      quote("file://" + (dir / "check.html").string()));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(dom.output, found,
                                std::regex("ms=([0-9]+) bad=([0-9]+) verdict=([0-9]+) map=([0-9]+) "
                                           "tiles=([0-9]+) lines=([0-9]+) curve=([0-9]+) end")))
      << dom.output;
  EXPECT_LT(std::stoul(found[1].str()), 10000u) << found[0];
  std::printf("%s, %.2f s in the browser, %zu bytes\n", found[0].str().c_str(), seconds,
              static_cast<size_t>(fs::file_size(dir / "qc.html")));
  EXPECT_EQ(found[2].str(), "0");
  EXPECT_EQ(found[3].str(), "1");
  EXPECT_EQ(found[4].str(), "5");
  EXPECT_EQ(std::stoul(found[5].str()), 2 * survey.las_names.size());
  EXPECT_GE(std::stoul(found[6].str()), 2u);
  EXPECT_GE(std::stoul(found[7].str()), 2u);
}

}  // namespace
