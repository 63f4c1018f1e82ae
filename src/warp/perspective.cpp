// Perspective geometry: region bounds, the rectangle<->quadrangle transform, mapped corners, quadrangle
// tests.
//
// Everything is double precision and compares with exactly 0.0; no tolerance anywhere.
#include "warp/perspective.hpp"

#include <cmath>

#include "frame/frame.hpp"
#include "image/image.hpp"

namespace zox {

namespace {
const ReportSite kQuadSite{"zoxGetPerspectiveQuad", "zoxwarp"};
}

bool regionBounds(const ZoxImage *image, bool clip, RectBounds *bounds) {
  const ZoxROI *roi = image->roi;
  if (!roi) {
    *bounds = {0, 0, image->width - 1, image->height - 1};
    return true;
  }
  if (roi->width <= 0 || roi->height <= 0) return false;
  // 64-bit ends: an offset near the 32-bit limit plus a size must not wrap.
  int64_t left = roi->xOffset, top = roi->yOffset;
  int64_t right = left + roi->width - 1, bottom = top + roi->height - 1;
  if (clip) {
    if (right < 0 || bottom < 0 || left >= image->width || top >= image->height) return false;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right >= image->width) right = image->width - 1;
    if (bottom >= image->height) bottom = image->height - 1;
  } else if (right > INT32_MAX || bottom > INT32_MAX) {
    return false;
  }
  *bounds = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
             static_cast<int32_t>(bottom)};
  return true;
}

int32_t perspectiveFromRect(int32_t left, int32_t top, int32_t right, int32_t bottom, const double *quad,
                            int32_t direction, double *coeffs) {
  const double x0 = quad[0], y0 = quad[1], x1 = quad[2], y1 = quad[3];
  const double x2 = quad[4], y2 = quad[5], x3 = quad[6], y3 = quad[7];
  const double w = static_cast<double>(right) - static_cast<double>(left);
  const double h = static_cast<double>(bottom) - static_cast<double>(top);
  const double rw = 1.0 / w, rh = 1.0 / h;

  // Unit square onto the quadrangle; g = h = 0 for a parallelogram.
  const double sx = (x2 - x1) + (x0 - x3);
  const double sy = (y2 - y1) + (y0 - y3);
  const double d = (y2 - y1) * (x3 - x2) - (y3 - y2) * (x2 - x1);
  const double g = ((y3 - y2) * sx - (x3 - x2) * sy) / d;
  const double hh = ((y2 - y1) * sx - (x2 - x1) * sy) / d;

  // Composed with the scaling of the rectangle onto the unit square.
  const double l = left, t = top;
  const double c00 = (x1 - x0 + g * x1) * rw;
  const double c01 = (x3 - x0 + hh * x3) * rh;
  const double c02 = x0 - c00 * l - c01 * t;
  const double c10 = (y1 - y0 + g * y1) * rw;
  const double c11 = (y3 - y0 + hh * y3) * rh;
  const double c12 = y0 - c10 * l - c11 * t;
  const double c20 = g * rw;
  const double c21 = hh * rh;
  const double c22 = 1.0 - c20 * l - c21 * t;

  if (direction) {
    const double m[9] = {c00, c01, c02, c10, c11, c12, c20, c21, c22};
    for (int i = 0; i < 9; ++i) coeffs[i] = m[i];
  } else {
    // Adjugate: the inverse times the determinant, deliberately not scaled back.
    coeffs[0] = c11 * c22 - c12 * c21;
    coeffs[1] = c02 * c21 - c01 * c22;
    coeffs[2] = c01 * c12 - c02 * c11;
    coeffs[3] = c12 * c20 - c10 * c22;
    coeffs[4] = c00 * c22 - c02 * c20;
    coeffs[5] = c02 * c10 - c00 * c12;
    coeffs[6] = c10 * c21 - c11 * c20;
    coeffs[7] = c01 * c20 - c00 * c21;
    coeffs[8] = c00 * c11 - c01 * c10;
  }
  // The turn at P3 tells the left from the right boundary of a row.
  return (x3 - x2) * (y0 - y3) - (y3 - y2) * (x0 - x3) > 0.0 ? 1 : 0;
}

void mapRectCorners(const double *c, double left, double top, double right, double bottom, double *quad) {
  const double px[4] = {left, right, right, left};
  const double py[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i) {
    const double x = px[i], y = py[i];
    const double d = c[6] * x + c[7] * y + c[8];
    quad[2 * i] = (c[0] * x + c[1] * y + c[2]) / d;
    quad[2 * i + 1] = (c[3] * x + c[4] * y + c[5]) / d;
  }
}

void zoxGetPerspectiveQuad(const ZoxImage *image, const double *coeffs, double *quad) {
  if (int32_t status = validateImage(image)) {
    report(kQuadSite, status, "Incorrect Image", 1741);
    return;
  }
  if (!coeffs || !quad) {
    report(kQuadSite, ZOX_STATUS_NULL_POINTER, "Null pointer to coefficients or quadrangle", 1742);
    return;
  }
  RectBounds b;
  if (!regionBounds(image, true, &b)) {
    report(kQuadSite, ZOX_STATUS_BAD_ARG, "Bad rect ROI", 1744);
    return;
  }
  mapRectCorners(coeffs, b.left, b.top, b.right, b.bottom, quad);
}

int32_t checkQuadrangle(const double *q) {
  for (int i = 0; i < 8; ++i) {
    if (!std::isfinite(q[i])) return -5;
  }
  double ex[4], ey[4];
  for (int i = 0; i < 4; ++i) {
    const int n = (i + 1) & 3;
    ex[i] = q[2 * n] - q[2 * i];
    ey[i] = q[2 * n + 1] - q[2 * i + 1];
  }
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    const int n = (i + 1) & 3;
    const double turn = ex[i] * ey[n] - ey[i] * ex[n];
    // A zero turn is a collapse; a non-finite one (overflowing products, inf - inf) cannot be judged.
    if (turn == 0.0 || !std::isfinite(turn)) return -5;
    if (turn > 0.0)
      ++positive;
    else
      ++negative;
  }
  if (positive == 4) return 1;
  if (negative == 4) return 0;
  return -4;
}

}  // namespace zox
