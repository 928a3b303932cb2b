// The main window of a report run on a display: it says that a report is being made ("Please wait...")
// while the run works, steps aside while the Create Report dialog is shown, and shows the run's error box.
// A run without a display has no window at all.
#pragma once

#include <QWidget>

#include <string>

namespace hypnova {

class TReportCommand;

class TfmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfmMain(TReportCommand& ACommand, QWidget* AParent = nullptr);
};

// The error box, or (without a display) only standard error: a modal box there would wait for ever.
void ShowError(QWidget* AParent, const std::string& ACaption, const std::string& AText);

} // namespace hypnova
