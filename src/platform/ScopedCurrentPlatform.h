// A platform made the current one for a scope: what a test runs on.
#pragma once

#include "Platform.h"

namespace velmora::platform {

// Makes a platform the current one for its own lifetime, then puts back the
// one that was current before, so that a test cannot leave its platform
// behind for the next one, whichever way it ends.
class ScopedCurrentPlatform {
public:
    explicit ScopedCurrentPlatform(Platform& platform) : previous_(CurrentPlatformOrNull()) {
        SetCurrentPlatform(&platform);
    }
    ~ScopedCurrentPlatform() { SetCurrentPlatform(previous_); }
    ScopedCurrentPlatform(const ScopedCurrentPlatform&) = delete;
    ScopedCurrentPlatform& operator=(const ScopedCurrentPlatform&) = delete;

private:
    Platform* const previous_;
};

}  // namespace velmora::platform
