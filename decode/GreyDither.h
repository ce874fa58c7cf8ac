#pragma once
// Greyscale frames are Floyd-Steinberg dithered to 236 evenly spaced grey
// levels exactly as libjpeg's one-pass quantizer does it (same levels and
// thresholds, same serpentine order and error arithmetic), but written straight
// as Format_RGB32 pixels, which paint without a conversion.
#include <QtGlobal>

#include <cstdint>

// Dithers one row of 8-bit grey into width Format_RGB32 pixels at row.
// errors: width + 2 entries shared by all rows of a picture, zero before the
// first row; odd rows run right to left.
void DitherGreyRow(const std::uint8_t *in, uchar *row, int width, int *errors, bool oddRow);
