/*
 * Joins the sleep analyses to the report binding and answers the binding's picture requests from
 * the current recording, analysis period and nap.
 */
#include "report/HypnovaReportGenerator.h"

#include "report/ReportPictures.h"

namespace hypnova {

THypnovaReportGenerator::THypnovaReportGenerator()
    : THypnovaReportGenerator(std::make_unique<TEDFplusSleepAnalysisXMLReportGenerator>()) {}

// One generator serves both sides: the base takes a reference to it, then ownership moves into the
// binding. Bases are initialised before members, so the dereference precedes the move.
THypnovaReportGenerator::THypnovaReportGenerator(
    std::unique_ptr<TEDFplusSleepAnalysisXMLReportGenerator> AXMLReport)
    : THypnovaAnalysis(*AXMLReport),
      FReportGenerator(std::make_unique<THypnovaAnalysisReport>(std::move(AXMLReport))) {
    FReportGenerator->SetOnSetBitmapImage(
        [this](TfrxComponent& AObject, TfrxPicture& APicture) { SetBitmapImage(AObject, APicture); });
}

THypnovaReportGenerator::~THypnovaReportGenerator() {
    // The binding owns the results generator: the companions close while it is still there.
    CloseOverviewFiles();
}

void THypnovaReportGenerator::SetBitmapImage(TfrxComponent& AObject, TfrxPicture& APicture) const {
    TReportPictureSources sources;
    sources.AnnotationFile = EDFplusFile();
    sources.Files = EDFFilesList();
    sources.TAnalysisStart = XMLReport().TAnalysisStart();
    sources.TAnalysisEnd = XMLReport().TAnalysisEnd();
    sources.SleepStagingMode = SleepStagingMode();
    sources.OverviewFilesDir = OverviewFilesDir();
    sources.Compared = FCompared ? &*FCompared : nullptr;
    // The nap is looked up anew for each picture, so a list of naps gets the times of the row
    // being printed.
    if (const TNapInfo* nap = NapAnalysisInfo().CurrentNap()) {
        sources.NapStart = nap->TStart;
        sources.NapEnd = nap->TEnd;
    }
    hypnova::SetBitmapImage(sources, AObject, APicture);
}

} // namespace hypnova
