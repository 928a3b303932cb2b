// The program's own binding: a default layout for new templates, the program footer on every report page,
// logging around the engine operations, and the before-print hook through which the report pictures are
// painted.
#pragma once

#include <functional>

#include "report/EDFplusAnalysisReport.h"

namespace hypnova {

class THypnovaAnalysisReport : public TEDFplusAnalysisReporter_FastReport {
public:
    // Gives a picture object its picture; the handler may resize the object.
    using TSetBitmapImageEvent = std::function<void(TfrxComponent& AObject, TfrxPicture& APicture)>;

    explicit THypnovaAnalysisReport(std::unique_ptr<TCustomEDFplusAnalysisXMLReportGenerator> AXMLReport);

    void SetOnSetBitmapImage(TSetBitmapImageEvent AEvent) { FOnSetBitmapImage = std::move(AEvent); }

    // Every page footer of the report pages is replaced by the program footer.
    void RemovePageFooters();
    void AddPageFooters();
    void RenewPageFooters();

    // The three identification texts of the program footer.
    static std::string IdentificationText(int32_t AIndex);
    // The program's pictures by resource name ("BMP_YourLogo").
    static QImage ResourceImage(const std::string& AName);

protected:
    bool DoExport(const std::string& AFileName) override;
    bool DoPreview() override;
    bool DoPrint() override;
    bool DoPrepareReport(bool AClearLastReport) override;
    void BeforePrint(TfrxComponent& AObject, TfrxPicture& APicture) override;
    bool DoSetDefaultReportLayout() override;

private:
    bool Guarded(const char* AMethod, const std::function<bool()>& AOperation);

    TSetBitmapImageEvent FOnSetBitmapImage;
};

} // namespace hypnova
