#include "annotations/import/ImportText.h"

#include "annotations/import/ImportedNight.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "common/TextEncoding.h"

namespace hypnova {

std::vector<std::string_view> ImportLines(std::string_view AText) {
    std::vector<std::string_view> lines;
    while (!AText.empty()) {
        const size_t end = AText.find('\n');
        std::string_view line = AText.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        AText.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> SplitView(std::string_view AText, char ASeparator) {
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t at = AText.find(ASeparator, from);
        parts.push_back(
            AText.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + 1;
    }
}

std::string_view TrimmedView(std::string_view AText) {
    const size_t first = AText.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return AText.substr(first, AText.find_last_not_of(" \t\r") - first + 1);
}

std::string DecodedImportText(const std::string& AFileName, std::string_view ABytes) {
    try {
        return DecodeText(ABytes).Text;
    } catch (const ETextEncoding& e) {
        throw EAnnotationImport(Format("[%s]: %s", {AFileName, e.Message()}));
    }
}

void RefuseImportLine(const std::string& AFileName, size_t ALine, const std::string& AWhat) {
    throw EAnnotationImport(Format("[%s] line %d: %s", {AFileName, ALine, AWhat}));
}

void RefuseImport(const std::string& AFileName, const std::string& AWhat) {
    throw EAnnotationImport(Format("[%s]: %s", {AFileName, AWhat}));
}

TXMLNode LoadImportXML(TXMLDoc& ADoc, const std::string& AFileName, std::string_view ABytes,
                       const char* ARoot, const std::string& ANotXML, const std::string& AWrongRoot) {
    TMemoryStream stream;
    stream.Write(ABytes.data(), ABytes.size());
    stream.SetPosition(0);
    if (!ADoc.LoadFromStream(stream))
        RefuseImport(AFileName, ANotXML + ": " + TrimRight(ADoc.Error().Message()));
    TXMLNode root = ADoc.RootElementNode();
    if (root == nullptr || NodeName(root) != ARoot)
        RefuseImport(AFileName, AWrongRoot);
    return root;
}

} // namespace hypnova
