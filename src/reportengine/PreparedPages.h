// Prepared pages: what every output draws. Positions and sizes are in report units (pixels at 96 per inch);
// texts are already broken into lines at that one measuring resolution, so every output wraps alike.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace hypnova {

inline constexpr double kfrxUnitsPerInch = 96;
inline constexpr double kfrxUnitsPerMM = kfrxUnitsPerInch / 25.4;

struct TfrxFontStyle {
    QString Family = "Arial";
    double Size = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QColor Color = Qt::black;
};

enum class TfrxHAlign { haLeft, haRight, haCenter, haBlock };
enum class TfrxVAlign { vaTop, vaCenter, vaBottom };

struct TfrxFrame {
    int Lines = 0; // 1 left, 2 right, 4 top, 8 bottom
    double Width = 1;
    QColor Color = Qt::black;
    Qt::PenStyle Style = Qt::SolidLine;
    bool Double = false;
};

struct TfrxPreparedItem {
    enum class TKind { Text, Line, Rectangle, RoundRectangle, Ellipse, Image };
    TKind Kind = TKind::Text;
    QRectF Rect;
    // Text
    QStringList Lines;
    TfrxFontStyle Font;
    TfrxHAlign HAlign = TfrxHAlign::haLeft;
    TfrxVAlign VAlign = TfrxVAlign::vaTop;
    double LineHeight = 0;
    bool Underlines = false; // a rule under every line, across the box
    // Fill and frame of texts and shapes; the pen of lines
    QColor Fill; // invalid for none
    TfrxFrame Frame;
    // Image
    QImage Image;
    bool KeepAspectRatio = true;
    bool Center = false;
};

struct TfrxPreparedPage {
    double Width = 0; // units
    double Height = 0;
    std::vector<TfrxPreparedItem> Items;
};

using TfrxPreparedPages = std::vector<TfrxPreparedPage>;

} // namespace hypnova
