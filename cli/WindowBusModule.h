#pragma once

#include <string>

namespace kivo {

// A function of the window-bus module (WindowBus.h), loaded on first use from beside this program; null, with
// `failure` saying why, when the module or the function cannot be loaded.
void* windowBusFunction(const char* name, std::string* failure);

} // namespace kivo
