// PNG decoding (module TEX_png) from bytes in memory into a Pixbuf, through
// libpng.
//
// Palettes and grey below 8 bits are expanded, transparency chunks become
// alpha, 16-bit channels are reduced to 8 bits; the format asked for is then
// adjusted by the decode mode and reached by adding, stripping or converting
// channels. Rows come out bottom-up. Memory use is bounded by the picture's
// size (at most kImageMaxSide on a side) and nothing is read past the bytes given.
// Called by the texture manager and by start-up for the interface sheet.
// State: none (reads g_colour for the gamma). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/pixbuf.h"

// What the caller wants from a decoder.
struct ImageRequest {
  int format = PIX_RGBA;  // wanted PixFormat (adjusted by mode)
  int row_length = 0;     // pad each row to this many pixels; 0: no padding
  bool pow2 = false;      // widen and heighten to powers of two (picture lower left)
  // 0: the wanted format stays. 1: RGB becomes RGBA when the image has alpha,
  // RGBA becomes RGB when it has none. 2: RGBA for images with alpha, else
  // alpha-only for grey images and RGB for colour ones.
  int mode = 0;
  bool gamma = false;     // apply the interface gamma (with the file's own gamma if it has one)
};

// What went wrong or was noticed on the way.
struct ImageReport {
  std::string detail;                 // the failing condition or the decoder's message
  std::vector<std::string> warnings;  // the decoder's warnings (the decode went on)
};

// The decoder itself, without alerts: IMG_OK with out filled in, or an
// IMG_* code with out emptied and report->detail saying what failed.
int tex_png_decode(const uint8_t* data, size_t size, const ImageRequest& req, Pixbuf* out,
                   ImageReport* report);

// Decodes with the alerts and log lines the program shows: 1 on success with
// out filled in; 0 on failure after one alert (kind 1 for damaged data, kind 3
// for a decoder that cannot be set up or a format without a pixel form).
// name is the image's path, for the messages.
int tex_png_read(const std::string& name, const uint8_t* data, size_t size, Pixbuf* out,
                 int format, int row_length, int pow2, int mode, int gamma);

// True when the bytes begin with the 8-byte PNG signature.
bool tex_png_signature(const uint8_t* data, size_t size);
