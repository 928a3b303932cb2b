/*
 * Turns the prepared pages of a report into a PDF, a set of PNG files or one HTML file. PDF and
 * PNG both go through PaintPreparedPage, which draws on a QPainter in report units; HTML writes
 * the items as absolutely positioned elements instead. LineOrigins and ImageRect serve both ways,
 * so text lines and pictures land in the same places. PDF and HTML are built whole in memory and
 * reach the disk through WriteExportFile at the end, while PNG pages are written as they are
 * finished. Drawing stays on the caller's thread; PNG encoding runs in a task beside it, and its
 * errors surface when its future is read.
 */
#include "reportengine/Export.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageSize>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <future>
#include <set>

#include "common/FileText.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "reportengine/PNGEncoder.h"
#include "reportengine/Report.h"

namespace hypnova {

namespace {

// In report units, kept free at the edge a text is aligned to; centred text ignores it.
constexpr double kTextPadding = 2;
// Given both to the PDF writer and to PaintPreparedPage. The two must agree, or the page is drawn
// at the wrong scale on its paper.
constexpr int32_t kPdfResolution = 300;
constexpr double kHTMLTextScale = 10;

// Writes an export's bytes through a temporary file, so a failed export never leaves a truncated file.
void WriteExportFile(const std::string& AFileName, std::string_view ABytes) {
    // Whatever goes wrong while writing comes out as EfrxExportError with the file name in it, so
    // callers need not know the exceptions of the file layer.
    try {
        WriteFileText(AFileName, ABytes);
    } catch (const std::exception& e) {
        throw EfrxExportError(Format("Unable to write \"%s\": %s", {AFileName, e.what()}));
    }
}

// Text for XML and HTML content and attribute values.
std::string EscapeMarkup(const std::string& AText) {
    // The ampersand has to go first: done last, it would escape the entities made by the other
    // steps, and "<" would end as "&amp;lt;". Single quotes stay as they are, so an attribute
    // holding the result must be in double quotes.
    std::string text = ReplaceAll(AText, "&", "&amp;");
    text = ReplaceAll(text, "<", "&lt;");
    text = ReplaceAll(text, ">", "&gt;");
    return ReplaceAll(text, "\"", "&quot;");
}

// Only a view: the byte array must live, unchanged, until the view has been used.
std::string_view Bytes(const QByteArray& AData) {
    return {AData.constData(), static_cast<size_t>(AData.size())};
}

// A frame without a valid colour is drawn black. The width is in report units, so it grows with
// the painter's scale; a width of 0 is Qt's cosmetic pen, one pixel at any scale.
QPen FramePen(const TfrxFrame& AFrame) {
    QPen pen(AFrame.Color.isValid() ? AFrame.Color : QColor(Qt::black));
    pen.setWidthF(AFrame.Width);
    pen.setStyle(AFrame.Style);
    return pen;
}

void DrawFrame(QPainter& APainter, const QRectF& ARect, const TfrxFrame& AFrame) {
    // Lines is a set of bits: 1 left, 2 right, 4 top, 8 bottom. So 5 draws left and top, and 15
    // the whole box.
    if (AFrame.Lines == 0)
        return;
    APainter.setPen(FramePen(AFrame));
    if (AFrame.Lines & 1)
        APainter.drawLine(ARect.topLeft(), ARect.bottomLeft());
    if (AFrame.Lines & 2)
        APainter.drawLine(ARect.topRight(), ARect.bottomRight());
    if (AFrame.Lines & 4)
        APainter.drawLine(ARect.topLeft(), ARect.topRight());
    if (AFrame.Lines & 8)
        APainter.drawLine(ARect.bottomLeft(), ARect.bottomRight());
}

// Where the item's bitmap goes.
QRectF ImageRect(const TfrxPreparedItem& AItem, const QImage& AImage) {
    QRectF target = AItem.Rect;
    // The smaller of the two ratios lets the whole bitmap fit. A 200 x 100 bitmap in a 100 x 100
    // place gets min(0.5, 1) = 0.5 and becomes 100 x 50; with Center it starts 25 below the top,
    // otherwise at the top left corner. Without KeepAspectRatio the bitmap fills the item's
    // rectangle and Center has no effect. The null test also keeps the divisions from a zero size.
    if (AItem.KeepAspectRatio && !AImage.isNull() && target.width() > 0 && target.height() > 0) {
        const double scale = std::min(target.width() / AImage.width(), target.height() / AImage.height());
        const QSizeF size(AImage.width() * scale, AImage.height() * scale);
        const QPointF origin = AItem.Center ? QPointF(target.left() + (target.width() - size.width()) / 2,
                                                      target.top() + (target.height() - size.height()) / 2)
                                            : target.topLeft();
        target = QRectF(origin, size);
    }
    return target;
}

// A picture larger than its place on a pixel device (a PNG page, the preview) is reduced by averaging
// first: the painter's own scaling samples a few pixels and drops the thin lines of a picture drawn at
// several times its printed size. A PDF keeps the whole picture for the viewer to scale.
void DrawImage(QPainter& APainter, const QRectF& ATarget, const QImage& AImage) {
    // The painter's transform already holds the scale from report units to the device, so this is
    // the place in real pixels. toAlignedRect rounds outwards, so partly covered pixels count too.
    const QRect pixels = APainter.transform().mapRect(ATarget).toAlignedRect();
    const bool raster = APainter.paintEngine() && APainter.paintEngine()->type() == QPaintEngine::Raster;
    // One side being smaller than the bitmap is enough to resample. The aspect ratio can be
    // ignored here because ATarget already has the wanted proportions.
    if (raster && pixels.width() > 0 && pixels.height() > 0 &&
        (pixels.width() < AImage.width() || pixels.height() < AImage.height()))
        APainter.drawImage(ATarget,
                           AImage.scaled(pixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    else
        APainter.drawImage(ATarget, AImage);
}

// Where each line of a text item starts, in report units: x of the line's left end and y of its baseline.
std::vector<QPointF> LineOrigins(const TfrxPreparedItem& AItem, const QFontMetricsF& AMetrics) {
    std::vector<QPointF> origins;
    // The block of lines is placed as a whole. With a top of 100, a height of 60 and two lines of
    // 15, total is 30: centred text starts at 115, bottom text at 160 - 2 - 30 = 128, and other
    // text at 102. A block taller than its box sticks out equally above and below when centred,
    // and at the top when aligned to the bottom.
    const double total = AItem.Lines.size() * AItem.LineHeight;
    double top = AItem.Rect.top() + kTextPadding;
    if (AItem.VAlign == TfrxVAlign::vaCenter)
        top = AItem.Rect.top() + (AItem.Rect.height() - total) / 2;
    if (AItem.VAlign == TfrxVAlign::vaBottom)
        top = AItem.Rect.bottom() - kTextPadding - total;
    for (qsizetype i = 0; i < AItem.Lines.size(); ++i) {
        // The width matters only for right and centred text; any other alignment starts at the
        // left padding. AMetrics must belong to the item's own font, or these lines shift
        // sideways.
        const double width = AMetrics.horizontalAdvance(AItem.Lines[i]);
        double x = AItem.Rect.left() + kTextPadding;
        if (AItem.HAlign == TfrxHAlign::haRight)
            x = AItem.Rect.right() - kTextPadding - width;
        if (AItem.HAlign == TfrxHAlign::haCenter)
            x = AItem.Rect.left() + (AItem.Rect.width() - width) / 2;
        // The ascent leads from the top of the line to its baseline, where QPainter::drawText
        // wants its point. ExportHTML takes it off again, since CSS places the top of a box.
        origins.emplace_back(x, top + static_cast<double>(i) * AItem.LineHeight + AMetrics.ascent());
    }
    return origins;
}

} // namespace

// ADeviceDpi must be the resolution the device itself reports: it sets the scale of the
// coordinates and also the counter-scale of the fonts. At three times kfrxUnitsPerInch everything
// is drawn three times larger, and the font is asked for at a third to make up for it. Items are
// painted in list order, so later ones cover earlier ones. The painter gets its state back at the
// end.
void PaintPreparedPage(QPainter& APainter, const TfrxPreparedPage& APage, double ADeviceDpi) {
    const double scale = ADeviceDpi / kfrxUnitsPerInch;
    APainter.save();
    APainter.scale(scale, scale);
    APainter.setRenderHint(QPainter::Antialiasing, true);
    APainter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const TfrxPreparedItem& item : APage.Items) {
        // Saved for each item because a text sets a clip and a shape sets a brush; left in place,
        // the clip would cut off the items that follow.
        APainter.save();
        switch (item.Kind) {
        case TfrxPreparedItem::TKind::Text: {
            if (item.Fill.isValid())
                APainter.fillRect(item.Rect, item.Fill);
            // Drawn before the clip is set, which reaches only one unit beyond the box and would
            // cut the outer half of a thick frame.
            DrawFrame(APainter, item.Rect, item.Frame);
            const QFontMetricsF metrics = TfrxReport::TextMetrics(item.Font);
            APainter.setClipRect(item.Rect.adjusted(-1, -1, 1, 1));
            // Points are scaled against the device's resolution, so the font is given in report units.
            APainter.setFont(TfrxReport::TextFont(item.Font, kfrxUnitsPerInch / ADeviceDpi));
            APainter.setPen(item.Font.Color);
            const std::vector<QPointF> origins = LineOrigins(item, metrics);
            for (qsizetype i = 0; i < item.Lines.size(); ++i)
                APainter.drawText(origins[static_cast<size_t>(i)], item.Lines[i]);
            // One rule under each line of text, across the full width of the item and at the
            // font's descent below the baseline. It uses the frame's pen even when no side of the
            // frame is drawn.
            if (item.Underlines) {
                APainter.setPen(FramePen(item.Frame));
                for (const QPointF& origin : origins) {
                    const double y = origin.y() + metrics.descent();
                    APainter.drawLine(QPointF(item.Rect.left(), y), QPointF(item.Rect.right(), y));
                }
            }
            break;
        }
        case TfrxPreparedItem::TKind::Line: {
            APainter.setPen(FramePen(item.Frame));
            APainter.drawLine(item.Rect.topLeft(), item.Rect.bottomRight());
            // The second stroke lies two line widths away from the first, measured between
            // centres, which leaves a gap of one width: at width 1 it is 2 units off with 1 unit
            // free. It goes below a horizontal line and to the right of any other.
            if (item.Frame.Double) {
                const double gap = item.Frame.Width * 2;
                const QPointF offset = item.Rect.height() == 0 ? QPointF(0, gap) : QPointF(gap, 0);
                APainter.drawLine(item.Rect.topLeft() + offset, item.Rect.bottomRight() + offset);
            }
            break;
        }
        case TfrxPreparedItem::TKind::Rectangle:
        case TfrxPreparedItem::TKind::RoundRectangle:
        case TfrxPreparedItem::TKind::Ellipse: {
            // Without a valid fill the inside stays open and shows what was painted before it.
            APainter.setBrush(item.Fill.isValid() ? QBrush(item.Fill) : QBrush(Qt::NoBrush));
            APainter.setPen(FramePen(item.Frame));
            if (item.Kind == TfrxPreparedItem::TKind::Ellipse)
                APainter.drawEllipse(item.Rect);
            else if (item.Kind == TfrxPreparedItem::TKind::RoundRectangle)
                APainter.drawRoundedRect(item.Rect, 8, 8);
            else
                APainter.drawRect(item.Rect);
            break;
        }
        case TfrxPreparedItem::TKind::Image:
            if (item.Fill.isValid())
                APainter.fillRect(item.Rect, item.Fill);
            if (!item.Picture.IsNull()) {
                // A drawn picture lives only while it is painted.
                const QImage image = item.Picture.Image();
                // A picture that is set can still give no bitmap; the fill and the frame are drawn
                // all the same.
                if (!image.isNull())
                    DrawImage(APainter, ImageRect(item, image), image);
            }
            DrawFrame(APainter, item.Rect, item.Frame);
            break;
        }
        APainter.restore();
    }
    APainter.restore();
}

void ExportPDF(const TfrxPreparedPages& APages, const std::string& AFileName, const TfrxPDFInfo& AInfo) {
    if (APages.empty())
        throw EfrxExportError("The report has no pages");
    // The document is collected in memory and goes to disk only after the painter has ended
    // without error. The inner block makes the painter, the writer and the buffer go, in that
    // order, before the bytes are read.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfResolution);
        writer.setTitle(QString::fromStdString(AInfo.Title));
        writer.setCreator(QString::fromStdString(AInfo.Creator));
        // This packet takes the place of the one Qt would generate, and it carries the author and
        // the subject, which are not set on the writer above. The three values stand inside XML
        // elements, so they have to be escaped.
        writer.setDocumentXmpMetadata(QByteArray::fromStdString(
            "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li "
            "xml:lang=\"x-default\">" +
            EscapeMarkup(AInfo.Title) + "</rdf:li></rdf:Alt></dc:title><dc:creator><rdf:Seq><rdf:li>" +
            EscapeMarkup(AInfo.Author) +
            "</rdf:li></rdf:Seq></dc:creator><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
            EscapeMarkup(AInfo.Subject) +
            "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>"
            "<?xpacket end=\"w\"?>"));
        auto pageSize = [](const TfrxPreparedPage& APage) {
            return QPageSize(QSizeF(APage.Width / kfrxUnitsPerMM, APage.Height / kfrxUnitsPerMM),
                             QPageSize::Millimeter);
        };
        // The first page's size must be known before the painter begins, because begin opens that
        // page. The margins are zero so that the painter's origin is the corner of the paper, as
        // the items' coordinates expect.
        writer.setPageSize(pageSize(APages.front()));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EfrxExportError(Format("Unable to write \"%s\"", {AFileName}));
        for (size_t i = 0; i < APages.size(); ++i) {
            if (i > 0) {
                // The size must be set before newPage, since it applies to the page being started;
                // pages of different sizes can thus follow each other.
                writer.setPageSize(pageSize(APages[i]));
                writer.newPage();
            }
            PaintPreparedPage(painter, APages[i], kPdfResolution);
        }
        // Ending the painter completes the document in the buffer, so a failure here means the
        // bytes are not a whole PDF.
        if (!painter.end())
            throw EfrxExportError(Format("Unable to write \"%s\"", {AFileName}));
    }
    WriteExportFile(AFileName, Bytes(pdf));
}

std::vector<std::string> PNGFileNames(const std::string& AFileName, size_t APages) {
    // A single page keeps the name exactly as given, even without an extension. Three pages of
    // "out.png" become "out_1.png", "out_2.png" and "out_3.png"; plain "out" gives the same names,
    // as ".png" is the default.
    if (APages == 1)
        return {AFileName};
    std::vector<std::string> names;
    const std::string base = ChangeFileExt(AFileName, "");
    const std::string extension = ExtractFileExt(AFileName).empty() ? ".png" : ExtractFileExt(AFileName);
    for (size_t i = 0; i < APages; ++i)
        names.push_back(base + "_" + IntToStr(static_cast<int64_t>(i + 1)) + extension);
    return names;
}

std::vector<std::string> ExportPNG(const TfrxPreparedPages& APages, const std::string& AFileName,
                                   int32_t ADpi) {
    if (APages.empty())
        throw EfrxExportError("The report has no pages");
    // Both limits are allowed values.
    if (ADpi < 10 || ADpi > 1200)
        throw EfrxExportError(Format("Invalid resolution %d", {ADpi}));
    std::vector<std::string> files;
    // Declared before the future on purpose: the tasks hold references into this list, and the
    // future of a std::async task waits for it when destroyed. If an exception leaves the loop,
    // the names therefore outlive the task.
    const std::vector<std::string> names = PNGFileNames(AFileName, APages.size());
    // A page is encoded and written while the next one is painted: the painting needs this thread (it draws
    // the analyses' pictures), the encoding is zlib's alone. One page at a time is in flight.
    std::future<void> writing;
    for (size_t i = 0; i < APages.size(); ++i) {
        const std::string& name = names[i];
        const double scale = ADpi / kfrxUnitsPerInch;
        // A page 8 inches wide at 150 dpi is 1200 pixels wide. The format has no transparency, and
        // a new QImage holds undefined pixels, so the white fill below is needed.
        QImage image(static_cast<int>(std::lround(APages[i].Width * scale)),
                     static_cast<int>(std::lround(APages[i].Height * scale)), QImage::Format_RGB32);
        if (image.isNull())
            throw EfrxExportError("Page image too large");
        image.fill(Qt::white);
        // An inch is 0.0254 m, so 300 dpi becomes 11811 dots per metre. It must be set before the
        // painter is made: Qt turns point sizes into pixels by this resolution, and
        // PaintPreparedPage counts on it being ADpi.
        image.setDotsPerMeterX(static_cast<int>(std::lround(ADpi / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(ADpi / 0.0254)));
        {
            // The block ends the painter before the image is moved into the task; an image must
            // not be handed on while it is being painted.
            QPainter painter(&image);
            PaintPreparedPage(painter, APages[i], ADpi);
        }
        // Waits for the page before and rethrows its error. Assigning the new future straight over
        // the old one would also wait, but the error would be lost. Pages written before a failure
        // stay on disk.
        if (writing.valid())
            writing.get();
        // The image is moved in, so the task owns its pixels and the loop can start on the next
        // page.
        writing = std::async(std::launch::async, [&name, page = std::move(image)] {
            const QByteArray png = EncodePNG(page);
            if (png.isEmpty())
                throw EfrxExportError(Format("Unable to write \"%s\"", {name}));
            WriteExportFile(name, Bytes(png));
        });
        files.push_back(name);
    }
    // The last page has no later turn of the loop to wait for it. The future is valid here because
    // an empty report was refused at the start.
    writing.get();
    return files;
}

namespace {

std::string Html(const QString& AText) {
    return EscapeMarkup(AText.toStdString());
}

// Report units are written as CSS pixels one to one, with two decimals: 12.5 becomes "12.50px".
std::string Px(double AValue) {
    return FloatToStrF(AValue, TFloatFormat::ffFixed, 15, 2) + "px";
}

// Gives "#rrggbb" without any transparency; an invalid colour comes out as black, as it does in
// FramePen.
std::string CssColor(const QColor& AColor) {
    return AColor.name().toStdString();
}

} // namespace

namespace {

// The @font-face rules of the built-in faces the pages' texts use, with the font files as data: a browser
// then measures the text as the engine did instead of falling back to a wider font of its own.
std::string EmbeddedFontFaces(const TfrxPreparedPages& APages) {
    TfrxReport::RegisterFonts();
    // Keyed by address, so a face used by many texts is embedded once. This relies on EmbeddedFace
    // answering the same object for the same face. Texts without lines need no font and are passed
    // over.
    std::set<const TfrxReport::TEmbeddedFace*> faces;
    for (const TfrxPreparedPage& page : APages)
        for (const TfrxPreparedItem& item : page.Items)
            if (item.Kind == TfrxPreparedItem::TKind::Text && !item.Lines.isEmpty())
                faces.insert(&TfrxReport::EmbeddedFace(TfrxReport::FontFamily(item.Font.Family),
                                                       item.Font.Bold, item.Font.Italic));
    std::string css;
    for (const TfrxReport::TEmbeddedFace* face : faces) {
        QFile file(QString::fromLatin1(face->Resource));
        // A face that can't be read stops the export with EfrxFontError, not EfrxExportError.
        if (!file.open(QIODevice::ReadOnly))
            throw EfrxFontError(Format("Font \"%s\" is missing", {face->Resource}));
        css += std::string("@font-face{font-family:'") + face->Family +
               "';font-weight:" + (face->Bold ? "bold" : "normal") +
               ";font-style:" + (face->Italic ? "italic" : "normal") + ";src:url(data:font/ttf;base64," +
               file.readAll().toBase64().toStdString() + ") format('truetype')}";
    }
    return css;
}

} // namespace

namespace {

// The pictures of an HTML page, each encoded while the next one is drawn (drawing needs the caller's thread,
// the encoding is zlib's alone); one at a time is in flight. The text before each picture is kept aside and
// the pieces are joined in order at the end.
class TPictureEncodings {
public:
    // The picture's data goes after the text so far, which is taken.
    void Start(std::string& AText, QImage AImage) {
        // Must come first: it stores the previous picture in its slot before FSlot moves on. After
        // two pictures the pieces are text, picture, text, picture, with the pictures in slots 1
        // and 3.
        Finish();
        FPieces.push_back(std::move(AText));
        // A moved-from string has no defined content, and the caller goes on appending to this
        // one.
        AText.clear();
        // Holds the picture's place, so later text can be added while the encoding still runs.
        FPieces.emplace_back();
        FSlot = FPieces.size() - 1;
        // The task works only on the image it owns and returns its text. It never touches FPieces,
        // which this thread may be growing meanwhile.
        FEncoding = std::async(std::launch::async, [image = std::move(AImage)] {
            const QByteArray png = EncodePNG(image);
            if (png.isEmpty())
                throw EfrxExportError("A picture of the report could not be encoded");
            return png.toBase64().toStdString();
        });
    }
    // ARest is the text after the last picture; without pictures it is the whole result. The last
    // encoding has to finish first, or its slot would still be empty.
    std::string Joined(std::string ARest) {
        Finish();
        size_t size = ARest.size();
        for (const std::string& piece : FPieces)
            size += piece.size();
        std::string joined;
        joined.reserve(size);
        for (const std::string& piece : FPieces)
            joined += piece;
        return joined + ARest;
    }

private:
    void Finish() {
        // The future is invalid before the first picture and again after get, so calling this with
        // nothing running does nothing. An error of the encoding is rethrown here.
        if (FEncoding.valid())
            FPieces[FSlot] = FEncoding.get();
    }

    std::vector<std::string> FPieces;
    std::future<std::string> FEncoding;
    // Index of the piece the running encoding will fill; it means something only while FEncoding
    // is valid. A reference would not do, since FPieces may reallocate.
    size_t FSlot = 0;
};

} // namespace

void ExportHTML(const TfrxPreparedPages& APages, const std::string& AFileName, const std::string& ATitle) {
    if (APages.empty())
        throw EfrxExportError("The report has no pages");
    // Takes the finished front part of the page text at each picture, so html holds only what was
    // written since the last one.
    TPictureEncodings encoded;
    // Fonts and pictures are embedded as data, which makes the file complete by itself. A page is
    // positioned relative, so the absolute coordinates of its items count from its own corner.
    // white-space:pre keeps runs of spaces and stops the browser from breaking lines again.
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>" +
        Html(QString::fromStdString(ATitle)) + "</title><style>" + EmbeddedFontFaces(APages) +
        ".page{position:relative;background:#fff;margin:8px auto;box-shadow:0 0 4px #888;"
        "overflow:hidden}.page div,.page img{position:absolute;white-space:pre}"
        ".page "
        "div{font-kerning:none;font-variant-ligatures:none;text-rendering:geometricPrecision}</style></head>"
        "<body style=\"background:#ddd\">\n";
    for (const TfrxPreparedPage& page : APages) {
        html +=
            "<div class=\"page\" style=\"width:" + Px(page.Width) + ";height:" + Px(page.Height) + "\">\n";
        for (const TfrxPreparedItem& item : page.Items) {
            const QRectF& r = item.Rect;
            const std::string box = "left:" + Px(r.left()) + ";top:" + Px(r.top()) +
                                    ";width:" + Px(r.width()) + ";height:" + Px(r.height()) + ";";
            switch (item.Kind) {
            case TfrxPreparedItem::TKind::Text: {
                // Cuts text that runs over its box, as the clip does in PaintPreparedPage.
                std::string style = box + "overflow:hidden;";
                if (item.Fill.isValid())
                    style += "background:" + CssColor(item.Fill) + ";";
                html += "<div style=\"" + style + "\">";
                const QFontMetricsF metrics = TfrxReport::TextMetrics(item.Font);
                const std::vector<QPointF> origins = LineOrigins(item, metrics);
                // A browser lays the embedded font out with its exact advances, while the engine measured
                // at its measuring resolution, where the font's pixel size is rounded: each line is written
                // at ten times its size, so pixel rounding in the browser is negligible, and scaled to the
                // width the engine measured.
                TfrxFontStyle large = item.Font;
                large.Size *= kHTMLTextScale;
                const QFontMetricsF design = TfrxReport::TextMetrics(large);
                const std::string font =
                    "font-family:'" + TfrxReport::FontFamily(item.Font.Family).toStdString() +
                    "';font-size:" + FloatToStrF(large.Size, TFloatFormat::ffFixed, 15, 2) +
                    "pt;transform-origin:0 0;color:" + CssColor(item.Font.Color) + ";" +
                    (item.Font.Bold ? "font-weight:bold;" : "") +
                    (item.Font.Italic ? "font-style:italic;" : "") +
                    (item.Font.Underline ? "text-decoration:underline;" : "");
                for (qsizetype i = 0; i < item.Lines.size(); ++i) {
                    const QPointF& origin = origins[static_cast<size_t>(i)];
                    const double designWidth = design.horizontalAdvance(item.Lines[i]) / kHTMLTextScale;
                    // If the engine measured 101 and the large font gives 1000 / 10 = 100, stretch
                    // is 1.01. The line is then scaled by 0.101 across and 0.1 down, and its 1000
                    // pixels come out 101 wide. An empty line has no width to divide by and keeps
                    // 1.
                    const double stretch =
                        designWidth > 0 ? metrics.horizontalAdvance(item.Lines[i]) / designWidth : 1;
                    // The line's div lies inside the item's div, so the item's corner is
                    // subtracted. Taking off the ascent turns the baseline back into the top of
                    // the line. The scaling starts at the top left corner (transform-origin 0 0),
                    // so left and top need no correction, and the line height is given ten times
                    // too large to shrink back with the text.
                    html += "<div style=\"" + font + "transform:scale(" +
                            FloatToStrF(stretch / kHTMLTextScale, TFloatFormat::ffFixed, 15, 5) + "," +
                            FloatToStrF(1 / kHTMLTextScale, TFloatFormat::ffFixed, 15, 5) +
                            ");left:" + Px(origin.x() - r.left()) +
                            ";top:" + Px(origin.y() - metrics.ascent() - r.top()) +
                            ";line-height:" + Px(item.LineHeight * kHTMLTextScale) + "\">" +
                            Html(item.Lines[i]) + "</div>";
                }
                html += "</div>\n";
                break;
            }
            case TfrxPreparedItem::TKind::Line: {
                const std::string border = Px(item.Frame.Width) +
                                           (item.Frame.Double ? " double " : " solid ") +
                                           CssColor(item.Frame.Color);
                // The line is one border of an otherwise empty box: the top border when the height
                // is 0, the left border otherwise.
                html += "<div style=\"" + box + (r.height() == 0 ? "border-top:" : "border-left:") + border +
                        "\"></div>\n";
                break;
            }
            case TfrxPreparedItem::TKind::Rectangle:
            case TfrxPreparedItem::TKind::RoundRectangle:
            case TfrxPreparedItem::TKind::Ellipse: {
                // CSS normally adds the border outside the given width; with border-box a shape
                // 100 wide with a border of 2 stays 100 wide instead of 104.
                std::string style = box + "box-sizing:border-box;border:" + Px(item.Frame.Width) + " solid " +
                                    CssColor(item.Frame.Color) + ";";
                if (item.Fill.isValid())
                    style += "background:" + CssColor(item.Fill) + ";";
                if (item.Kind == TfrxPreparedItem::TKind::Ellipse)
                    style += "border-radius:50%;";
                if (item.Kind == TfrxPreparedItem::TKind::RoundRectangle)
                    style += "border-radius:8px;";
                html += "<div style=\"" + style + "\"></div>\n";
                break;
            }
            case TfrxPreparedItem::TKind::Image: {
                if (item.Picture.IsNull())
                    break;
                QImage image = item.Picture.Image();
                if (image.isNull())
                    break;
                // The img gets the fitted rectangle rather than the item's, because a browser
                // stretches a picture to the width and height it is given.
                const QRectF target = ImageRect(item, image);
                html += "<img alt=\"\" style=\"left:" + Px(target.left()) + ";top:" + Px(target.top()) +
                        ";width:" + Px(target.width()) + ";height:" + Px(target.height()) +
                        "\" src=\"data:image/png;base64,";
                // html has to end exactly where the base64 data belongs, as Start cuts the text
                // here. What is appended next begins with the quote that closes the src attribute.
                encoded.Start(html, std::move(image));
                html += "\"/>\n";
                break;
            }
            }
        }
        html += "</div>\n";
    }
    html += "</body></html>\n";
    // Joined waits for the last picture and passes on its error, so the file is not touched unless
    // every picture was encoded.
    WriteExportFile(AFileName, encoded.Joined(std::move(html)));
}

} // namespace hypnova
