#include "dicom/client/LoaderTarget.h"

#include "dicom/client/PlmDicomConnectionThread.h"

namespace vistrel {

TLoaderTarget::~TLoaderTarget() { StopLoaders(); }

void TLoaderTarget::StopLoaders() {
    std::vector<TPlmDicomConnectionThread*> loaders;
    loaders.swap(Loaders);
    for (TPlmDicomConnectionThread* loader : loaders) loader->TargetGone(this);
}

} // namespace vistrel
