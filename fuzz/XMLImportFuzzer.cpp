// Arbitrary text as an imported results file: the import either refuses it or reads it, never reaches a
// file or the network, and the results document it produces always passes the schema check (a failed check
// raises, which ends the run as a finding).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/EDFplusAnalysisDefault.h"
#include "common/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    using namespace hypnova;
    TMemoryStream stream;
    stream.Write(AData, ASize);
    stream.SetPosition(0);

    TCustomEDFplusAnalysisXMLReportGenerator generator;
    auto import = std::make_unique<TImportExternalXMLVariablesModule>(nullptr);
    TImportExternalXMLVariablesModule& module = *import;
    generator.ModuleList().Add(std::move(import));
    if (module.AddXML(stream, (ASize % 2) == 1) < 0)
        return 0;
    generator.GetAnalysisResults();
    return 0;
}
