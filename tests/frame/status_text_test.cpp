// Status texts for every code, the mask texts and the unknown codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/frame.hpp"

namespace {

// Checks the text of each status code through both the C++ function and the C export, using a
// table of expected strings. Further tests check how the strings are stored: an image text is the
// tail of the matching mask text, whose code is lower by 100. Those tests compare addresses, so
// equal wording in a separate string would fail. The last test checks that a lookup leaves the
// thread's status alone.
struct TextCase {
  int32_t status;
  const char *text;
};

// Texts are compared byte for byte, spelling included, so a changed text in the library needs the
// same change here. The mask codes mirror the image codes shifted by 100, with gaps such as -116
// listed at the end as unknown.
const TextCase kTexts[] = {
    {0, "No Error"},
    {-1, "Backtrace"},
    {-2, "Unknown error or status code"},
    {-3, "Internal error (bad state)"},
    {-4, "Insufficient memory"},
    {-5, "Bad argument"},
    {-6, "Unsupported function"},
    {-7, "Iteration convergence failed"},
    {-8, "Autotrace call"},
    {-9, "Null pointer to an image header"},
    {-10, "Incorrect image size"},
    {-11, "Incorrect offset of ROI of the image"},
    {-12, "Image must be tiled or must have nonzero data pointer"},
    {-13, "Incorrect widthStep of the image"},
    {-14, "Incorrect Color model or channel sequence of the image"},
    {-15, "Incorrect number of channels in the image"},
    {-16, "Number of channels for 1U depth image must be one"},
    {-17, "Incorrect depth value in the image header"},
    {-18, "Incorrect alpha channel number in the image header"},
    {-19, "Incorrect data order value in the image header"},
    {-20, "Incorrect data origin value in the image header"},
    {-21, "Incorrect data alignment value in the image header"},
    {-22, "Null pointer to callback function"},
    {-23, "Incorrect size of the tile"},
    {-24, "Incorrect COI of the image"},
    {-25, "Incorrect size of ROI in the image header"},
    {-26, "Mask image is taled"},
    {-27, "Null pointer"},
    {-28, "Incorrect vector length"},
    {-29, "Incorrect filter structure content"},
    {-30, "Incorrect transform kernel content"},
    {-31, "Incorrect filter ofset value"},
    {-110, "Mask. Incorrect image size"},
    {-111, "Mask. Incorrect offset of ROI of the image"},
    {-112, "Mask. Image must be tiled or must have nonzero data pointer"},
    {-113, "Mask. Incorrect widthStep of the image"},
    {-114, "Mask. Incorrect Color model or channel sequence of the image"},
    {-115, "Mask. Incorrect number of channels in the image"},
    {-117, "Mask. Incorrect depth value in the image header"},
    {-118, "Mask. Incorrect alpha channel number in the image header"},
    {-119, "Mask. Incorrect data order value in the image header"},
    {-120, "Mask. Incorrect data origin value in the image header"},
    {-121, "Mask. Incorrect data alignment value in the image header"},
    {-124, "Mask. Incorrect COI of the image"},
    {-125, "Mask. Incorrect size of ROI in the image header"},
    // Codes without a text of their own.
    {-32, "Unknown error or status code"},
    {-100, "Unknown error or status code"},
    {-109, "Unknown error or status code"},
    {-116, "Unknown error or status code"},
    {-122, "Unknown error or status code"},
    {-123, "Unknown error or status code"},
    {-126, "Unknown error or status code"},
    {1, "Unknown error or status code"},
    {INT32_MIN, "Unknown error or status code"},
    {INT32_MAX, "Unknown error or status code"},
};

TEST(StatusText, EveryCode) {
  for (const TextCase &c : kTexts) {
    EXPECT_STREQ(zox::statusText(c.status), c.text) << "status " << c.status;
    EXPECT_STREQ(zoxStatusText(c.status), c.text) << "status " << c.status;
  }
}

TEST(StatusText, ImageTextIsTheMaskTextAfterItsPrefix) {
  for (int32_t code : {-10, -11, -12, -13, -14, -15, -17, -18, -19, -20, -21, -24, -25}) {
    const char *mask = zox::statusText(code - 100);
    // Compares pointers, not characters: the text for -13 must start six characters into the
    // string returned for -113.
    EXPECT_EQ(zox::statusText(code), mask + std::strlen("Mask. ")) << code;
  }
}

TEST(StatusText, TheTwoImageTextsWithoutMaskCodesAreStoredAfterAMaskPrefixToo) {
  // Their mask codes (-109, -116) have no text, yet the image texts are read from "Mask. ..." strings.
  for (int32_t code : {-9, -16}) {
    const char *text = zox::statusText(code);
    // Reads the six characters in front of the returned pointer, which is valid only while the
    // text sits inside a longer string. Storing either text on its own would make this read leave
    // the string.
    EXPECT_EQ(std::string(text - 6, 6), "Mask. ") << code;
    EXPECT_STREQ(zox::statusText(code - 100), "Unknown error or status code") << code;
  }
}

TEST(StatusText, IsAPureLookup) {
  // A nonzero status is set first, so a lookup that stored or cleared the status would show up
  // below.
  zox::setErrorStatus(-42);
  EXPECT_STREQ(zox::statusText(-4), "Insufficient memory");
  EXPECT_EQ(zox::statusText(-4), zox::statusText(-4)) << "one static string per code";
  EXPECT_EQ(zox::getErrorStatus(), -42);
  // This test runs on the test runner's own thread, whose status would otherwise stay set for
  // later tests.
  zox::setErrorStatus(0);
}

}  // namespace
