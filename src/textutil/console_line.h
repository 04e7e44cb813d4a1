// Writing whole lines to ConsoleOut.
#pragma once

#include <initializer_list>
#include <string_view>

namespace kelvor::textutil {

// The parts joined (cut to 255 characters) and ended with a line end.
void WriteConsoleLine(std::initializer_list<std::string_view> parts);

}  // namespace kelvor::textutil
