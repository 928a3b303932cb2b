/*
 * Pairs an NSRR XML file with its EDF by name, then builds an annotation recording from the two.
 * The XML supplies the annotations; the EDF supplies only the start, the span and the patient
 * fields. Nothing of the signals is kept once these are read.
 */
#include "app/NSRRNight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/NSRRAnnotations.h"
#include "applog/ApplicationLog.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StrUtils.h"
#include "edf/AnnotationFileWriter.h"
#include "edf/EDF.h"

namespace hypnova {

TNSRRNight NSRRNightOf(const std::string& ARecording) {
    const std::string folder = ExtractFileDir(ARecording);
    std::string base = ChangeFileExt(ExtractFileName(ARecording), "");
    if (!SameText(ExtractFileExt(ARecording), ".xml"))
        return {JoinPath(folder, base + "-nsrr.xml"), ARecording};
    // Tried in this order, once each: "night-profusion-nsrr" loses both endings,
    // "night-nsrr-profusion" only the last.
    for (const char* suffix : {"-nsrr", "-profusion"})
        if (EndsText(suffix, base))
            base.resize(base.size() - std::string(suffix).size());
    return {ARecording, JoinPath(folder, base + ".edf")};
}

std::unique_ptr<TEDFplusFile> NSRRAnnotationRecording(const TNSRRNight& ANight) {
    const TNSRRAnnotations nsrr = ReadNSRRAnnotationsFile(ANight.XML);
    TAnnotationFileHeader header;
    long double seconds = 0;
    {
        // The list lives only in this block, so what is needed of it is copied to header and
        // seconds first.
        TEDFFilesList signals;
        if (!FileExists(ANight.EDF) || signals.Add(ANight.EDF, true, true, false) < 0 ||
            !signals.FilesStart() || !signals.FilesEnd())
            throw EFOpenError(Format("The signals [%s] of [%s] cannot be opened: %s",
                                     {ANight.EDF, ANight.XML, TrimRight(signals.Error().Message())}));
        header.Start = signals.FilesStart()->DateTime();
        seconds = signals.FilesEnd()->SecDifference(signals.FilesStart());
        const TCustomEDFFileInfo& info = signals.Files(0)->FileInfo();
        // EDF+ subfields hold no blanks.
        header.PatientId = info.PatientId().empty() ? "X" : ReplaceAll(Trim(info.PatientId()), " ", "_");
        header.PatientName =
            info.PatientName().empty() ? "X" : ReplaceAll(Trim(info.PatientName()), " ", "_");
    }
    header.RecordDuration = 30;
    // The longer of signals and annotations counts, rounded up: 28801 s / 30 = 960.03 gives 961
    // records. An empty night still gets one record, and the upper bound keeps the cast within
    // int32_t.
    header.Records = static_cast<int32_t>(
        std::clamp<long double>(std::ceil(std::max(seconds, nsrr.End) / header.RecordDuration), 1, 1e7));
    const std::string unmapped = nsrr.UnmappedText();
    if (!unmapped.empty()) {
        const std::string warning = Format("[%s]: %s", {ANight.XML, unmapped});
        ApplicationLog().LogWarning(warning, kLogLevelWarning);
        std::fprintf(stderr, "hypnova-analyse: %s\n", warning.c_str());
    }
    return MakeAnnotationRecording(ANight.XML, header, nsrr.Annotations);
}

} // namespace hypnova
