// The pictures of a report: the three named pictures of the templates and picture scripts in a picture
// object's tag text ("Period(analysis);Hypnogram();Events(Respiration(AOH));Overview()"), composed from the
// picture strips and drawn at four times the object's width for the engine to scale down.
#pragma once

#include <QImage>

#include <cmath>

#include <string>

#include "annotations/EDFplusAnnotations.h"
#include "edf/EDF.h"
#include "pictures/AnalysisBitmaps.h"
#include "reportengine/PreparedPages.h"
#include "reportengine/Template.h"

namespace hypnova {

// What a picture draws from.
struct TReportPictureSources {
    TEDFplusFile* AnnotationFile = nullptr;
    TEDFFilesList* Files = nullptr;
    long double TAnalysisStart = 0, TAnalysisEnd = 0; // seconds after the annotation list's file start
    TSleepStagingMode SleepStagingMode = ssmRK;
    std::string OverviewFilesDir;
    // A second scoring of the night, for a picture script's Hypnogram(compare); null when there is none.
    const TComparedHypnogram* Compared = nullptr;
    // The nap of the row being printed, for a picture script's Period(nap); NaN outside a nap list.
    TDateTime NapStart = NAN, NapEnd = NAN;
};

// One row kind of the events strip.
struct TEventKind {
    const char* Label;
    std::string RegExpr;
    QColor Color;
};
const std::vector<TEventKind>& EventKinds();

// The range a signal's reserved field gives ("Scale:min,max,unit,Log,Limit"); false when it gives none.
bool SignalScale(const std::string& AReserved, const std::string& APhysiDim, double APhysiMin,
                 double APhysiMax, TSampledSignalsBitmapReportItem& AItem);

// Gives a picture object its picture, laid out now and drawn when an output paints it; nothing for an object
// that asks for none. ENotImplemented "Function not implemented (yet)" for a script item outside the known
// ones.
void SetBitmapImage(const TReportPictureSources& ASources, TfrxComponent& AObject, TfrxPicture& APicture);

} // namespace hypnova
