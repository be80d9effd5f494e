#include "trajectory/trajectory_writer.h"

#include <cstdio>

#include "base/console.h"
#include "base/file.h"

void writeTrajectoryText(const std::string& name, const std::vector<refDataStruct>& records) {
  const std::string partial = name + ".partial";
  bool written = false;
  {
    File f(std::fopen(partial.c_str(), "w"), &std::fclose);
    if (!f) fail("\nCannot open trajectory file %s for writing\n", partial.c_str());
    written = true;
    for (const refDataStruct& r : records) {
      if (std::fprintf(f.get(), "%.4f %.4f %.4f %.6f\n", r.X, r.Y, r.Z, r.T) < 0) {
        written = false;
        break;
      }
    }
    written = written && std::fflush(f.get()) == 0 && std::fclose(f.release()) == 0;
  }
  if (!written || std::rename(partial.c_str(), name.c_str()) != 0) {
    std::remove(partial.c_str());
    fail("\nFailed to write trajectory file %s\n", name.c_str());
  }
}
