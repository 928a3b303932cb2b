// The peer of the whole-run timings: EDFlib (Debian's libedf) opens an annotation file and reads all its
// annotations, which is the least any program that reports on the file has to do. Prints the count.
// edflib_peer <file.edf>
#include <edflib.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: edflib_peer <file.edf>\n");
        return 2;
    }
    auto header = std::make_unique<edf_hdr_struct>();
    if (edfopen_file_readonly(argv[1], header.get(), EDFLIB_READ_ALL_ANNOTATIONS) != 0) {
        std::fprintf(stderr, "edflib_peer: cannot open %s (EDFlib error %d)\n", argv[1], header->filetype);
        return 1;
    }
    edf_annotation_struct annotation{};
    long long read = 0;
    for (long long i = 0; i < header->annotations_in_file; ++i)
        if (edf_get_annotation(header->handle, static_cast<int>(i), &annotation) == 0)
            ++read;
    edfclose_file(header->handle);
    std::printf("%lld annotations\n", read);
    return 0;
}
