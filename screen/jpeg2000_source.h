// JPEG 2000 pictures, told by their first bytes (a JP2 file or a raw codestream), read and decoded
// in decoder processes (jpeg2000_process.h) at a reduced resolution, only over the part the cell
// shows, and reduced there to what the cell keeps.
#pragma once

#include "screen/picture_source.h"

#include <functional>

bool IsJpeg2000File(const std::string& path);
// The name a picture list gives JPEG 2000 files (".jpg2000", in any case).
bool HasJpeg2000Name(const std::string& path);
// Null when the file is not JPEG 2000, cannot be read, claims too many pixels, or its decoder
// process gave no header (`stop` said so, or it died or went past its limits). The file stays
// open until the source goes: its decodes read the file that was opened.
std::unique_ptr<PictureSource> OpenJpeg2000(const std::string& path, const std::function<bool()>& stop = {});
