// hypnova-analyse: the variables of many recordings in one table, on the core alone (no Qt), for servers.
#include <iostream>
#include <string>
#include <vector>

#include "app/Cohort.h"

int main(int argc, char** argv) {
    return hypnova::CohortMain(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
