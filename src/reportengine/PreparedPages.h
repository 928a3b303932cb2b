// Prepared pages: what every output draws. Positions and sizes are in report units (pixels at 96 per inch);
// texts are already broken into lines at that one measuring resolution, so every output wraps alike.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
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

// The picture of an item. A bitmap handed over as such is kept; a picture the host draws is kept as its size
// and the means to draw it, and drawn each time an output paints it, then let go: a night's pictures are
// drawn at several times their printed size, and no output then holds all of them at once.
class TfrxPicture {
public:
    // Draws the bitmap; a null image when it cannot.
    using TDraw = std::function<QImage()>;

    TfrxPicture() = default;
    // A bitmap is a picture.
    // NOLINTNEXTLINE(google-explicit-constructor)
    TfrxPicture(QImage AImage) : FImage(std::move(AImage)), FSize(FImage.size()) {}
    TfrxPicture(QSize ASize, TDraw ADraw)
        : FSize(ASize), FDraw(ADraw ? std::make_shared<const TDraw>(std::move(ADraw)) : nullptr) {}

    bool IsNull() const { return FSize.isEmpty() || (FImage.isNull() && !FDraw); }
    // The size of the bitmap, known without drawing it.
    QSize Size() const { return FSize; }
    // The kept bitmap, or one drawn now.
    QImage Image() const { return FDraw ? (*FDraw)() : FImage; }

private:
    QImage FImage;
    QSize FSize;
    std::shared_ptr<const TDraw> FDraw; // shared: pages and their items are copied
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
    TfrxPicture Picture;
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
