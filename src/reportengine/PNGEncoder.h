// PNG files written for speed: every row filtered by the row above it and deflated at zlib's fastest
// level. Qt's writer tries each filter on each row and deflates at the default level, which made encoding
// most of the time of a report's PNG pages and of its HTML pictures; the pixels read back are the same.
#pragma once

#include <QByteArray>
#include <QImage>

namespace hypnova {

// The bitmap as a PNG file, 8 bits a channel: RGBA for a bitmap with an alpha channel, else a palette for
// one of up to 256 colours, else RGB; a bitmap of more bits a channel keeps them (Qt writes it). Its
// resolution goes with it. Empty for a null bitmap or one that could not be encoded.
QByteArray EncodePNG(const QImage& AImage);

} // namespace hypnova
