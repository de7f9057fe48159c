/*
 * Tells each bound loader that its target is going, after emptying the target's own list.
 */
#include "dicom/client/LoaderTarget.h"

namespace vistrel {

TLoaderTarget::~TLoaderTarget() { StopLoaders(); }

void TLoaderTarget::StopLoaders() {
    std::vector<TBoundLoader*> loaders;
    loaders.swap(Loaders);
    for (TBoundLoader* loader : loaders) loader->TargetGone(this);
}

} // namespace vistrel
