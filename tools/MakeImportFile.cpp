// Writes a generated night's scores in one of the formats we import, for timing whole runs.
// Usage: make_import_file csv|plain|bids|profusion|luna|nsrr EVENTS FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ImportFiles.h"
#include "common/FileText.h"

int main(int argc, char** argv) {
    using namespace hypnova::importfiles;
    // A wrong argument count leaves the format empty and the number 0, so one check below covers
    // both that and bad values, and argv[3] is read only when it exists.
    const std::string format = argc == 4 ? argv[1] : "";
    const int64_t events = argc == 4 ? std::atoll(argv[2]) : 0;
    // The names are matched exactly, case included; anything else ends in a null pointer. A new
    // format needs its line here and its name in the usage text.
    std::string (*make)(int64_t) = format == "csv"         ? ScoringCSV
                                   : format == "plain"     ? Plain
                                   : format == "bids"      ? BIDS
                                   : format == "profusion" ? Profusion
                                   : format == "luna"      ? Luna
                                   : format == "nsrr"      ? NSRR
                                                           : nullptr;
    // Text that is no number also ends here, since atoll turns it into 0.
    if (make == nullptr || events < 1) {
        std::fprintf(stderr, "Usage: make_import_file csv|plain|bids|profusion|luna|nsrr EVENTS FILE\n");
        return 2;
    }
    try {
        hypnova::WriteFileText(argv[3], make(events));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_import_file: %s\n", e.what());
        return 1;
    }
    return 0;
}
