// The command line of the benchmark helpers that write a night and then time a pass over it:
//   <program> make <file.edf> [hours]   |   <program> read <file.edf> [number]
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace hypnova {

inline int MakeOrRead(int argc, char** argv, int64_t ADefaultNumber,
                      const std::function<int(const std::string&, int32_t)>& AMake,
                      const std::function<int(const std::string&, int64_t)>& ARead, const char* AUsage) {
    const std::string mode = argc >= 3 ? argv[1] : "";
    if (mode == "make")
        return AMake(argv[2], argc >= 4 ? std::atoi(argv[3]) : 8);
    if (mode == "read")
        return ARead(argv[2], argc >= 4 ? std::atoll(argv[3]) : ADefaultNumber);
    std::fprintf(stderr, "usage: %s\n", AUsage);
    return 2;
}

} // namespace hypnova
