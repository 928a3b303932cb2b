// Arbitrary picture scripts in a picture object's tag text, painted over a small scored night: the script
// either paints or fails with its message, never crashes or hangs.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "SignalHeader.h"
#include "report/ReportPictures.h"

namespace {

using namespace hypnova;

// Ten 30 s records with a few stages, events and CPAP pressures.
TEDFplusFile* Night() {
    // The initialiser runs on the first call only, so one file is written per process and later
    // calls get the same opened object back. Writing and reading use separate objects: the inner
    // block closes and destroys the writer before the file is opened again read-only.
    static TEDFplusFile* file = [] {
        const std::string name =
            (std::filesystem::temp_directory_path() / "picture_script_fuzzer.edf").string();
        {
            TEDFplusFile writer;
            writer.SetFileName(name);
            writer.CreateNewFile(1, true);
            DescribeSignal(writer.GetSignalInfo(0), "SaO2", "%", 0, 100, 30);
            writer.GetSignalInfo(0).SetReserved("Scale:80,100,%");
            // Signal 1 is the annotation signal that CreateNewFile adds behind the one ordinary
            // signal. Its size has to be set before CommitChanges, ahead of the first data block.
            writer.GetSignalInfo(1).SetNrSamples(200);
            writer.FileInfo().SetStartDateTime(39742.9);
            writer.FileInfo().SetSampleRecdurationValue(30);
            writer.CommitChanges();
            for (int32_t r = 0; r < 10; ++r) {
                // The samples rise within a record and from one record to the next; the last is 9
                // * 500 + 29 * 20 = 5080, well inside an int16_t.
                for (int32_t k = 0; k < 30; ++k)
                    writer.DataBuffer()[static_cast<size_t>(k)] = static_cast<int16_t>(r * 500 + k * 20);
                writer.WriteDataBlock(r);
            }
            const char* texts[] = {"Sleep stage W", "Sleep stage R", "Hypopnea", "CPAP 5cm H2O",  "CPAP OFF",
                                   "Supine",        "EEG arousal",   "!Marker",  "Sleep stage N3"};
            // Text i starts 3 s into record i and lasts 30 s, so it runs 3 s into the next record:
            // "Hypopnea" (i = 2) covers 63 to 93 s. Record 9 gets no text of its own.
            for (int32_t i = 0; i < 9; ++i)
                writer.TAL().Add(i, i * 30.0L + 3, 30, texts[i], 0);
            writer.WriteModifiedTALBlocks();
            writer.SetActive(false);
        }
        auto* opened = new TEDFplusFile; // lives as long as the harness
        opened->SetFileName(name);
        opened->SetOpenReadOnly(true);
        opened->SetPrereadTALS(prOnOpenFile);
        opened->SetActive(true);
        return opened;
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable must be set before this constructor, which loads the platform plugin;
    // without a display the default plugin could end the process.
    static QGuiApplication* application = new QGuiApplication(*argc, *argv);
    static_cast<void>(application);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize == 0 || ASize > 400)
        return 0;
    static TEDFFilesList files;
    if (files.Count() == 0)
        files.Add(Night(), false, false, false);
    TReportPictureSources sources;
    sources.AnnotationFile = Night();
    sources.Files = &files;
    sources.TAnalysisStart = AData[0] % 60;
    sources.TAnalysisEnd = 300;
    sources.OverviewFilesDir = "/";
    TfrxComponent picture("TfrxPictureView");
    picture.Set("Name", "Picture_Script");
    picture.Set("TagStr", std::string(reinterpret_cast<const char*>(AData + 1), ASize - 1));
    picture.SetFloat("Width", 60);
    TfrxPicture drawn;
    try {
        SetBitmapImage(sources, picture, drawn);
        static_cast<void>(drawn.Image()); // laid out above, drawn here as an output draws it
    } catch (const Exception&) {
        // "Function not implemented (yet)" and the like.
    }
    return 0;
}
