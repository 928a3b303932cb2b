#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <random>

#include "reportengine/PNGEncoder.h"

namespace hypnova {
namespace {

// The file read back by Qt's reader: the same pixels, by value, whatever the bitmap's format was.
void ExpectSamePixels(const QImage& AImage, const QByteArray& APNG, const char* AWhat) {
    ASSERT_FALSE(APNG.isEmpty()) << AWhat;
    QImage read;
    ASSERT_TRUE(read.loadFromData(APNG, "PNG")) << AWhat;
    ASSERT_EQ(read.size(), AImage.size()) << AWhat;
    EXPECT_EQ(read.hasAlphaChannel(), AImage.hasAlphaChannel()) << AWhat;
    const QImage::Format format = AImage.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    EXPECT_EQ(read.convertToFormat(format), AImage.convertToFormat(format)) << AWhat;
}

TEST(PNGEncoderTest, ReadsBackPixelForPixel) {
    std::mt19937 random(7);
    // Noise does not compress: its deflate stream spans several IDAT chunks.
    QImage noise(700, 500, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(random() % 256, random() % 256, random() % 256));
    ExpectSamePixels(noise, EncodePNG(noise), "noise");

    // A page: white with lines, rows equal to the row above and rows that differ from it in one pixel.
    QImage page(333, 257, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int x = 0; x < page.width(); ++x)
        page.setPixel(x, 100, qRgb(0, 0, 0));
    page.setPixel(0, 0, qRgb(255, 0, 0));
    page.setPixel(332, 256, qRgb(1, 2, 3));
    page.setPixel(5, 101, qRgb(254, 255, 253));
    ExpectSamePixels(page, EncodePNG(page), "page");

    // Transparency, from fully clear to opaque.
    QImage clear(64, 3, QImage::Format_ARGB32);
    for (int x = 0; x < clear.width(); ++x) {
        clear.setPixel(x, 0, qRgba(x * 4, 255 - x * 4, 7, x * 4));
        clear.setPixel(x, 1, qRgba(10, 20, 30, 255));
        clear.setPixel(x, 2, qRgba(200, 100, 50, 128));
    }
    ExpectSamePixels(clear, EncodePNG(clear), "alpha");

    // Other formats, and the smallest bitmap.
    QImage grey(40, 30, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, qRgb(x * 6, x * 6, x * 6));
    ExpectSamePixels(grey, EncodePNG(grey), "grey");
    // Sixteen bits a channel stay sixteen.
    QImage deep(30, 2, QImage::Format_Grayscale16);
    for (int x = 0; x < deep.width(); ++x) {
        reinterpret_cast<quint16*>(deep.scanLine(0))[x] = static_cast<quint16>(x * 2000 + 1);
        reinterpret_cast<quint16*>(deep.scanLine(1))[x] = static_cast<quint16>(65535 - x);
    }
    QImage deepRead;
    ASSERT_TRUE(deepRead.loadFromData(EncodePNG(deep), "PNG"));
    EXPECT_EQ(deepRead.convertToFormat(QImage::Format_Grayscale16), deep);
    QImage dot(1, 1, QImage::Format_RGB888);
    dot.setPixel(0, 0, qRgb(9, 8, 7));
    ExpectSamePixels(dot, EncodePNG(dot), "one pixel");

    EXPECT_TRUE(EncodePNG(QImage()).isEmpty());
}

// Up to 256 colours go into a palette, one byte a pixel; one more, and the pixels are written as RGB.
TEST(PNGEncoderTest, APaletteForFewColours) {
    for (const int colours : {1, 255, 256, 257}) {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int c = 0; c < colours; ++c) // white is the first colour
            image.setPixel(c % 40, c / 40, c == 0 ? qRgb(255, 255, 255) : qRgb(c % 256, c / 256, 7));
        const QByteArray png = EncodePNG(image);
        ExpectSamePixels(image, png, "colours");
        ASSERT_GT(png.size(), 25);
        EXPECT_EQ(static_cast<int>(png[25]), colours <= 256 ? 3 : 2) << colours << " colours";
    }
}

TEST(PNGEncoderTest, KeepsTheResolution) {
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (const int dpi : {72, 150, 300}) {
        image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(2 * dpi / 0.0254)));
        QImage read;
        ASSERT_TRUE(read.loadFromData(EncodePNG(image), "PNG"));
        EXPECT_EQ(std::lround(read.dotsPerMeterX() * 0.0254), dpi);
        EXPECT_EQ(std::lround(read.dotsPerMeterY() * 0.0254), 2 * dpi);
    }
}

} // namespace
} // namespace hypnova
