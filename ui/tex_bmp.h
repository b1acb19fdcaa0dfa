// BMP decoding (module TEX_bmp): uncompressed 24-bit bitmaps from bytes in
// memory into a Pixbuf.
//
// Bitmaps store their rows bottom-up like our buffers, so rows are copied in
// file order (a bitmap stored top-down, with a negative height, is turned
// over). Blue-green-red becomes red-green-blue through the interface gamma
// table. Alpha-only output is the mean of the three bytes; RGBA output makes
// magenta (255, 0, 255) transparent black and every other pixel opaque.
// Header fields are little-endian and checked against the bytes given before
// any pixel is read.
// Called by the texture manager. State: none (reads g_colour). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/tex_png.h"  // ImageRequest, ImageReport

// The decoder without alerts: IMG_OK with out filled in, or an IMG_* code
// with out emptied. req.gamma and req.mode are not used (a bitmap's alpha
// comes from magenta alone, so the wanted format stands).
int tex_bmp_decode(const uint8_t* data, size_t size, const ImageRequest& req, Pixbuf* out,
                   ImageReport* report);

// Decodes with the program's alerts: 1 on success; 0 after one alert on
// failure (kind 2 for a depth other than 24 bits or a compressed bitmap, kind
// 1 for damaged data, kind 3 for a format the decoder cannot give).
int tex_bmp_read(const std::string& name, const uint8_t* data, size_t size, Pixbuf* out,
                 int format, int row_length, int pow2, int mode);

// True when the bytes begin with "BM".
bool tex_bmp_signature(const uint8_t* data, size_t size);
