// JPEG 2000 pictures through OpenJPEG, told by their first bytes (a JP2 file or a raw codestream),
// decoded at a reduced resolution and only over the part the cell shows.
#pragma once

#include "screen/picture_source.h"

bool IsJpeg2000File(const std::string& path);
// Null when the file is not JPEG 2000, cannot be read, claims too many pixels, or declares a tile
// grid or code-blocks finer than encoders write (whose header would take long to read, or which
// would take long and much memory to set up before any decode).
std::unique_ptr<PictureSource> OpenJpeg2000(const std::string& path);
// How many headers OpenJPEG has been given to read in this process: a file refused from its
// headers never gets there (a seam for tests).
std::int64_t Jpeg2000HeadersReadByOpenJpeg();
