// vordix_man_pages FOLDER: writes LAS_Vordix.1, LAS_Vordix_trajectory.1 and LAS_Vordix_laz.1
// into FOLDER from the programs' option tables. Run by the build; the
// shipped programs have no option for it.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/man_page.h"
#include "base/version.h"
#include "cloud_trajectory/cloud_options.h"
#include "sbet/sbet_options.h"
#include "settings/vordix_options.h"

namespace {

// Builds the title line and the NAME section. The date field is left empty, so the page does not
// change with the day it is built. The "\-" between name and summary is the separator that whatis
// and apropos look for.
std::string header(const char* name, const char* summary) {
  return std::string(".TH ") + roffText(name) + " 1 \"\" \"" + vordixVersion() +
         "\" \"User Commands\"\n.SH NAME\n" + roffText(name) + " \\- " + roffText(summary) + "\n";
}

// Two kinds of text are joined here: the literal strings already contain roff requests and
// escapes, while names and help from the tables are plain text and go through roffText first.
// Passing a literal through it, or a table text past it, would spoil the page.
std::string vordixPage() {
  std::string page =
      header("LAS_Vordix", "range normalisation of the intensities of airborne LiDAR returns");
  page += ".SH SYNOPSIS\n.B LAS_Vordix\n";
  // Each name stands on a line of its own because .I applies to one line; roff fills the lines
  // together, so the reader sees one running synopsis.
  for (const PositionalArgument& a : vordixPositionalArguments()) {
    page += ".I " + roffText(a.name) + "\n";
  }
  page +=
      "[\\fIoptions\\fR]\n.br\n.B LAS_Vordix\n\\fB\\-\\-help\\fR | \\fB\\-h\\fR | "
      "\\fB\\-\\-version\\fR\n";
  page +=
      ".SH DESCRIPTION\nPairs returns of different flight passes that lie close together, "
      "computes each return's range to the sensor from the trajectory and its angle off nadir, "
      "fits the range exponent that makes the paired intensities agree, reports the model and "
      "writes a normalised copy of every LAS file.\n.B LAS_Vordix_mpi\ntakes the same "
      "arguments and runs on the ranks of an MPI job.\n";
  page += ".SH ARGUMENTS\n";
  // .TP takes the next line as the tag and what follows as its indented text, so the name and the
  // help must stay on separate lines in this order.
  for (const PositionalArgument& a : vordixPositionalArguments()) {
    page += ".TP\n\\fI" + roffText(a.name) + "\\fR\n" + roffText(a.help) + "\n";
  }
  // The word "six" is typed, not counted from vordixPositionalArguments, so it has to be changed
  // together with that list.
  page += ".SH OPTIONS\nOptions follow the six arguments.\n";
  page += roffOptions(optionTexts(vordixOptionTable()));
  // These entries are added by hand after those from the option table and follow the same .TP
  // layout.
  page +=
      ".TP\n\\fB\\-\\-help\\fR, \\fB\\-h\\fR\nprint the usage (the only word of the call)\n"
      ".TP\n\\fB\\-\\-version\\fR\nprint the name and version (the only word of the call)\n";
  page +=
      ".SH EXIT STATUS\n0 when the run completes; 255 when it fails, with the reason on "
      "standard output and an error line on standard error.\n";
  page += ".SH SEE ALSO\n.BR LAS_Vordix_trajectory (1)\n";
  return page;
}

// Each table's texts are fetched once and used twice, for the synopsis and for the section of that
// mode, so the two cannot disagree.
std::string trajectoryPage() {
  const std::vector<OptionText> cloud = optionTexts(cloudOptionTable());
  const std::vector<OptionText> sbet = optionTexts(sbetOptionTable());
  std::string page = header("LAS_Vordix_trajectory", "the trajectory text LAS_Vordix reads");
  page += ".SH SYNOPSIS\n.B LAS_Vordix_trajectory from\\-cloud\n.I LIST OUTPUT\n" +
          roffText(optionSynopsis(cloud)) + "\n.br\n.B LAS_Vordix_trajectory from\\-sbet\n" +
          ".I SBET OUTPUT\n" + roffText(optionSynopsis(sbet)) + "\n";
  // The request ".IR LIST ;" sets the name in italics and the semicolon in roman with no space
  // between them. The "\-" in the mode names prints a real minus sign that can be copied into a
  // shell.
  page +=
      ".SH DESCRIPTION\nWrites the sensor trajectory as X Y Z T text in the coordinate system "
      "and time scale of the LAS files:\n.B from\\-cloud\nrebuilds it from the returns of the "
      "LAS files listed in\n.IR LIST ;\n.B from\\-sbet\nprojects the positions of a binary "
      "SBET.\n";
  page += ".SH FROM\\-CLOUD OPTIONS\n" + roffOptions(cloud);
  // That one of the two options is needed is stated by hand here, so it must be kept in step with
  // what from-sbet accepts.
  page += ".SH FROM\\-SBET OPTIONS\nOne of \\fB\\-crs\\fR and \\fB\\-like\\fR is needed.\n" +
          roffOptions(sbet);
  page +=
      ".SH EXIT STATUS\n0 when the trajectory is written; 255 when it is not, with the "
      "reason on standard output.\n";
  page += ".SH SEE ALSO\n.BR LAS_Vordix (1)\n";
  return page;
}

// This page is written without an option table: the options, the default of 50000 and the limit of
// 8 threads repeat what main_laz.cpp sets and prints in its usage.
std::string lazPage() {
  std::string page = header("LAS_Vordix_laz", "LAZ files to LAS and back");
  page +=
      ".SH SYNOPSIS\n.B LAS_Vordix_laz decompress\n.I IN.laz OUT.las\n.br\n"
      ".B LAS_Vordix_laz compress\n.I IN.las OUT.laz\n[\\fB\\-chunk\\fR \\fIN\\fR]\n";
  page +=
      ".SH DESCRIPTION\n.B decompress\nwrites the LAS file the LAZ file holds;\n.B compress\n"
      "writes the LAS file as LAZ. The output is written under a temporary name and renamed "
      "when complete; it may not be the input.\n";
  page +=
      ".SH OPTIONS\n.TP\n\\fB\\-chunk\\fR \\fIN\\fR\n" +
      roffText("compress in chunks of N points (default 50000; 0: variable chunks, here one "
               "chunk of every point)") +
      "\n";
  page +=
      ".SH ENVIRONMENT\n.TP\n.B LAS_VORDIX_THREADS\n" +
      roffText("the threads (default: the cores, at most 8)") + "\n";
  page +=
      ".SH EXIT STATUS\n0 when the output is written; 255 when it is not, with the reason on "
      "standard output and an error line on standard error.\n";
  page += ".SH SEE ALSO\n.BR LAS_Vordix (1)\n";
  return page;
}

bool write(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
  // Closed before the test because buffered text may reach the disk only now. A file that could
  // not be opened also leaves the stream failed, so the single test below covers opening, writing
  // and closing.
  out.close();
  if (!out) std::fprintf(stderr, "vordix_man_pages: cannot write %s\n", name.c_str());
  return static_cast<bool>(out);
}

}  // namespace

// Status 2 means a wrong call and 1 a page that could not be written, so a build step can tell
// them apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vordix_man_pages FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The && stops at the first page that fails, leaving earlier ones in place. FOLDER must already
  // exist, since opening a file creates no folders.
  const bool written = write(folder + "/LAS_Vordix.1", vordixPage()) &&
                       write(folder + "/LAS_Vordix_trajectory.1", trajectoryPage()) &&
                       write(folder + "/LAS_Vordix_laz.1", lazPage());
  return written ? 0 : 1;
}
