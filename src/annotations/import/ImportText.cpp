/*
 * Turns an annotation file's raw bytes into pieces a reader can parse without copying them:
 * DecodedImportText gives the text, NextImportLine or ImportLines its lines, and the SplitView
 * overloads with TrimmedView a line's fields. These pieces are views into the caller's bytes or
 * decoding storage, so that memory must outlive them. Decoding and XML failures leave here as
 * EAnnotationImport, the exception RefuseImport and RefuseImportLine raise.
 */
#include "annotations/import/ImportText.h"

#include "annotations/import/ImportedNight.h"
#include "common/Format.h"
#include "common/StrUtils.h"
#include "common/Streams.h"
#include "common/TextEncoding.h"

namespace hypnova {

bool NextImportLine(std::string_view& ARest, std::string_view& ALine) {
    if (ARest.empty())
        return false;
    // Without a '\n' left, end is npos: substr then takes all the rest and ARest is emptied below.
    // A text ending in "\n" yields no extra empty line, while "a\n\nb" gives "a", "" and "b".
    const size_t end = ARest.find('\n');
    ALine = ARest.substr(0, end);
    if (ALine.ends_with('\r'))
        ALine.remove_suffix(1);
    ARest.remove_prefix(end == std::string_view::npos ? ARest.size() : end + 1);
    return true;
}

std::vector<std::string_view> ImportLines(std::string_view AText) {
    std::vector<std::string_view> lines;
    for (std::string_view line; NextImportLine(AText, line);)
        lines.push_back(line);
    return lines;
}

void SplitView(std::string_view AText, char ASeparator, std::vector<std::string_view>& AParts) {
    // One pass over the text: fields are short, a search for each would cost more than it skips.
    AParts.clear();
    const char* const text = AText.data();
    size_t from = 0;
    for (size_t i = 0; i < AText.size(); ++i)
        if (text[i] == ASeparator) {
            AParts.emplace_back(text + from, i - from);
            from = i + 1;
        }
    // What follows the last separator is a part too, so an empty text gives one empty part.
    AParts.emplace_back(text + from, AText.size() - from);
}

size_t SplitView(std::string_view AText, char ASeparator, std::span<std::string_view> AParts) {
    size_t count = 0, from = 0;
    // Running i up to the size itself closes the last part inside the loop. Parts beyond AParts
    // are counted but not stored, and slots no part reaches keep what they held, so callers check
    // the count first.
    for (size_t i = 0; i <= AText.size(); ++i)
        if (i == AText.size() || AText[i] == ASeparator) {
            if (count < AParts.size())
                AParts[count] = AText.substr(from, i - from);
            ++count;
            from = i + 1;
        }
    return count;
}

std::vector<std::string_view> SplitView(std::string_view AText, char ASeparator) {
    std::vector<std::string_view> parts;
    SplitView(AText, ASeparator, parts);
    return parts;
}

std::string_view TrimmedView(std::string_view AText) {
    // Plain loops: find_first_not_of would search its set once for every character.
    auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t first = 0, end = AText.size();
    while (first < end && trimmed(AText[first]))
        ++first;
    while (end > first && trimmed(AText[end - 1]))
        --end;
    return AText.substr(first, end - first);
}

std::string_view DecodedImportText(const std::string& AFileName, std::string_view ABytes,
                                   std::string& AStorage) {
    try {
        TTextEncoding encoding = TTextEncoding::Utf8;
        return DecodeTextView(ABytes, AStorage, encoding);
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
    // Writing leaves the position at the end; the parser has to read from the first byte.
    stream.SetPosition(0);
    if (!ADoc.LoadFromStream(stream))
        RefuseImport(AFileName, ANotXML + ": " + TrimRight(ADoc.Error().Message()));
    TXMLNode root = ADoc.RootElementNode();
    if (root == nullptr || NodeName(root) != ARoot)
        RefuseImport(AFileName, AWrongRoot);
    return root;
}

} // namespace hypnova
