// HypnovaReport: makes the report of a scored sleep recording from a template, as the command line asks.
#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "Version.h"
#include "app/CommandLine.h"
#include "app/FrmMain.h"
#include "app/ReportCommand.h"
#include "common/StrUtils.h"
#include "settings/INISupport.h"

int main(int argc, char** argv) {
    using namespace hypnova;
    // Asked for help or the version: answered before anything else.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << ReplaceAll(UsageText(), "\r\n", "\n") << std::endl;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << version::kProductName << " " << version::kFileVersion << std::endl;
            return 0;
        }
    }
    // Without a display the run goes on Qt's offscreen platform with no widget at all.
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (!display)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QGuiApplication> application =
        display ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);

    std::string errorText;
    if (!LoadProgramSettings(errorText)) {
        ShowError(nullptr, kLoadSettingsErrorCaption, errorText);
        return 1;
    }
    TReportCommand command(std::vector<std::string>(argv + 1, argv + argc));
    std::unique_ptr<TfmMain> window;
    if (display) {
        window = std::make_unique<TfmMain>(command);
        window->show();
    }
    // The run starts once the message loop is idle, and ends it.
    QTimer::singleShot(0, [&] {
        const int code = command.Run();
        if (window)
            window->close();
        QCoreApplication::exit(code);
    });
    const int code = QGuiApplication::exec();
    window.reset();
    FreeProgramSettings();
    return code;
}
