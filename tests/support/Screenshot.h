// A window's picture as a user would see it: checked for content, and kept for a person to look at when
// HYPNOVA_SCREENSHOTS names a folder (nothing is written into the source tree).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace hypnova::test {

// Passes when the widget paints a picture of its own size with at least AMinColours colours (a blank or
// one-colour window fails).
inline testing::AssertionResult PaintsItself(QWidget& AWidget, const std::string& AName,
                                             int AMinColours = 8) {
    const QImage image = AWidget.grab().toImage();
    if (const char* folder = std::getenv("HYPNOVA_SCREENSHOTS"))
        image.save(QString::fromStdString(std::string(folder) + "/" + AName + ".png"));
    if (image.size() != AWidget.size() * AWidget.devicePixelRatioF())
        return testing::AssertionFailure()
               << AName << ": a picture of " << image.width() << "x" << image.height() << " for a window of "
               << AWidget.width() << "x" << AWidget.height();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < AMinColours; y += 3)
        for (int x = 0; x < image.width() && colours.size() < AMinColours; x += 3)
            colours.insert(image.pixel(x, y));
    if (colours.size() < AMinColours)
        return testing::AssertionFailure() << AName << ": only " << colours.size() << " colours painted";
    return testing::AssertionSuccess();
}

} // namespace hypnova::test
