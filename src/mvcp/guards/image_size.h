#pragma once

#include <cstdint>

// The pixel count an image file's header declares (PNG, JPEG, GIF, BMP,
// WebP), read from an open descriptor without decoding anything; false
// when the file is not one of those or its header cannot be read.
bool declared_image_pixels(int fd, uint64_t& pixels);
