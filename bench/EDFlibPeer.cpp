// The peer of the whole-run timings: EDFlib (Debian's libedf) opens an annotation file and reads all its
// annotations, which is the least any program that reports on the file has to do. Prints the count.
// With --difference it reads signals 0 and 1 as physical values, a record at a time, and sums 0 - 1, as
// combination_read does.
// edflib_peer <file.edf>... | edflib_peer --difference <file.edf>
#include <edflib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int Difference(const char* AFileName) {
    auto header = std::make_unique<edf_hdr_struct>();
    if (edfopen_file_readonly(AFileName, header.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0) {
        std::fprintf(stderr, "edflib_peer: cannot open %s (EDFlib error %d)\n", AFileName, header->filetype);
        return 1;
    }
    const int n = static_cast<int>(header->signalparam[0].smp_in_datarecord);
    std::vector<double> first(static_cast<size_t>(n)), second(static_cast<size_t>(n));
    long long count = 0;
    double sum = 0;
    for (long long r = 0; r < header->datarecords_in_file; ++r) {
        if (edfread_physical_samples(header->handle, 0, n, first.data()) != n ||
            edfread_physical_samples(header->handle, 1, n, second.data()) != n)
            break;
        for (int i = 0; i < n; ++i)
            sum += first[static_cast<size_t>(i)] - second[static_cast<size_t>(i)];
        count += n;
    }
    edfclose_file(header->handle);
    std::printf("%lld values, sum %.6g\n", count, sum);
    return 0;
}

// Opens one file and reads all its annotations; returns the count, or -1 when EDFlib refuses the file.
long long ReadAnnotations(const char* AFileName) {
    auto header = std::make_unique<edf_hdr_struct>();
    if (edfopen_file_readonly(AFileName, header.get(), EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
        std::fprintf(stderr, "edflib_peer: cannot open %s (EDFlib error %d)\n", AFileName, header->filetype);
        return -1;
    }
    edf_annotation_struct annotation{};
    long long read = 0;
    for (long long i = 0; i < header->annotations_in_file; ++i)
        if (edf_get_annotation(header->handle, static_cast<int>(i), &annotation) == 0)
            ++read;
    edfclose_file(header->handle);
    return read;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--difference") == 0)
        return Difference(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: edflib_peer <file.edf>... | edflib_peer --difference <file.edf>\n");
        return 2;
    }
    // Many files are read in one process, as the cohort program reads its list.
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
