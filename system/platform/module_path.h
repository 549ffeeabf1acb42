#pragma once

#include <string>

// Which loaded module (the executable or a shared object) holds an address, and its file. Any
// thread.
namespace Orlo::System::Platform {

// The module holding address (null: the executable): its base address and the canonical
// absolute path of its file (links resolved). False, with an empty path and a null base, when
// no loaded module holds the address.
bool GetModuleOfAddress(const void* address, const void*& base, std::string& path);

} // namespace Orlo::System::Platform
