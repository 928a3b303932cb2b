#include "annotations/import/NightFiles.h"

#include "annotations/import/AnnotationImport.h"
#include "common/Paths.h"
#include "common/StrUtils.h"

namespace hypnova {

namespace {

constexpr const char* kPartnerEndings[] = {".xml", "-nsrr.xml",   "-profusion.xml", ".csv",
                                           ".tsv", "_events.tsv", ".annot",         ".eannot"};

bool IsEDF(const std::string& AFileName) {
    return SameText(ExtractFileExt(AFileName), ".edf");
}

} // namespace

std::string AnnotationPartnerOf(const std::string& AEDF) {
    const std::string base = ChangeFileExt(AEDF, "");
    for (const char* ending : kPartnerEndings)
        // By its first bytes: "night.xml" may be the night's results document, not its scores.
        if (FileExists(base + ending) && LooksLikeImportableAnnotations(base + ending))
            return base + ending;
    return {};
}

std::string SignalsPartnerOf(const std::string& AAnnotations) {
    std::string base = ChangeFileExt(ExtractFileName(AAnnotations), "");
    for (const char* suffix : {"-nsrr", "-profusion", "_events"})
        if (EndsText(suffix, base)) {
            base.resize(base.size() - std::string(suffix).size());
            break;
        }
    return JoinPath(ExtractFileDir(AAnnotations), base + ".edf");
}

TNightFiles NightFilesOf(const std::string& ARecording, const std::string& AKind) {
    if (SameText(AKind, "edf"))
        return {ARecording, "", false};
    if (IsEDF(ARecording)) {
        const std::string partner = SameText(AKind, "nsrr") ? ChangeFileExt(ARecording, "") + "-nsrr.xml"
                                                            : AnnotationPartnerOf(ARecording);
        if (partner.empty())
            return {ARecording, "", false};
        return {partner, ARecording, true};
    }
    const std::string signals = SignalsPartnerOf(ARecording);
    return {ARecording, SameText(AKind, "nsrr") || FileExists(signals) ? signals : std::string(), true};
}

} // namespace hypnova
