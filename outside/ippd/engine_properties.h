#pragma once
// The engine's tools and their properties: EnumTools, FindTool, ChangeTool,
// SetTool, GetChangeToolAction, GetProp(E), SetProp, EnumProp and
// EnumAllProp (the Engine members in engine_properties.cpp), and the
// pieces of them other parts of the server share.

#include <string>
#include <string_view>

#include "outside/ippd/tools.h"

namespace ippd {

// "text" with its quotes, as a String of the grammar.
std::string Quoted(std::string_view text);
// A parameter's path below its tool: "PtMeasPar.Search".
const char* ParamPath(Param p);

}  // namespace ippd
