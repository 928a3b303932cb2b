// HypnovaReport: makes the report of a scored sleep recording from a template, as the command line asks.
#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Version.h"
#include "app/CommandLine.h"
#include "app/FrmMain.h"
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
    // Without a display the run goes on Qt's offscreen platform.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    std::string errorText;
    if (!LoadProgramSettings(errorText)) {
        ShowError(nullptr, kLoadSettingsErrorCaption, errorText);
        return 1;
    }
    std::vector<std::string> parameters(argv + 1, argv + argc);
    TfmMain window(std::move(parameters));
    // Without a display there is nobody to see it.
    if (!RunsWithoutDisplay()) window.show();
    const int code = QApplication::exec();
    FreeProgramSettings();
    return code;
}
