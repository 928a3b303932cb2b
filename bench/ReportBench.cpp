// Preparing a report of 10 pages (400 memos: a title, 399 rows of a 200-row dataset and its details) and
// exporting it to PDF, PNG pages at 150 dpi and HTML, and printing it (to Qt's PDF printer); and a typical
// 4-page clinical report prepared and exported to PDF. The baseline is writing the same number of bytes as
// the PDF to a file, so the ratios say how far from plain I/O each output is.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrinter>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/Format.h"
#include "reportengine/Preview.h"
#include "reportengine/Report.h"

namespace {

using namespace hypnova;

// Times the preparing of a report from an XML template and its output as PDF, PNG, HTML and print.
// Template builds the page text, and TFixture loads it and supplies the rows through a callback.
// The export and print benchmarks prepare once before their loops, so they time the output alone,
// while the clinical one times both steps. BM_BaselineWrite gives the plain file write to compare
// them with. All of them need the QApplication that main creates first.
std::string Template(int32_t AMemosPerRow) {
    std::string memos;
    // Memos stand 175 apart and are 170 wide, so four fill the band: the last ends at 525 + 170 =
    // 695 of 718. A fifth would run past its edge.
    for (int32_t m = 0; m < AMemosPerRow; ++m)
        memos += Format(
            R"(<TfrxMemoView Left="%d" Top="0" Width="170" Height="18" Text="Row [Line#]: [&lt;Rows.&quot;Value&quot;&gt; * %d] min [FormatFloat('0.0', &lt;Rows.&quot;Value&quot;&gt; / 3)]"/>)",
            {m * 175, m + 1});
    // The band's DataSet="Rows" must match the name given to the data set in TFixture.
    return R"(<TfrxReport><TfrxReportPage Name="P" PaperWidth="210" PaperHeight="297">
      <TfrxReportTitle Name="T" Top="0" Width="718" Height="40"><TfrxMemoView Left="0" Top="0" Width="700" Height="30" Font.Size="16" Text="Benchmark report"/></TfrxReportTitle>
      <TfrxPageHeader Name="H" Top="10" Width="718" Height="20"><TfrxLineView Left="0" Top="18" Width="718" Height="0"/></TfrxPageHeader>
      <TfrxMasterData Name="M" Top="50" Width="718" Height="48" DataSet="Rows">)" +
           memos + R"(</TfrxMasterData>
      <TfrxPageFooter Name="F" Top="900" Width="718" Height="20"><TfrxMemoView Left="0" Top="0" Width="700" Height="18" HAlign="haRight" Text="Page [Page#] of [TotalPages#]"/></TfrxPageFooter>
      </TfrxReportPage></TfrxReport>)";
}

// Report is given the address of Rows, so a fixture has to stay where it was built and not be
// copied.
struct TFixture {
    TfrxReport Report;
    TfrxUserDataSet Rows{"Rows"};
    explicit TFixture(int32_t ARows, int32_t AMemosPerRow) {
        Report.Template().LoadFromString(Template(AMemosPerRow));
        Rows.Fields = {"Value"};
        Rows.Count = ARows;
        // The field name is ignored because "Value" is the only field. Record 2 gives 3.0, which
        // the first memo shows times 1 and the second times 2.
        Rows.OnGetValue = [](const std::string&, int32_t ARecord) { return TfrxValue::Float(ARecord * 1.5); };
        Report.AddDataSet(&Rows);
    }
};

std::string Temp(const char* AName) {
    return (std::filesystem::temp_directory_path() / AName).string();
}

void BM_BaselineWrite(benchmark::State& AState) {
    // A fixed stand for the size of the PDF: if the report's PDF grows or shrinks, this number has
    // to follow for the ratios to keep their meaning.
    const std::string bytes(400000, 'x');
    for (auto _ : AState) {
        // The stream is a temporary, destroyed at the end of the statement, so flushing and
        // closing are timed too.
        std::ofstream(Temp("hypnova-bench-baseline.bin"), std::ios::binary) << bytes;
    }
}
BENCHMARK(BM_BaselineWrite)->Unit(benchmark::kMillisecond);

void BM_Prepare10Pages(benchmark::State& AState) {
    TFixture fixture(200, 2);
    for (auto _ : AState)
        fixture.Report.Prepare();
    // Shows whether the template still fills ten pages, on which the benchmark's name relies.
    AState.counters["pages"] = static_cast<double>(fixture.Report.PreparedPages().size());
}
BENCHMARK(BM_Prepare10Pages)->Unit(benchmark::kMillisecond);

void BM_ExportPDF(benchmark::State& AState) {
    TFixture fixture(200, 2);
    fixture.Report.Prepare();
    for (auto _ : AState)
        ExportPDF(fixture.Report.PreparedPages(), Temp("hypnova-bench.pdf"), {});
}
BENCHMARK(BM_ExportPDF)->Unit(benchmark::kMillisecond);

void BM_ExportPNG150(benchmark::State& AState) {
    TFixture fixture(200, 2);
    fixture.Report.Prepare();
    // At 150 dpi an A4 page comes to about 1240 by 1754 pixels.
    for (auto _ : AState)
        ExportPNG(fixture.Report.PreparedPages(), Temp("hypnova-bench.png"), 150);
}
BENCHMARK(BM_ExportPNG150)->Unit(benchmark::kMillisecond);

void BM_ExportHTML(benchmark::State& AState) {
    TFixture fixture(200, 2);
    fixture.Report.Prepare();
    for (auto _ : AState)
        ExportHTML(fixture.Report.PreparedPages(), Temp("hypnova-bench.html"), "Benchmark");
}
BENCHMARK(BM_ExportHTML)->Unit(benchmark::kMillisecond);

void BM_Print(benchmark::State& AState) {
    TFixture fixture(200, 2);
    fixture.Report.Prepare();
    for (auto _ : AState) {
        // A new printer for each iteration, so its set-up is timed along with the pages. The PDF
        // format below means no real printer is needed.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(Temp("hypnova-bench-print.pdf")));
        PrintPreparedPages(fixture.Report.PreparedPages(), printer);
    }
}
BENCHMARK(BM_Print)->Unit(benchmark::kMillisecond);

// A clinical report: four pages of mostly figures.
void BM_Clinical4PagesToPDF(benchmark::State& AState) {
    // At the 20 rows a page of the ten-page report, 80 rows make four pages; four memos a row fill
    // the width.
    TFixture fixture(80, 4);
    for (auto _ : AState) {
        // Inside the loop, unlike in the export benchmarks, so the time is that of a whole report
        // from data to file.
        fixture.Report.Prepare();
        ExportPDF(fixture.Report.PreparedPages(), Temp("hypnova-bench-clinical.pdf"), {});
    }
    AState.counters["pages"] = static_cast<double>(fixture.Report.PreparedPages().size());
}
BENCHMARK(BM_Clinical4PagesToPDF)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Without an X11 or Wayland display Qt could not start its usual platform. The variable must
    // be set before QApplication is constructed.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
