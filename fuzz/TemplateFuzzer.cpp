// Arbitrary text as a report template: loading refuses it or reads it, and preparing what was read ends
// (bounded pages, bands, nesting and pictures) without a crash. Refusals and failures are the engine's
// typed exceptions; anything else escaping is a finding.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reportengine/Report.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: destroying it after Qt's own globals at exit would crash.
    static QGuiApplication* application = new QGuiApplication(*argc, *argv);
    static_cast<void>(application);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    TfrxReport report;
    try {
        report.Template().LoadFromString(std::string(reinterpret_cast<const char*>(AData), ASize));
    } catch (const EfrxTemplateError&) {
        return 0;
    }
    report.AddVariable(" Cat", "A", TfrxValue::Float(1.5));
    report.AddVariable(" Cat", "B", TfrxValue::Text("'text'"));
    TfrxUserDataSet rows("Rows");
    rows.Fields = {"X"};
    rows.Count = 3;
    rows.OnGetValue = [](const std::string&, int32_t ARecord) { return TfrxValue::Integer(ARecord); };
    report.AddDataSet(&rows);
    try {
        report.Prepare();
    } catch (const Exception&) {
        // a runaway template's limit, a font that cannot load: refused with the engine's own classes
    }
    return 0;
}
