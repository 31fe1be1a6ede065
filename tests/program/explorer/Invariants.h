// What must hold whatever the user does, checked against the world after
// every instant and once more after the program has ended; the rules are
// listed in ProgramExplorer.h. A check that fails throws Broken, naming its
// invariant.
#pragma once

#include <string>

#include "ProgramExplorer.h"
#include "World.h"

namespace velmora::explorer {

struct Broken {
    std::string invariant;
    std::string detail;
};

// Every invariant of a running program, in a fixed order.
void CheckInstant(World& world);
// What must hold once the program ended at `ended`.
void CheckEnd(World& world, double ended);

}  // namespace velmora::explorer
