#pragma once
// TLoaderTarget: something a loader delivers to (a study table, a notify
// window). Destroying it stops every loader bound to it and drops what they
// have not yet delivered, so no delivery reaches a freed target.
#include <vector>

namespace vistrel {

class TLoaderTarget;
class TPlmDicomConnectionThread;

// A loader as its targets know it: told when a target it is bound to goes.
class TBoundLoader {
public:
    virtual void TargetGone(TLoaderTarget* target) = 0;

protected:
    ~TBoundLoader() = default;
};

class TLoaderTarget {
public:
    TLoaderTarget() = default;
    TLoaderTarget(const TLoaderTarget&) = delete;
    TLoaderTarget& operator=(const TLoaderTarget&) = delete;
    virtual ~TLoaderTarget();

    // Main thread. A derived class calls it first in its destructor, before
    // its own parts go.
    void StopLoaders();
    int BoundLoaderCount() const { return static_cast<int>(Loaders.size()); }

private:
    friend class TPlmDicomConnectionThread;
    std::vector<TBoundLoader*> Loaders;
};

} // namespace vistrel
