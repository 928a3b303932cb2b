// The outputs of prepared pages: painting on any Qt device, PDF, PNG pages and one self-contained HTML file.
// Files are written under a temporary name and renamed into place, so a failed export never leaves a
// truncated file under the final name.
#pragma once

#include <QPainter>

#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "reportengine/PreparedPages.h"

namespace hypnova {

HYPNOVA_EXCEPTION_CLASS(EfrxExportError, Exception);

// Draws the page with its top left corner at the painter's origin; ADeviceDpi is the device's resolution.
void PaintPreparedPage(QPainter& APainter, const TfrxPreparedPage& APage, double ADeviceDpi);

struct TfrxPDFInfo {
    std::string Title;
    std::string Author;
    std::string Subject;
    std::string Creator = "Hypnova";
};

// EfrxExportError when nothing was prepared or the file cannot be written.
void ExportPDF(const TfrxPreparedPages& APages, const std::string& AFileName, const TfrxPDFInfo& AInfo);
// One file for one page; <base>_1.png, <base>_2.png, ... for more. Answers the files written.
std::vector<std::string> ExportPNG(const TfrxPreparedPages& APages, const std::string& AFileName,
                                   int32_t ADpi);
// The files ExportPNG writes for so many pages.
std::vector<std::string> PNGFileNames(const std::string& AFileName, size_t APages);
void ExportHTML(const TfrxPreparedPages& APages, const std::string& AFileName, const std::string& ATitle);

// An output kind with its settings; the report hands its prepared pages and the file to write to it.
class TfrxExportFilter {
public:
    virtual ~TfrxExportFilter() = default;
    // EfrxExportError when it cannot write.
    virtual void Export(const TfrxPreparedPages& APages, const std::string& AFileName) const = 0;
    // The files an export of so many pages to AFileName writes.
    virtual std::vector<std::string> FileNames(const std::string& AFileName, size_t) const {
        return {AFileName};
    }
};

class TfrxPDFExport : public TfrxExportFilter {
public:
    TfrxPDFInfo Info;
    void Export(const TfrxPreparedPages& APages, const std::string& AFileName) const override {
        ExportPDF(APages, AFileName, Info);
    }
};

class TfrxPNGExport : public TfrxExportFilter {
public:
    int32_t Resolution = 150;
    void Export(const TfrxPreparedPages& APages, const std::string& AFileName) const override {
        ExportPNG(APages, AFileName, Resolution);
    }
    std::vector<std::string> FileNames(const std::string& AFileName, size_t APages) const override {
        return PNGFileNames(AFileName, APages);
    }
};

class TfrxHTMLExport : public TfrxExportFilter {
public:
    std::string Title;
    void Export(const TfrxPreparedPages& APages, const std::string& AFileName) const override {
        ExportHTML(APages, AFileName, Title);
    }
};

} // namespace hypnova
