#include "edf/EDF.h"

namespace hypnova {

TEDFFile::~TEDFFile() {
    try {
        CloseFile();
    } catch (const std::exception&) {
        // Nothing may leave a destructor; the header keeps what was last committed.
    }
}

}  // namespace hypnova
