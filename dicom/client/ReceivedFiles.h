#pragma once
// The files the network client receives from the application server, each created
// exclusively under a free name of the private received-files folder. Serves the
// connection's study retrieval and the study table.
#include <memory>
#include <string>

#include "platform/runtime/Streams.h"

namespace vistrel {

// Creates the first free name stem + counter + ".DCM" of the received-files folder (the
// counter shared by every stem, raised after each name tried); name gets the path.
std::unique_ptr<TFileStream> CreateReceivedFile(const std::string& stem, std::string& name);

} // namespace vistrel
