// The reading half of a whole run, to set beside edflib_peer: opens each EDF+ file as the programs open a
// night (read-only, every annotation record read on opening) and walks its annotation list once. Prints
// the count; a file that does not open is named, with why, and ends the run with status 1.
// annotation_read <file.edf>...
#include <cstdio>
#include <string>

#include "edf/EDF.h"

namespace {

using namespace hypnova;

long long ReadAnnotations(const char* AFileName) {
    TBufferedEDFplusFile edf;
    edf.SetFileName(AFileName);
    edf.SetOpenReadOnly(true);
    edf.SetPrereadTALS(prOnOpenFile);
    edf.SetActive(true);
    if (!edf.Active() || !edf.ValidFormat()) {
        std::fprintf(stderr, "annotation_read: cannot open %s: %s\n", AFileName,
                     edf.Error().Message().c_str());
        return -1;
    }
    TEDFplusAnnotationListIterator walk;
    walk.SetEDFplusTAL(&edf.TAL());
    walk.SetTstart(0);
    walk.SetTend(edf.TAL().TLastEnd());
    long long read = 0;
    for (bool found = walk.SelectFirst(); found; found = walk.SelectNext())
        ++read;
    return read;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: annotation_read <file.edf>...\n");
        return 2;
    }
    long long read = 0;
    for (int i = 1; i < argc; ++i) {
        const long long count = ReadAnnotations(argv[i]);
        if (count < 0)
            return 1;
        read += count;
    }
    std::printf("%lld annotations\n", read);
    return 0;
}
