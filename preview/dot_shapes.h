#pragma once

#include <cstdint>
#include <vector>

#include "preview/page_model.h"

namespace preview {

/// Dots that touch, from the centre of the first to the centre of the last, in both
/// directions: its ink is this rectangle of centres widened by half the diameter, round at the
/// corners, the hull of its round dots.
struct DotShape {
  double diameter;
  std::int64_t left;
  std::int64_t right;
  std::int64_t top;
  std::int64_t bottom;
};

/// The shapes of a label's dots: runs of dots that touch, across a graphics line and down
/// through stacked passes, each one shape; sorted by diameter, then by place.
std::vector<DotShape> dotShapesOf(const Label& label);

}  // namespace preview
