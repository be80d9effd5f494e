// The smooth track through the solved windows. Over a second or two the
// aircraft flies almost straight at an almost constant speed, so each
// window's own position and velocity describe the track best near its
// centre; the track at time t blends the windows' straight paths with tricube
// weights of their distance in time (times the beams each window used). It
// reproduces straight, steady flight exactly, follows turns and height
// changes as the windows do, has no overshoot of a fitted curve between
// windows, and carries the nearest window's path on across a gap.
#ifndef VORDIX_TRACK_BLEND_H
#define VORDIX_TRACK_BLEND_H

#include <vector>

#include "cloud_trajectory/window_solver.h"

class BlendedTrack {
 public:
  // windows: solved, ascending centre; halfWidth: seconds beyond which a
  // window has no weight.
  BlendedTrack(std::vector<WindowFit> windows, double halfWidth);
  Vec3d at(double t) const;
  size_t windows() const { return windows_.size(); }

 private:
  std::vector<WindowFit> windows_;
  double halfWidth_;
};

// Leaves out the windows (ascending centre) that lie farther than 5 times
// the median such distance (and more than 0.01 units) from the straight paths
// of both neighbouring windows. Returns how many it left out.
size_t dropOutlierWindows(std::vector<WindowFit>& windows);

#endif
