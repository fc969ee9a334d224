#pragma once

#include <string>

// Main thread: the complete `list_devices` reply, one JSON object without a line end; an enumeration failure gives
// the error reply instead of an exception.
std::string devicesJson();
