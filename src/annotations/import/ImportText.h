// What the text readers of other programs' annotation files share: the decoded text, its lines, trimmed
// fields and a refusal that names the file and line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/XML.h"

namespace hypnova {

// The lines of a text, without their ends ("\r\n" or "\n"), numbered from 1.
std::vector<std::string_view> ImportLines(std::string_view AText);
// The same one at a time: the first line of ARest into ALine, ARest moved past it; false when none is left.
bool NextImportLine(std::string_view& ARest, std::string_view& ALine);

// The parts of AText between separators, as views into it ("a,,b" has three).
std::vector<std::string_view> SplitView(std::string_view AText, char ASeparator);
// The same into AParts, whose room is kept from line to line.
void SplitView(std::string_view AText, char ASeparator, std::vector<std::string_view>& AParts);
// The same into a few parts (a time's hours, minutes and seconds): as many as AParts holds; the number of
// parts there are, which may be more.
size_t SplitView(std::string_view AText, char ASeparator, std::span<std::string_view> AParts);

// AText without blanks, tabs and carriage returns at either end.
std::string_view TrimmedView(std::string_view AText);

// The file's bytes decoded to UTF-8 (UTF-16 with a byte order mark, or UTF-8); EAnnotationImport naming the
// file and the byte where they are neither. A view into ABytes, or into AStorage for UTF-16: UTF-8 bytes
// are not copied.
std::string_view DecodedImportText(const std::string& AFileName, std::string_view ABytes,
                                   std::string& AStorage);

// Raises EAnnotationImport: "[file] line n: what", "[file]: what".
[[noreturn]] void RefuseImportLine(const std::string& AFileName, size_t ALine, const std::string& AWhat);
[[noreturn]] void RefuseImport(const std::string& AFileName, const std::string& AWhat);

// The bytes as an XML document, read with the hardening of every XML the program reads, whose root element
// is ARoot; the root. Refused (RefuseImport) with ANotXML and the parser's reason, or with AWrongRoot.
TXMLNode LoadImportXML(TXMLDoc& ADoc, const std::string& AFileName, std::string_view ABytes,
                       const char* ARoot, const std::string& ANotXML, const std::string& AWrongRoot);

} // namespace hypnova
