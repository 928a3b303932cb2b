/*
 * Settles which annotation file and which EDF together make a night, from the names given, first
 * bytes and what lies on disk. ResolveNight takes the cases in order and returns at the first that
 * fits. It calls AnnotationPartnerOf to go from an EDF to its scores, and SignalsPartnerOf for the
 * way back.
 */
#include "annotations/import/NightFiles.h"

#include "annotations/import/ImportFormats.h"
#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

// The order is the priority: with both "night.xml" and "night.csv" importable beside "night.edf",
// the XML is taken.
constexpr const char* kPartnerEndings[] = {".xml", "-nsrr.xml",   "-profusion.xml", ".csv",
                                           ".tsv", "_events.tsv", ".annot",         ".eannot"};

bool IsImportable(TImportFormat AFormat) {
    return AFormat != TImportFormat::Auto && AFormat != TImportFormat::EDFplus;
}

// The name is tested first, so a file called .edf counts as one without a look at its bytes.
bool IsEDF(const std::string& AFileName) {
    return SameText(ExtractFileExt(AFileName), ".edf") ||
           DetectFileFormat(AFileName) == TImportFormat::EDFplus;
}

} // namespace

std::string AnnotationPartnerOf(const std::string& AEDF) {
    const std::string base = ChangeFileExt(AEDF, "");
    for (const char* ending : kPartnerEndings)
        // By its first bytes: "night.xml" may be the night's results document, not its scores.
        if (FileExists(base + ending) && IsImportable(DetectFileFormat(base + ending)))
            return base + ending;
    return {};
}

std::string SignalsPartnerOf(const std::string& AAnnotations) {
    std::string base = ChangeFileExt(ExtractFileName(AAnnotations), "");
    // At most one ending is taken off: "night-nsrr.xml" becomes "night-nsrr", then "night", and
    // gives "night.edf".
    for (const char* suffix : {"-nsrr", "-profusion", "_events"})
        if (EndsText(suffix, base)) {
            base.resize(base.size() - std::string(suffix).size());
            break;
        }
    return JoinPath(ExtractFileDir(AAnnotations), base + ".edf");
}

TNightFiles ResolveNight(const std::string& ARecording, const std::string& AAnnotations,
                         TImportFormat AFormat) {
    if (!AAnnotations.empty())
        return {AAnnotations, ARecording, true};
    if (AFormat == TImportFormat::EDFplus)
        return {ARecording, "", false};
    const bool nsrr = AFormat == TImportFormat::NSRR;
    if (IsEDF(ARecording)) {
        // With NSRR forced the partner's name is built without looking at the disk, so it is never
        // empty and the EDF+ fallback below is not reached.
        const std::string partner =
            nsrr ? ChangeFileExt(ARecording, "") + "-nsrr.xml" : AnnotationPartnerOf(ARecording);
        if (partner.empty())
            return {ARecording, "", false};
        return {partner, ARecording, true};
    }
    const std::string signals = SignalsPartnerOf(ARecording);
    return {ARecording, nsrr || FileExists(signals) ? signals : std::string(), true};
}

} // namespace hypnova
