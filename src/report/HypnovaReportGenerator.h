// The object that assembles a complete sleep report: the analyses of a sleep report with the engine
// binding, which owns their results generator, and the report pictures the binding asks for.
#pragma once

#include <memory>
#include <optional>

#include "analysis/sleep/HypnovaAnalysis.h"
#include "pictures/AnalysisBitmaps.h"
#include "report/HypnovaAnalysisReport.h"

namespace hypnova {

class THypnovaReportGenerator : public THypnovaAnalysis {
public:
    THypnovaReportGenerator();
    ~THypnovaReportGenerator() override;

    THypnovaAnalysisReport& ReportGenerator() const { return *FReportGenerator; }
    // A second scoring of the night, whose hypnogram a picture script's Hypnogram(compare) draws.
    void SetComparedHypnogram(TComparedHypnogram AValue) { FCompared = std::move(AValue); }

private:
    explicit THypnovaReportGenerator(std::unique_ptr<TEDFplusSleepAnalysisXMLReportGenerator> AXMLReport);
    // The binding's picture handler: the report pictures of the current recording and analysis period.
    void SetBitmapImage(TfrxComponent& AObject, TfrxPicture& APicture) const;

    std::unique_ptr<THypnovaAnalysisReport> FReportGenerator;
    std::optional<TComparedHypnogram> FCompared;
};

} // namespace hypnova
